#pragma once

#include "player/music/KDMusicPlayerUIDelegate.h"

#include <QList>

#include <memory>

class KDMediaInfo;

// The media-library player, in its least form: it keeps the library songs
// it was asked to play and the start, and whether it plays. The remote-control
// operations do nothing (the system player answers media keys itself).
// Main thread only.
class KDiTunesMusicPlayer : public KDMusicPlayerRemoteControlProtocol {
public:
    static KDiTunesMusicPlayer& shared();
    // Whether shared() has made the player.
    static bool exists();
    // Tests: drops the shared player.
    static void resetShared();

    void playWithItems(const QList<std::shared_ptr<KDMediaInfo>>& items, qint64 start);
    void stop();

    const QList<std::shared_ptr<KDMediaInfo>>& items() const { return m_items; }
    qint64 start() const { return m_start; }
    bool isPlaying() const { return m_playing; }

    void remoteControlPlay() override {}
    void remoteControlPause() override {}
    void remoteControlStop() override {}
    void remoteControlTogglePlayPause() override {}
    void remoteControlNextTrack() override {}
    void remoteControlPreviousTrack() override {}

private:
    KDiTunesMusicPlayer() = default;

    QList<std::shared_ptr<KDMediaInfo>> m_items;
    qint64 m_start = 0;
    bool m_playing = false;
};
