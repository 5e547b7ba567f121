// Track and chapter lists of the running engine player, the match of tracks
// against the preferred languages, and the in-player settings panel: opening it
// with the lists and applying its report when it closes.

#include "player/video/KDVLCVideoPlayer.h"

#include "model/KNPlayedTimeSettings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "player/video/KDVLCAudioSettingsViewController.h"
#include "player/video/KDVLCChaptersSettingsViewController.h"
#include "player/video/KDVLCExtensions.h"
#include "player/video/KDVLCSettingsController.h"
#include "player/video/KDVLCSlider.h"
#include "player/video/KDVLCVideoPlayerSettings.h"
#include "player/video/KNVLCVideoPlayerChapter.h"
#include "player/video/KNVLCVideoPlayerTrack.h"
#include "player/video/KNVideoPlayerSettings.h"

namespace {

// The subtitle text size the engine's renderer is given: 16 divided by the
// size setting, truncated.
int subtitlesFontSize()
{
    const double scale = KNVideoPlayerSettings::currentSubtitlesScale();
    return scale > 0 ? int(16.0 / scale) : 16;
}

} // namespace

std::pair<QList<std::shared_ptr<KNVLCVideoPlayerTrack>>, std::shared_ptr<KNVLCVideoPlayerTrack>>
KDVLCVideoPlayer::audioTracks() const
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return {};
    return KNVLCVideoPlayerTrack::buildTrackList(player->audioTrackNames(), player->audioTrackIndexes(),
                                                 player->currentAudioTrackIndex());
}

std::pair<QList<std::shared_ptr<KNVLCVideoPlayerTrack>>, std::shared_ptr<KNVLCVideoPlayerTrack>>
KDVLCVideoPlayer::subtitlesTracks() const
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return {};
    return KNVLCVideoPlayerTrack::buildTrackList(player->videoSubTitlesNames(), player->videoSubTitlesIndexes(),
                                                 player->currentVideoSubTitleIndex());
}

std::pair<QList<std::shared_ptr<KNVLCVideoPlayerChapter>>, std::shared_ptr<KNVLCVideoPlayerChapter>>
KDVLCVideoPlayer::chapters() const
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return {};
    const int title = player->currentTitleIndex();
    const int count = player->numberOfChaptersForTitle(title);
    if (count <= 0)
        return {};
    return KNVLCVideoPlayerChapter::buildChapterList(count, player->chapterDescriptionsOfTitle(title),
                                                     player->currentChapterIndex());
}

std::optional<int> KDVLCVideoPlayer::matchPreferredAudioTrack() const
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return std::nullopt;
    return KNVLCVideoPlayerTrack::bestLanguageMatch(player->audioTrackIndexes(), player->audioTrackNames(),
                                                    KNVideoPlayerSettings::preferredAudioLanguage().valueComponents);
}

std::optional<int> KDVLCVideoPlayer::matchPreferredSubtitlesTrack() const
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return std::nullopt;
    return KNVLCVideoPlayerTrack::bestLanguageMatch(
        player->videoSubTitlesIndexes(), player->videoSubTitlesNames(),
        KNVideoPlayerSettings::preferredSubtitlesLanguage().valueComponents);
}

void KDVLCVideoPlayer::showAudioAndSubtitleSettings()
{
    vlc::MediaPlayer* player = m_vlcPlayer;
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

    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player || !controller)
        return;

    std::optional<qint64> audioId;
    std::optional<qint64> subtitlesId;
    if (KDVLCAudioSettingsViewController* panel = controller->audioSettingsController()) {
        if (const auto track = panel->currentAudioTrack(); track && track->index() != player->currentAudioTrackIndex()) {
            player->setCurrentAudioTrackIndex(track->index());
            audioId = track->index();
        }
        if (const auto track = panel->currentSubtitlesTrack();
            track && track->index() != player->currentVideoSubTitleIndex()) {
            player->setCurrentVideoSubTitleIndex(track->index());
            subtitlesId = track->index();
        }
    }

    if (KDVLCChaptersSettingsViewController* panel = controller->chaptersSettingsController()) {
        if (const auto chapter = panel->currentChapter(); chapter && chapter->index() != player->currentChapterIndex()) {
            player->setCurrentChapterIndex(chapter->index());
            const int duration = m_positionSlider ? m_positionSlider->duration() : 0;
            if (const auto offset = chapter->timeOffset(); offset && *offset >= 0 && *offset < duration) {
                // The controls show the new place while the player is paused.
                m_cachedPosition = float(*offset) / float(duration);
                showPlace(qint64(*offset) * 1000, qint64(duration) * 1000);
            }
        }
    }

    applyPlaybackSettings();

    // Only chosen tracks are written; a report that changed none (a new
    // subtitle colour alone, say) leaves the played-time record as it is.
    if (m_videoID && (audioId || subtitlesId))
        KNPlayedTimeSettings::shared().setVideo(m_videoID, std::nullopt, std::nullopt, audioId, subtitlesId);

    if (restartNeeded)
        m_needsRestart = true;

    // The engine reads the subtitle size and colour only when a media opens:
    // a changed look re-opens the media at once, at the same place.
    if (subtitlesLookDiffersFromOpenedMedia())
        restartAtCurrentPosition();

    // The orientation setting may have changed; the desktop window has no
    // interface orientations to re-evaluate.
}

void KDVLCVideoPlayer::applyPlaybackSettings()
{
    vlc::MediaPlayer* player = m_vlcPlayer;
    if (!player)
        return;
    setSubtitlesFontSize(player, subtitlesFontSize(), KNVideoPlayerSettings::currentSubtitlesColor());
    player->setRate(KDVLCVideoPlayerSettings::rate(KDVLCVideoPlayerSettings::playbackSpeed()));
    player->setCurrentAudioPlaybackDelay(qint64(KDVLCVideoPlayerSettings::audioDelay()) * 1000);
    player->setCurrentVideoSubTitleDelay(qint64(KDVLCVideoPlayerSettings::subtitlesDelay()) * 1000);
}
