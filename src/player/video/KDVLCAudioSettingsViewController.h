#pragma once

#include "player/video/KDVLCSettingsTableViewController.h"
#include "player/video/KNVLCVideoPlayerTrack.h"

#include <QList>

// The "Audio & Subtitles" tab of the in-player settings panel: the audio and
// subtitle tracks of the running video (the choice stays here until the panel
// closes and the player reads it) and the settings that hold for every video:
// audio and subtitle delays, subtitle encoding, size and colour, each stored
// the moment it is chosen.
class KDVLCAudioSettingsViewController : public KDVLCSettingsTableViewController {
    Q_OBJECT
public:
    // Which delay a delay alert edits.
    enum class Delay { audio, subtitles };

    // The first entry of each list is drawn as the one that switches audio
    // (subtitles) off.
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

    // Sections "Audio" (tracks and the audio delay), and with at least one
    // subtitle track "Subtitles" and "Subtitles Settings" (encoding, size,
    // colour, subtitle delay).
    void updateModel() override;

    // Presents the alert with a wheel of the 601 delay values for one delay:
    // "Save" stores the wheel's value, "Reset" (only for a delay other than 0)
    // stores 0, "Cancel" keeps the delay.
    void showDelayAlert(Delay delay);

    // The engine's track name with every run of letters replaced by its
    // translation; digits, blanks and punctuation stay as they are.
    static QString localizedTrackName(const QString& name);

protected:
    void viewDidLoad() override;

private:
    void pushChoices(const QString& title, const QStringList& elements, int current, std::function<void(int)> handler);

    QList<KNVLCVideoPlayerTrackPtr> m_audioTracks;
    KNVLCVideoPlayerTrackPtr m_currentAudioTrack;
    QList<KNVLCVideoPlayerTrackPtr> m_subtitlesTracks;
    KNVLCVideoPlayerTrackPtr m_currentSubtitlesTrack;
};
