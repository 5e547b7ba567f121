/*
 * Turns a tapped music row, or a set of local addresses, into a queue handed to the shared
 * KDMusicPlayerUtils. The row path plays on the current playback target and adds the started
 * record to history; the local path builds its own records, uses the device target and adds
 * nothing to history here. The play-one flag cuts the queue to a single record and shuts out rows
 * that arrive later.
 */
#include "player/music/KDMusicPlayerCommand.h"

#include "access/local/KDiDocumentURL.h"
#include "browser/KDPlaybackTargets.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNMediaFormats.h"
#include "platform/foundation/Localization.h"
#include "player/music/KDMusicPlayerUtils.h"

namespace {

// "Song.mp3" -> "Song"; a name without a dot, or whose only dot leads it,
// stays as it is.
QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString extension(const QString& name)
{
    // "a.tar.gz" gives "gz"; ".mp3" gives an empty string, because its only dot is at position 0.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

} // namespace

KDMusicPlayerCommand::KDMusicPlayerCommand()
{
    setType(KDCommandTypePlayList);
    setName(foundation::localized("Play"));
}

std::shared_ptr<KDMusicPlayerCommand> KDMusicPlayerCommand::playOneCommand()
{
    auto command = std::make_shared<KDMusicPlayerCommand>();
    command->setPlayOne(true);
    return command;
}

void KDMusicPlayerCommand::setPlayOne(bool playOne)
{
    m_playOne = playOne;
    setName(foundation::localized(playOne ? "Play Selected Item" : "Play"));
}

void KDMusicPlayerCommand::playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start)
{
    const KDPlaybackTargets::TargetPtr renderer = KDPlaybackTargets::checkedCurrentTarget();
    if (!renderer)
        return;
    // An empty array is turned away here too, since start 0 is not below size 0, so the at() calls
    // below have a valid position.
    if (start < 0 || start >= array.size())
        return;
    QList<KDMediaInfoPtr> list = array;
    if (m_playOne) {
        // With start 3 the list becomes the fourth record alone, so start has to drop to 0 for
        // playOnRenderer and the history line to find it.
        list = {array.at(start)};
        start = 0;
    }
    KDMusicPlayerUtils::shared().playOnRenderer(renderer, list, start);
    KDHistory::shared().addHistory(list.at(start));
}

void KDMusicPlayerCommand::addToMediaArray(const QList<KDMediaInfoPtr>& array)
{
    if (m_playOne)
        return;
    KDMusicPlayerUtils::shared().addToCurrentPlayer(array);
}

void KDMusicPlayerCommand::playMusicInPlaceWithUrls(const QList<QUrl>& urls)
{
    QList<KDMediaInfoPtr> records;
    for (const QUrl& address : urls) {
        auto url = KDiDocumentURL::initWithUrl(address);
        if (!url)
            continue; // an empty address
        const QString filename = address.fileName();
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeMusic);
        media->setFilename(filename);
        media->setTitle(withoutExtension(filename));
        media->setUrl(std::move(url));
        media->setNative(KNMediaFormats::musicNative(extension(filename)));
        media->setLoadMetadata(true);
        records.append(std::move(media));
    }
    // On this device whatever target is current: the files were handed to
    // this application.
    KDMusicPlayerUtils::shared().playOnRenderer(KDPlaybackTargets::deviceTarget(), records, 0);
}
