/*
 * Keeps one process-wide count whose moves from 0 to 1 and from 1 to 0 switch the session flag.
 */
#include "player/music/KDMusicPlayerAudioSessionWrapper.h"

#include <QDebug>

KDMusicPlayerAudioSessionWrapper& KDMusicPlayerAudioSessionWrapper::shared()
{
    static KDMusicPlayerAudioSessionWrapper wrapper;
    return wrapper;
}

void KDMusicPlayerAudioSessionWrapper::countIn()
{
    if (m_counter == 0) {
        // A desktop session needs no activation: the output opens with the player.
        m_active = true;
        qDebug() << "[KDMusicPlayerAudioSessionWrapper] audio session active";
    }
    ++m_counter;
}

void KDMusicPlayerAudioSessionWrapper::countOut()
{
    --m_counter;
    if (m_counter == 0) {
        m_active = false;
        qDebug() << "[KDMusicPlayerAudioSessionWrapper] audio session inactive";
    }
    // An unmatched call at 0 gives -1, which is put back to 0 so that the next countIn() activates
    // again.
    if (m_counter < 0)
        m_counter = 0;
}
