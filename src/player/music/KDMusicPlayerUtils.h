#pragma once

// The music players' entry points. Main thread only.
class KDMusicPlayerUtils {
public:
    static KDMusicPlayerUtils& shared();

    // Presents the screen of the current music queue ("Music Player") from
    // the top-most controller; nothing without one.
    void showMusicPlayer();

    // Stops every music queue (before a video plays or an address is handed
    // over). No queue exists yet, so there is nothing to stop.
    void stopAllMusicPlayers();

    KDMusicPlayerUtils(const KDMusicPlayerUtils&) = delete;
    KDMusicPlayerUtils& operator=(const KDMusicPlayerUtils&) = delete;

private:
    KDMusicPlayerUtils() = default;
};
