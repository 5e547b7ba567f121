/*
 * Decides which player shows a video and starts it. playMediaArray() sends a record to the current
 * playback target, or hands the list to iOSPlayArray(), which chooses between the platform player
 * and the libVLC player and chains to the next record. The other entry points start from plain
 * addresses or paths, and close the open video before they do anything else.
 */
#include "player/video/KDVideoPlayerCommand.h"

#include "access/local/KDiDocumentURL.h"
#include "access/local/KDLocalURL.h"
#include "browser/KDPlaybackTargets.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertUtils.h"
#include "model/KNAnalytics.h"
#include "model/KNMediaFormats.h"
#include "model/KNUtils.h"
#include "model/KNVideoID.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "player/music/KDMusicPlayerUtils.h"
#include "player/video/KDMoviePlayer.h"
#include "player/video/KDVideoPlayerSettings.h"
#include "player/video/KDVLCVideoPlayer.h"

#include <QFileInfo>

namespace {

// Without a top controller nothing is presented and the screen stays with the caller, which
// therefore checks isBeingPresented() afterwards.
void presentOnTop(ui::ViewController* screen)
{
    if (ui::ViewController* top = KNUtils::topViewController())
        top->presentViewController(screen, true);
}

// What runs after a playback that reached its end: the next record of the
// list when autoplay is on.
std::function<void()> chainingCompletion(const QList<KDMediaInfoPtr>& array, qsizetype index, bool autoplayNext,
                                         bool saveHistory)
{
    // The list is captured by value, so the chain does not depend on the caller's copy. It ends by
    // itself: after the last of three records the index is 3, which iOSPlayArray() rejects.
    return [array, index, autoplayNext, saveHistory] {
        if (autoplayNext)
            KDVideoPlayerCommand::iOSPlayArray(array, index + 1, true, saveHistory);
    };
}

} // namespace

void KDVideoPlayerCommand::stopOpenVideo()
{
    KDVLCVideoPlayer::stop();
    KDMoviePlayer::shared().stop();
}

KDVideoPlayerCommand::KDVideoPlayerCommand()
{
    setType(KDCommandTypePlayList);
    setName(foundation::localized("Play"));
}

std::shared_ptr<KDVideoPlayerCommand> KDVideoPlayerCommand::playOneCommand()
{
    auto command = std::make_shared<KDVideoPlayerCommand>();
    command->setPlayOne(true);
    return command;
}

void KDVideoPlayerCommand::setPlayOne(bool playOne)
{
    m_playOne = playOne;
    setName(foundation::localized(playOne ? "Play Selected Item" : "Play"));
}

void KDVideoPlayerCommand::playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start)
{
    const KDPlaybackTargets::TargetPtr target = KDPlaybackTargets::checkedCurrentTarget();
    if (!target)
        return;
    if (start < 0 || start >= array.size())
        return;
    // Reached only with a target and a valid start index, so a rejected request leaves the music
    // playing.
    KDMusicPlayerUtils::shared().stopAllMusicPlayers();
    const KDMediaInfoPtr media = array.at(start);
    const QString location = locationName(media->location());

    switch (KDPlaybackTargets::kind(target)) {
    case KDPlaybackTargetCast:
    case KDPlaybackTargetDLNA:
        KNAnalytics::logEventWithName(QStringLiteral("play_video"), KDPlaybackTargets::eventLabel(target), location);
        // History is written here because this branch does not go through iOSPlayArray(), which
        // does it for the device. Only the one record is sent; the rest of the list is not used.
        KDHistory::shared().addHistory(media);
        KDPlaybackTargets::provider()->openVideo(target, media);
        break;
    case KDPlaybackTargetDevice:
        KNAnalytics::logEventWithName(QStringLiteral("play_video"), QStringLiteral("on_device"), location);
        // Playing one item overrides the autoplay setting. The setting is read once here and its
        // value is carried along the whole chain.
        iOSPlayArray(array, start, m_playOne ? false : KDVideoPlayerSettings::shared().autoplayNext(), true);
        break;
    default:
        break;
    }
}

void KDVideoPlayerCommand::iOSPlayArray(const QList<KDMediaInfoPtr>& array, qsizetype index, bool autoplayNext,
                                        bool saveHistory)
{
    if (index < 0 || index >= array.size())
        return;
    const KDMediaInfoPtr media = array.at(index);
    // A library item takes the platform player whatever the settings say. Any other record needs
    // all three conditions, so a native file with a single subtitle goes to the libVLC player.
    const bool platformPlayer =
        media->location() == KDMediaLocationLibrary ||
        (media->native() && media->subtitles().isEmpty() && KDVideoPlayerSettings::shared().nativePlayer());
    auto completion = chainingCompletion(array, index, autoplayNext, saveHistory);
    if (platformPlayer) {
        KDMoviePlayer::shared().play(media->url(), media->videoID(), completion);
    } else {
        auto* player = new KDVLCVideoPlayer(media->url(), media->filename(), media->subtitles(), media->videoID(),
                                            completion);
        presentOnTop(player);
        // The player has no owner yet if presenting it did not take place, so it is deleted here.
        if (!player->isBeingPresented())
            delete player;
    }
    if (saveHistory)
        KDHistory::shared().addHistory(media);
}

void KDVideoPlayerCommand::playVideosInPlaceWithUrls(const QList<QUrl>& urls, const QList<QUrl>& subtitlesURLs)
{
    stopOpenVideo();
    QList<KDMediaInfoPtr> records;
    for (const QUrl& url : urls) {
        // An address that cannot be made is skipped, so positions in the records may differ from
        // those in the given list.
        auto address = KDiDocumentURL::initWithUrl(url);
        if (!address)
            continue;
        address->startAccessingSecurityScopedResource();
        const QString fileName = url.fileName();
        const QFileInfo info(url.toLocalFile());
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeVideo);
        media->setFilename(fileName);
        media->setTitle(fileName);
        media->setUrl(address);
        media->setNative(KNMediaFormats::videoNative(info.suffix()));
        // Stays 0 for a remote, absent or empty file, and the video ID is then made from the
        // address alone. Otherwise the base name and size go in too: "a.b.mkv" gives the base name
        // "a.b" and the suffix "mkv".
        const qint64 size = url.isLocalFile() && info.isFile() ? info.size() : 0;
        if (size != 0)
            media->setVideoID(KNVideoID::videoIDWithPath(url.toString(QUrl::FullyEncoded), info.completeBaseName(), size));
        else
            media->setVideoID(KNVideoID::videoIDWithPath(url.toString(QUrl::FullyEncoded)));
        QVector<KNURLPtr> subtitles;
        for (const QUrl& subtitle : subtitlesURLs) {
            // Each subtitle is tested against each video, so one subtitle file can be attached to
            // several records.
            if (!KNMediaFormats::video(fileName, subtitle.fileName()))
                continue;
            if (auto subtitleAddress = KDiDocumentURL::initWithUrl(subtitle))
                subtitles.append(subtitleAddress);
        }
        if (!subtitles.isEmpty()) {
            media->setSubtitles(subtitles);
            media->setNative(false);
        }
        records.append(media);
    }
    // Autoplay is on here regardless of the setting, and no history is kept. If no record was
    // made, the range check rejects index 0 and nothing starts.
    iOSPlayArray(records, 0, true, false);
}

void KDVideoPlayerCommand::playVideoFromDocuments(const QString& path, bool native)
{
    stopOpenVideo();
    auto url = KDLocalURL::initWithFilePath(path);
    if (!url)
        return;
    // The platform player needs both the caller's flag and the user's setting. No completion is
    // passed to either player, so nothing follows this video.
    if (native && KDVideoPlayerSettings::shared().nativePlayer()) {
        KDMoviePlayer::shared().play(url, KNVideoID::videoIDWithPath(path), nullptr);
        return;
    }
    auto* player = new KDVLCVideoPlayer(url, path, {}, KNVideoID::videoIDWithPath(path), nullptr);
    presentOnTop(player);
    if (!player->isBeingPresented())
        delete player;
}

void KDVideoPlayerCommand::playRemoteVideo(const KNURLPtr& url, std::function<void()> completion)
{
    stopOpenVideo();
    // A null address is reported to the user, and the completion is not called in that case.
    if (!url) {
        KNAlertUtils::showError(foundation::localized("Incorrect URL format"));
        return;
    }
    auto* player = new KDVLCVideoPlayer(url, QString(), {}, nullptr, std::move(completion));
    presentOnTop(player);
    if (!player->isBeingPresented())
        delete player;
}
