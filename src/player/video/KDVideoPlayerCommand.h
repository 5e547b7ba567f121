#pragma once
#include "browser/KDCommand.h"
#include "model/KNURL.h"

#include <QList>
#include <QUrl>

#include <functional>

// The play command of video rows, and the entry through which the rest of the
// application starts a video: on the current playback target (Cast device,
// DLNA renderer or this device), on this device in the engine player or the
// platform player, with the next video of the list following a playback that
// reached its end when autoplay is on. Main thread only.
class KDVideoPlayerCommand : public KDCommand {
public:
    KDVideoPlayerCommand(); // type 5, "Play"

    // A command that plays only the chosen video ("Play Selected Item").
    static std::shared_ptr<KDVideoPlayerCommand> playOneCommand();

    bool playOne() const { return m_playOne; }
    // Also names the command: "Play Selected Item" or "Play".
    void setPlayOne(bool playOne);

    // Plays the list from `start` (inside the list) on the current target.
    void playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start) override;

    // Plays the record at `index` on this device; beyond the end nothing.
    static void iOSPlayArray(const QList<KDMediaInfoPtr>& array, qsizetype index, bool autoplayNext, bool saveHistory);
    // Files that stay where they are, with the subtitle files of
    // `subtitlesURLs` that belong to each; one after another, no history.
    static void playVideosInPlaceWithUrls(const QList<QUrl>& urls, const QList<QUrl>& subtitlesURLs);
    // One file of Documents, by its path relative to Documents.
    static void playVideoFromDocuments(const QString& path, bool native);
    // A stream address in the engine player; null shows "Incorrect URL format".
    static void playRemoteVideo(const KNURLPtr& url, std::function<void()> completion);
    // Closes whatever video screen is open (either player), keeping its place,
    // as each of the three above does first.
    static void stopOpenVideo();

private:
    bool m_playOne = false;
};
