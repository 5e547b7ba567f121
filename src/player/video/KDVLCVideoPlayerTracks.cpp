// Track and chapter lists of the running engine player, the match of tracks
// against the preferred languages, and the in-player settings panel: opening it
// with the lists and applying its report when it closes.

#include "player/video/KDVLCVideoPlayer.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "player/video/KDVLCAudioSettingsViewController.h"
#include "player/video/KDVLCChaptersSettingsViewController.h"
#include "player/video/KDVLCSettingsController.h"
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
    const auto [audio, currentAudio] = audioTracks();
    const auto [subtitles, currentSubtitles] = subtitlesTracks();
    const auto [chapterList, currentChapter] = chapters();
    auto* controller = new KDVLCSettingsController(audio, currentAudio, subtitles, currentSubtitles, chapterList,
                                                   currentChapter, m_lastSelectedSettingsScreenIndex);
    controller->setSettingsDelegate(this);
    controller->present(this, audioSettingsButton());
}

void KDVLCVideoPlayer::settingsControllerDidFinish(KDVLCSettingsController* controller, bool restartNeeded,
                                                   int selectedIndex)
{
    m_lastSelectedSettingsScreenIndex = selectedIndex;
    updateJumpButtonTitles();

    vlc::MediaPlayer* player = vlcPlayer();
    if (!player || !controller)
        return;

    std::optional<qint64> audioId;
    std::optional<qint64> subtitlesId;
    if (KDVLCAudioSettingsViewController* panel = controller->audioSettingsController()) {
        if (const auto track = panel->currentAudioTrack(); track && m_session->selectAudioTrack(track->index()))
            audioId = track->index();
        if (const auto track = panel->currentSubtitlesTrack(); track && m_session->selectSubtitlesTrack(track->index()))
            subtitlesId = track->index();
    }

    if (KDVLCChaptersSettingsViewController* panel = controller->chaptersSettingsController()) {
        if (const auto chapter = panel->currentChapter(); chapter && chapter->index() != player->currentChapterIndex()) {
            player->setCurrentChapterIndex(chapter->index());
            const int duration = positionSlider() ? positionSlider()->duration() : 0;
            if (const auto offset = chapter->timeOffset(); offset && *offset >= 0 && *offset < duration) {
                // The controls show the new place while the player is paused.
                m_session->setCachedPosition(float(*offset) / float(duration));
                showPlace(qint64(*offset) * 1000, qint64(duration) * 1000);
            }
        }
    }

    applyPlaybackSettings();

    // Only chosen tracks are written; a report that changed none (a new
    // subtitle colour alone, say) leaves the played-time record as it is.
    m_session->rememberTracks(audioId, subtitlesId);

    if (restartNeeded)
        m_session->setNeedsRestart(true);

    // The engine reads the subtitle size and colour only when a media opens:
    // a changed look re-opens the media at once, at the same place.
    if (subtitlesLookDiffersFromOpenedMedia())
        restartAtCurrentPosition();

    // The orientation setting may have changed; the desktop window has no
    // interface orientations to re-evaluate.
}

void KDVLCVideoPlayer::applyPlaybackSettings()
{
    m_session->applyPlaybackSettings();
}
