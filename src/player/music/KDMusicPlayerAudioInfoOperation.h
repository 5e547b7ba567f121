#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class KDMediaInfo;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;
struct KDMusicPlayerAudioInfo;

// One reading of a record's tags, run by an operation queue. Goes ready →
// executing → finished, or ready → finished when cancelled before it starts.
//
// A successful reading clears the record's loadMetadata, sets its title (only
// when the file has one), artist, album, duration, albumArtFile and track
// number from the result, and posts "musicPlayerAudioInfoUpdated" with the
// record. A reading without a result (the file cannot be read, the record has
// no URL object) changes and posts nothing, and still finishes, so a queue
// always moves on.
//
// Main thread only: start() runs the reading on the global pool through
// KDMusicPlayerAudioInfoExtractor and every change of the record, state and
// observer call happens on the main thread. The operation keeps itself alive
// while its reading runs.
class KDMusicPlayerAudioInfoOperation : public std::enable_shared_from_this<KDMusicPlayerAudioInfoOperation> {
public:
    static std::shared_ptr<KDMusicPlayerAudioInfoOperation> initWithMedia(KDMediaInfoPtr media);

    KDMediaInfoPtr media() const { return m_media; }

    void start();
    // Before start(): start() then finishes at once without reading. A
    // running reading still completes.
    void cancel() { m_cancelled = true; }

    bool isCancelled() const { return m_cancelled; }
    bool isExecuting() const { return m_executing; }
    bool isFinished() const { return m_finished; }
    bool isAsynchronous() const { return true; }

    // Told the key ("executing" or "finished") of every state change, after it
    // happened.
    void setStateObserver(std::function<void(const QString& key)> observer) { m_observer = std::move(observer); }

    // Main thread: what a reading's completion does to its record (nothing
    // without a result), for every reader of records.
    static void fillRecord(const KDMediaInfoPtr& media, const std::optional<KDMusicPlayerAudioInfo>& info);

private:
    explicit KDMusicPlayerAudioInfoOperation(KDMediaInfoPtr media);
    void setExecuting(bool executing);
    void setFinished(bool finished);
    void complete();

    KDMediaInfoPtr m_media;
    bool m_executing = false;
    bool m_finished = false;
    bool m_cancelled = false;
    std::function<void(const QString&)> m_observer;
};
