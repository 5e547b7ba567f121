#pragma once

#include <QtGlobal>

// Counts the native streamers alive: the audio session is active from the
// first one made until the last one goes. Main thread.
class KDMusicPlayerAudioSessionWrapper {
public:
    static KDMusicPlayerAudioSessionWrapper& shared();

    void countIn();
    void countOut(); // never below 0

    qint64 counter() const { return m_counter; }
    bool isSessionActive() const { return m_active; }

private:
    KDMusicPlayerAudioSessionWrapper() = default;
    qint64 m_counter = 0;
    bool m_active = false;
};
