/*
 * Lets tests run the player without sound and check afterwards which states it reported, how often
 * time and tracks changed, and on which thread.
 */
#pragma once
#include "platform/vlc/MediaPlayer.h"

#include <QList>
#include <QThread>
#include <QCoreApplication>

namespace vlctest {

// The engine plays without a sound device in tests.
inline void useDummyAudio()
{
    // A non-empty value from the environment is kept; one that is set but empty counts as unset
    // and is replaced.
    if (qEnvironmentVariableIsEmpty("VANTROC_VLC_ARGS"))
        qputenv("VANTROC_VLC_ARGS", "--aout=dummy");
}

// Records every report of a player with the thread it arrived on.
class RecordingDelegate : public vlc::MediaPlayerDelegate {
public:
    void mediaPlayerStateChanged(vlc::MediaPlayer* player) override
    {
        // The call carries no state, so this stores what the player answers at that moment,
        // repeats included.
        states << player->state();
        // Needs a live application object, since instance() is dereferenced.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offMainThread;
    }
    void mediaPlayerTimeChanged(vlc::MediaPlayer*) override
    {
        ++timeReports;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offMainThread;
    }
    void mediaPlayerTracksChanged(vlc::MediaPlayer*) override
    {
        ++trackReports;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offMainThread;
    }
    bool saw(vlc::MediaPlayerState state) const { return states.contains(state); }

    QList<vlc::MediaPlayerState> states;
    int timeReports = 0;
    int trackReports = 0;
    // Shared by the three callbacks; zero means every report came on the application's thread.
    int offMainThread = 0;
};

} // namespace vlctest
