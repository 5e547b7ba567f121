#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace media {

// The desktop's media keys and media-control applets (MPRIS over D-Bus where a
// session bus exists; without one the commands simply never fire).
class RemoteCommand {
public:
    enum class Kind { play, pause, togglePlayPause, stop, nextTrack, previousTrack, changePlaybackPosition };
    // Handlers answer true for success.
    using Handler = std::function<bool(const QVariantMap& event)>;
    // Adds a handler owned by `target`; removed with removeTarget(target).
    void addTarget(QObject* target, Handler handler);
    void removeTarget(QObject* target);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool hasTargets() const;
    // Runs the handlers (last added first) until one answers; false when none did.
    bool fire(const QVariantMap& event = {});

private:
    struct Entry {
        QPointer<QObject> target;
        Handler handler;
    };
    QList<Entry> m_entries;
    bool m_enabled = true;
};

class RemoteCommandCenter {
public:
    static RemoteCommandCenter* shared();
    RemoteCommand* command(RemoteCommand::Kind kind);
    RemoteCommand* playCommand() { return command(RemoteCommand::Kind::play); }
    RemoteCommand* pauseCommand() { return command(RemoteCommand::Kind::pause); }
    RemoteCommand* togglePlayPauseCommand() { return command(RemoteCommand::Kind::togglePlayPause); }
    RemoteCommand* stopCommand() { return command(RemoteCommand::Kind::stop); }
    RemoteCommand* nextTrackCommand() { return command(RemoteCommand::Kind::nextTrack); }
    RemoteCommand* previousTrackCommand() { return command(RemoteCommand::Kind::previousTrack); }

private:
    RemoteCommandCenter();
    struct Private;
    Private* d;
};

// What is playing now, published to the desktop ("title", "artist",
// "albumTitle", "playbackDuration" seconds, "elapsedPlaybackTime" seconds,
// "playbackRate", "artwork" QImage). No value clears it.
class NowPlayingInfoCenter {
public:
    static NowPlayingInfoCenter* shared();
    std::optional<QVariantMap> nowPlayingInfo() const { return m_info; }
    void setNowPlayingInfo(const std::optional<QVariantMap>& info);

private:
    std::optional<QVariantMap> m_info;
};

} // namespace media
