// Track and chapter lists of the running engine player and the match of
// tracks against the preferred languages (answered by the session), and the
// in-player settings panel (KDVLCInPlayerSettingsPanel): opening it and
// handing it its report when it closes.

#include "player/video/KDVLCVideoPlayer.h"
#include "player/video/KDVLCInPlayerSettingsPanel.h"

#include "platform/ui/Button.h"
#include "player/video/KDVLCSlider.h"
#include "player/video/KNVLCVideoPlayerChapter.h"
#include "player/video/KNVLCVideoPlayerTrack.h"

std::pair<QList<std::shared_ptr<KNVLCVideoPlayerTrack>>, std::shared_ptr<KNVLCVideoPlayerTrack>>
KDVLCVideoPlayer::audioTracks() const
{
    return m_session->audioTracks();
}

std::pair<QList<std::shared_ptr<KNVLCVideoPlayerTrack>>, std::shared_ptr<KNVLCVideoPlayerTrack>>
KDVLCVideoPlayer::subtitlesTracks() const
{
    return m_session->subtitlesTracks();
}

std::pair<QList<std::shared_ptr<KNVLCVideoPlayerChapter>>, std::shared_ptr<KNVLCVideoPlayerChapter>>
KDVLCVideoPlayer::chapters() const
{
    return m_session->chapters();
}

std::optional<int> KDVLCVideoPlayer::matchPreferredAudioTrack() const
{
    return m_session->matchPreferredAudioTrack();
}

std::optional<int> KDVLCVideoPlayer::matchPreferredSubtitlesTrack() const
{
    return m_session->matchPreferredSubtitlesTrack();
}

void KDVLCVideoPlayer::showAudioAndSubtitleSettings()
{
    vlc::MediaPlayer* player = vlcPlayer();
    if (!player)
        return;
    if (player->isPlaying())
        pausePlayback();
    m_settingsPanel->open(this, this, audioSettingsButton());
}

void KDVLCVideoPlayer::settingsControllerDidFinish(KDVLCSettingsController* controller, bool restartNeeded,
                                                   int selectedIndex)
{
    m_settingsPanel->setLastSelectedScreenIndex(selectedIndex);
    updateJumpButtonTitles();

    m_settingsPanel->apply(controller, restartNeeded, positionSlider() ? positionSlider()->duration() : 0,
                           [this](qint64 timeMs, qint64 lengthMs) { showPlace(timeMs, lengthMs); });

    // The orientation setting may have changed; the desktop window has no
    // interface orientations to re-evaluate.
}

void KDVLCVideoPlayer::applyPlaybackSettings()
{
    m_session->applyPlaybackSettings();
}
