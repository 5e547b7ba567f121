// The in-player settings panel: opening the container with the session's
// lists and applying its report to the session.
#include "player/video/KDVLCInPlayerSettingsPanel.h"

#include "platform/vlc/MediaPlayer.h"
#include "player/video/KDVLCAudioSettingsViewController.h"
#include "player/video/KDVLCChaptersSettingsViewController.h"
#include "player/video/KDVLCPlaybackSession.h"
#include "player/video/KDVLCSettingsController.h"
#include "player/video/KNVLCVideoPlayerChapter.h"
#include "player/video/KNVLCVideoPlayerTrack.h"

KDVLCInPlayerSettingsPanel::KDVLCInPlayerSettingsPanel(KDVLCPlaybackSession* session)
    : m_session(session)
{
}

void KDVLCInPlayerSettingsPanel::open(ui::ViewController* presenter, KDVLCSettingsControllerDelegate* delegate,
                                      QWidget* anchor)
{
    if (!m_session->vlcPlayer())
        return;
    const auto [audio, currentAudio] = m_session->audioTracks();
    const auto [subtitles, currentSubtitles] = m_session->subtitlesTracks();
    const auto [chapterList, currentChapter] = m_session->chapters();
    auto* controller = new KDVLCSettingsController(audio, currentAudio, subtitles, currentSubtitles, chapterList,
                                                   currentChapter, m_lastSelectedScreenIndex);
    controller->setSettingsDelegate(delegate);
    controller->present(presenter, anchor);
}

void KDVLCInPlayerSettingsPanel::apply(KDVLCSettingsController* controller, bool restartNeeded, int duration,
                                       const std::function<void(qint64, qint64)>& showPlace)
{
    vlc::MediaPlayer* player = m_session->vlcPlayer();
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
            if (const auto offset = chapter->timeOffset(); offset && *offset >= 0 && *offset < duration) {
                // The controls show the new place while the player is paused.
                m_session->setCachedPosition(float(*offset) / float(duration));
                if (showPlace)
                    showPlace(qint64(*offset) * 1000, qint64(duration) * 1000);
            }
        }
    }

    m_session->applyPlaybackSettings();

    // Only chosen tracks are written; a report that changed none (a new
    // subtitle colour alone, say) leaves the played-time record as it is.
    m_session->rememberTracks(audioId, subtitlesId);

    if (restartNeeded)
        m_session->setNeedsRestart(true);

    // The engine reads the subtitle size and colour only when a media opens:
    // a changed look re-opens the media at once, at the same place.
    if (m_session->subtitlesLookDiffersFromOpenedMedia())
        m_session->restartAtCurrentPosition();
}
