#pragma once

#include "player/video/KDVLCSettingsTableViewController.h"
#include "player/video/KNVLCVideoPlayerTrack.h"

#include <QList>

// The "Audio & Subtitles" tab of the in-player settings panel: the audio and
// subtitle tracks of the running video (the choice stays here until the panel
// closes) and the subtitle and delay settings.
class KDVLCAudioSettingsViewController : public KDVLCSettingsTableViewController {
    Q_OBJECT
public:
    KDVLCAudioSettingsViewController(const QList<KNVLCVideoPlayerTrackPtr>& audioTracks,
                                     KNVLCVideoPlayerTrackPtr currentAudioTrack,
                                     const QList<KNVLCVideoPlayerTrackPtr>& subtitlesTracks,
                                     KNVLCVideoPlayerTrackPtr currentSubtitlesTrack, QObject* parent = nullptr);

    QList<KNVLCVideoPlayerTrackPtr> audioTracks() const { return m_audioTracks; }
    QList<KNVLCVideoPlayerTrackPtr> subtitlesTracks() const { return m_subtitlesTracks; }
    KNVLCVideoPlayerTrackPtr currentAudioTrack() const { return m_currentAudioTrack; }
    void setCurrentAudioTrack(KNVLCVideoPlayerTrackPtr track) { m_currentAudioTrack = std::move(track); }
    KNVLCVideoPlayerTrackPtr currentSubtitlesTrack() const { return m_currentSubtitlesTrack; }
    void setCurrentSubtitlesTrack(KNVLCVideoPlayerTrackPtr track) { m_currentSubtitlesTrack = std::move(track); }

private:
    QList<KNVLCVideoPlayerTrackPtr> m_audioTracks;
    KNVLCVideoPlayerTrackPtr m_currentAudioTrack;
    QList<KNVLCVideoPlayerTrackPtr> m_subtitlesTracks;
    KNVLCVideoPlayerTrackPtr m_currentSubtitlesTrack;
};
