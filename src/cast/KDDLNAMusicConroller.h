#pragma once

#include "player/music/KDMusicPlayerUIDelegate.h"

#include <QList>
#include <QString>

#include <memory>

class KDMediaInfo;

// The music queue of a DLNA media renderer, in its least form: it keeps the
// list it was given, the current index, the renderer's uuid and whether it
// plays, and answers the remote-control operations on that state. No renderer
// session is opened yet. Main thread only.
class KDDLNAMusicConroller : public KDMusicPlayerRemoteControlProtocol {
public:
    static KDDLNAMusicConroller& shared();
    // Tests: drops the shared queue.
    static void resetShared();

    // Plays `items` from `start` on the renderer with `uuid`.
    void playWithItems(const QList<std::shared_ptr<KDMediaInfo>>& items, qint64 start, const QString& uuid);
    // Appends to the queue.
    void addToQueueWithItems(const QList<std::shared_ptr<KDMediaInfo>>& items);
    // Ends playback; the list is kept.
    void stop();

    const QList<std::shared_ptr<KDMediaInfo>>& items() const { return m_items; }
    qint64 currentIndex() const { return m_current; }
    QString rendererUuid() const { return m_uuid; }
    bool isPlaying() const { return m_playing; }
    int stopCount() const { return m_stops; }

    void remoteControlPlay() override { playOrToggle(); }
    void remoteControlPause() override { playOrToggle(); }
    void remoteControlStop() override { stop(); }
    void remoteControlTogglePlayPause() override { playOrToggle(); }
    void remoteControlNextTrack() override;
    void remoteControlPreviousTrack() override;

private:
    KDDLNAMusicConroller() = default;
    void playOrToggle();

    QList<std::shared_ptr<KDMediaInfo>> m_items;
    qint64 m_current = -1;
    QString m_uuid;
    bool m_playing = false;
    int m_stops = 0;
};
