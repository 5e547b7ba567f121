#include "access/dlna/KDDLNAObjectCheck.h"

#include "access/dlna/KDDLNABrowser.h"
#include "model/KDMediaInfo.h"
#include "model/KDURLsManager.h"
#include "model/KNHTTPThumbnailURL.h"
#include "model/KNHTTPURL.h"
#include "platform/foundation/Dispatch.h"
#include "platform/upnp/Didl.h"

#include <utility>

namespace {

using Verdict = KDDLNAObjectCheck::Verdict;

// The root container of every ContentDirectory.
const QString kRootContainer = QStringLiteral("0");
// Deeper than any folder a person keeps: a server whose containers name each
// other as parents is not followed for ever.
constexpr int kDeepest = 64;

// An address as the records keep it (KNHTTPURL's reading of the text).
QString recordAddress(const QString& address)
{
    const auto url = KNHTTPURL::initWithString(address);
    return url ? url->string() : address;
}

// Whether `path` ends with the title `title` (the whole path, or after a "/").
bool endsWithTitle(const QString& path, const QString& title)
{
    return !title.isEmpty() && (path == title || path.endsWith(u'/' + title));
}

// Walks the containers above `object` up to the root, each title against
// the end of `above` (the remembered titles above the object).
Verdict checkPlace(const QString& uuid, const QString& ip, const KNDLNAMediaItem& object, QString above,
                   const upnp::Abort* abort)
{
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    QString id = object.parentID;
    for (int depth = 0; depth < kDeepest; ++depth) {
        if (id == kRootContainer)
            return above.isEmpty() ? Verdict::same : Verdict::other;
        // A server that does not say where its object is: its place cannot
        // be held against anything.
        if (id.isEmpty() || id == QLatin1String("-1"))
            return Verdict::same;
        if (above.isEmpty())
            return Verdict::other; // deeper than it was
        KNDLNAMediaItemPtr container;
        if (browser.objectWithID(uuid, id, container, ip, abort) != KDDLNABrowser::ObjectAnswer::found)
            return Verdict::cannotTell;
        if (container->type != KNDLNAMediaItemTypeFolder || !endsWithTitle(above, container->name))
            return Verdict::other;
        above.chop(above == container->name ? above.size() : container->name.size() + 1);
        id = container->parentID;
    }
    return Verdict::cannotTell;
}

qint32 itemType(qint32 mediaType)
{
    switch (mediaType) {
    case KDMediaTypeMusic:
        return KNDLNAMediaItemTypeMusic;
    case KDMediaTypeVideo:
        return KNDLNAMediaItemTypeVideo;
    case KDMediaTypeImage:
        return KNDLNAMediaItemTypeImage;
    default:
        return KNDLNAMediaItemTypeUnknown;
    }
}

KNThumbnailURLPtr thumbnail(const QString& address)
{
    return address.isEmpty() ? nullptr : KNHTTPThumbnailURL::initWithString(address);
}

} // namespace

KDDLNAObjectCheck::Verdict KDDLNAObjectCheck::check(const QString& serverUuid, const QString& serverIP,
                                                    const Remembered& remembered, KNDLNAMediaItemPtr* now,
                                                    const upnp::Abort* abort)
{
    // A browser gone by now (the program's end) is not made again here,
    // away from the main thread.
    if (serverUuid.isEmpty() || remembered.objectID.isEmpty() || !KDDLNABrowser::hasShared())
        return Verdict::cannotTell;
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    KNDLNAMediaItemPtr object;
    switch (browser.objectWithID(serverUuid, remembered.objectID, object, serverIP, abort)) {
    case KDDLNABrowser::ObjectAnswer::noAnswer:
        return Verdict::cannotTell;
    case KDDLNABrowser::ObjectAnswer::noSuchObject:
        return Verdict::other;
    case KDDLNABrowser::ObjectAnswer::found:
        break;
    }
    if (now)
        *now = object;
    const QString& path = remembered.path;
    const bool titled = remembered.title.isEmpty() ? endsWithTitle(path, object->name) : object->name == remembered.title;
    if (!titled || object->type != remembered.type)
        return Verdict::other;
    if (!remembered.parentID.isEmpty() && !object->parentID.isEmpty() && object->parentID != remembered.parentID)
        return Verdict::other;
    if (!remembered.parentID.isEmpty() && !remembered.updateID.isEmpty()) {
        // Only the update id counts here: the object itself was confirmed,
        // and some servers answer a container's metadata poorly.
        KNDLNAMediaItemPtr container;
        QString updateID;
        browser.objectWithID(serverUuid, remembered.parentID, container, serverIP, abort, &updateID);
        if (!updateID.isEmpty() && updateID != remembered.updateID)
            return Verdict::other;
    }
    // A path naming containers above the object, which ends with its title.
    if (path.size() > object->name.size() && endsWithTitle(path, object->name)) {
        const Verdict place =
            checkPlace(serverUuid, serverIP, *object, path.chopped(object->name.size() + 1), abort);
        if (place != Verdict::same)
            return place;
    }
    if (!remembered.address.isEmpty() && recordAddress(object->url) != remembered.address)
        return Verdict::newAddress;
    return Verdict::same;
}

KDDLNAObjectCheck::Remembered KDDLNAObjectCheck::rememberedOf(const KDMediaInfo& record)
{
    Remembered remembered;
    remembered.objectID = itemIDOfDidl(record.didl(), &remembered.parentID);
    remembered.type = itemType(record.type());
    remembered.title = record.filename();
    remembered.address = record.url() ? record.url()->string() : QString();
    return remembered;
}

void KDDLNAObjectCheck::checkRecord(const std::shared_ptr<KDMediaInfo>& record,
                                    std::function<void(Verdict verdict, const KNDLNAMediaItemPtr& now)> done)
{
    Remembered remembered = record ? rememberedOf(*record) : Remembered();
    if (remembered.objectID.isEmpty()) {
        done(Verdict::cannotTell, nullptr);
        return;
    }
    // The titles of its folders tell its place.
    remembered.parentID.clear();
    remembered.path = record->path();
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    const QString uuid = browser.uuidForServerWithName(record->serverID());
    if (uuid.isEmpty()) {
        done(Verdict::cannotTell, nullptr);
        return;
    }
    const QString ip = browser.ipAddressForServerWithUUID(uuid);
    // What `done` holds is let go on the main thread.
    foundation::Dispatch::globalAsync([uuid, ip, remembered, done = std::move(done)]() mutable {
        KNDLNAMediaItemPtr now;
        const Verdict verdict = check(uuid, ip, remembered, &now);
        foundation::Dispatch::mainAsync([verdict, now, done = std::move(done)] { done(verdict, now); });
    });
}

void KDDLNAObjectCheck::takeMovedItem(KDMediaInfo& record, const KNDLNAMediaItem& now)
{
    takeItem(record, now);
    // Item records keep the container they are listed in.
    if (!now.parentID.isEmpty())
        record.setObjectID(now.parentID);
}

QString KDDLNAObjectCheck::itemIDOfDidl(const QString& didl, QString* parentID)
{
    if (parentID)
        parentID->clear();
    if (didl.isEmpty())
        return QString();
    const std::optional<QList<upnp::MediaObject>> objects = upnp::parseDidl(didl);
    if (!objects || objects->size() != 1 || objects->first().isContainer)
        return QString();
    if (parentID)
        *parentID = objects->first().parentId;
    return objects->first().id;
}

void KDDLNAObjectCheck::takeItem(KDMediaInfo& record, const KNDLNAMediaItem& item)
{
    record.setFilename(item.name);
    record.setTitle(item.name);
    record.setAlbumArtURL(thumbnail(item.icon));
    record.setUrl(KNHTTPURL::initWithString(item.url));
    record.setMime(item.mime);
    record.setDidl(item.didl);
    if (item.type == KNDLNAMediaItemTypeMusic) {
        const auto& music = static_cast<const KNDLNAMusicMediaItem&>(item);
        record.setType(KDMediaTypeMusic);
        record.setAlbum(music.album);
        record.setArtist(music.artist);
        record.setNative(music.native);
        record.setDuration(music.duration);
    } else if (item.type == KNDLNAMediaItemTypeVideo) {
        const auto& video = static_cast<const KNDLNAVideoMediaItem&>(item);
        record.setType(KDMediaTypeVideo);
        record.setSubtitles(KDURLsManager::convertToURLsArray(video.subtitles).value_or(QVector<KNURLPtr>()));
        record.setNative(video.native);
    } else if (item.type == KNDLNAMediaItemTypeImage) {
        const auto& image = static_cast<const KNDLNAImageMediaItem&>(item);
        record.setType(KDMediaTypeImage);
        record.setWidth(image.width);
        record.setHeight(image.height);
    }
}
