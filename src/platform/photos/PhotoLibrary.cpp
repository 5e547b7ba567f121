/*
 * Presents a folder tree as a library of assets and albums, read from disk when asked. Identifiers
 * are name-based UUIDs, those of assets made from relative paths, so m_relativePaths serves only
 * to turn an asset identifier back into a path; album listings walk the folders afresh.
 * Registering the first observer starts a thread that watches the folders, marks that table stale
 * after a change and then calls the observers. m_mutex guards the table, m_watcherMutex the
 * watcher and m_observersMutex the observer list, while m_root stays as constructed and is read
 * without a lock.
 */
#include "platform/photos/PhotoLibrary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace photos {

namespace {

// The namespace of the name-based UUIDs of asset identifiers.
const QUuid kAssetNamespace(0x5d0f3c1e, 0x8a4b, 0x4e27, 0x9c, 0x31, 0x6b, 0x2e, 0x71, 0x04, 0xd8, 0x95);
// The namespaces of album identifiers: regular albums by folder path, smart
// albums by subtype.
const QUuid kAlbumNamespace(0x2c7a61d4, 0x3f0e, 0x4b8a, 0xa5, 0x17, 0x90, 0x4d, 0x3e, 0xc2, 0x68, 0x1f);
// Like the two above, this value must stay fixed: a name-based UUID depends on namespace and name
// alone, so another value would change the identifiers callers may have kept.
const QUuid kSmartAlbumNamespace(0x8e41b2f7, 0x5d93, 0x4c06, 0xb8, 0x2a, 0x1f, 0x77, 0xc0, 0x3d, 0x95, 0xe4);

// Changes that come this close together are told once.
constexpr int kChangeCoalescingMs = 50;

// Resolves symbolic links so that assetWithFilePath can compare canonical paths by prefix. A
// folder that does not exist has no canonical path and keeps its cleaned absolute one; an empty
// root stays empty, which makes the library empty.
QString normalisedRoot(const QString& root)
{
    if (root.isEmpty())
        return {};
    const QFileInfo info(root);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The mutex guards the other members. rootSet tells a root deliberately set to an empty string,
// which gives an empty library, from no root set, which means the pictures folder.
struct SharedState {
    QMutex mutex;
    std::shared_ptr<PhotoLibrary> library;
    bool rootSet = false;
    QString root;
};

SharedState& sharedState()
{
    static SharedState s;
    return s;
}

} // namespace

// Judges by the name alone and does not open the file: "a.jpg" maps to image/jpeg and so to an
// image. Unknown is what makes the scans skip a file.
AssetMediaType mediaTypeForFileName(const QString& fileName)
{
    static const QMimeDatabase mimes;
    const QString name = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
    if (name.startsWith(QLatin1String("image/")))
        return AssetMediaTypeImage;
    if (name.startsWith(QLatin1String("video/")))
        return AssetMediaTypeVideo;
    return AssetMediaTypeUnknown;
}

namespace {

// Hashes the subtype's number as text, "209" for the user library. The translated title is left
// out, so the identifier is the same in every language, but renumbering the enum would change it.
QString smartAlbumIdentifier(AssetCollectionSubtype subtype)
{
    return QUuid::createUuidV5(kSmartAlbumNamespace, QString::number(int(subtype)))
               .toString(QUuid::WithoutBraces)
               .toUpper()
        + QStringLiteral("/L0/040");
}

QString smartAlbumTitle(AssetCollectionSubtype subtype)
{
    switch (subtype) {
    case AssetCollectionSubtypeSmartAlbumUserLibrary:
        return QCoreApplication::translate("photos::PhotoLibrary", "Library");
    case AssetCollectionSubtypeSmartAlbumFavorites:
        return QCoreApplication::translate("photos::PhotoLibrary", "Favorites");
    case AssetCollectionSubtypeSmartAlbumVideos:
        return QCoreApplication::translate("photos::PhotoLibrary", "Videos");
    default:
        return {};
    }
}

// Only the favourites carry a folder, which fetchAssetsInAssetCollection reads back; the other
// smart albums are gathered from the root.
AssetCollectionPtr smartAlbum(AssetCollectionSubtype subtype)
{
    const QString relative =
        subtype == AssetCollectionSubtypeSmartAlbumFavorites ? PhotoLibrary::favoritesFolderName() : QString();
    return std::make_shared<AssetCollection>(smartAlbumIdentifier(subtype), smartAlbumTitle(subtype),
                                             AssetCollectionTypeSmartAlbum, subtype, relative);
}

} // namespace

PhotoLibraryChangeObserver::~PhotoLibraryChangeObserver() = default;

// The folder watch: a thread of its own whose event loop runs the file-system
// watcher and the timer that gathers close changes into one.
struct PhotoLibrary::Watcher {
    QThread thread;
    QFileSystemWatcher* watcher = nullptr; // lives on `thread`
};

PhotoLibrary::PhotoLibrary(const QString& root)
    : m_root(normalisedRoot(root))
{
}

PhotoLibrary::~PhotoLibrary()
{
    QMutexLocker lock(&m_watcherMutex);
    if (m_watcher) {
        // The watcher and its timer go at the thread's end (see startWatching).
        m_watcher->thread.quit();
        // The thread's callbacks use this object's members, so they must have ended before the
        // members are destroyed.
        m_watcher->thread.wait();
    }
}

// The lock spans the check and the creation, so threads that call at the same time get the same
// library.
std::shared_ptr<PhotoLibrary> PhotoLibrary::shared()
{
    SharedState& s = sharedState();
    QMutexLocker lock(&s.mutex);
    if (!s.library)
        s.library = std::make_shared<PhotoLibrary>(
            s.rootSet ? s.root : QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    return s.library;
}

// Callers that still hold the previous library keep it alive, along with the observers registered
// there; those observers do not move to the next one.
void PhotoLibrary::setSharedRoot(const QString& root)
{
    SharedState& s = sharedState();
    QMutexLocker lock(&s.mutex);
    s.rootSet = true;
    s.root = root;
    s.library.reset();
}

void PhotoLibrary::resetShared()
{
    SharedState& s = sharedState();
    QMutexLocker lock(&s.mutex);
    s.rootSet = false;
    s.root.clear();
    s.library.reset();
}

// The same path gives the same identifier in every run without anything being stored; a renamed or
// moved file therefore becomes a different asset.
QString PhotoLibrary::localIdentifierForRelativePath(const QString& relativePath)
{
    return QUuid::createUuidV5(kAssetNamespace, relativePath).toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral("/L0/001");
}

QString PhotoLibrary::localIdentifierForAlbumPath(const QString& relativePath)
{
    return QUuid::createUuidV5(kAlbumNamespace, relativePath).toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral("/L0/040");
}

QString PhotoLibrary::favoritesFolderName()
{
    return QStringLiteral("Favorites");
}

void PhotoLibrary::scan()
{
    QMutexLocker lock(&m_mutex);
    scanLocked();
}

// The caller holds m_mutex. The table is rebuilt from nothing, so files that are gone drop out,
// and a missing root leaves it empty.
void PhotoLibrary::scanLocked()
{
    m_scanned = true;
    m_relativePaths.clear();
    if (m_root.isEmpty() || !QFileInfo(m_root).isDir())
        return;
    const QDir rootDir(m_root);
    // Without QDir::Hidden, dot files and dot folders are passed over, and without FollowSymlinks
    // the walk does not descend into linked folders.
    QDirIterator it(m_root, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (mediaTypeForFileName(path) == AssetMediaTypeUnknown)
            continue;
        const QString relative = rootDir.relativeFilePath(path);
        m_relativePaths.insert(localIdentifierForRelativePath(relative), relative);
    }
    qDebug() << "[PhotoLibrary] scanned:" << m_relativePaths.size() << "assets";
}

// Builds the asset from the path without consulting the table, so it also serves files added since
// the last scan. The root must not be empty, or the path would start at the file system's root.
AssetPtr PhotoLibrary::assetForRelativePath(const QString& relativePath) const
{
    const QString path = QDir::cleanPath(m_root + u'/' + relativePath);
    // A file removed since the last scan is no longer an asset.
    if (!QFileInfo(path).isFile())
        return nullptr;
    const AssetMediaType type = mediaTypeForFileName(path);
    if (type == AssetMediaTypeUnknown)
        return nullptr;
    return std::make_shared<Asset>(localIdentifierForRelativePath(relativePath), type, path);
}

AssetPtr PhotoLibrary::fetchAssetWithLocalIdentifier(const QString& localIdentifier)
{
    if (localIdentifier.isEmpty())
        return nullptr;
    QMutexLocker lock(&m_mutex);
    // The table is read again when it is stale or lacks the identifier, so a look-up that finds
    // nothing costs a walk of the whole tree. A known identifier whose file has gone gives nullptr
    // without another walk.
    if (!m_scanned || !m_relativePaths.contains(localIdentifier))
        scanLocked();
    const auto found = m_relativePaths.constFind(localIdentifier);
    if (found == m_relativePaths.constEnd())
        return nullptr;
    return assetForRelativePath(found.value());
}

AssetPtr PhotoLibrary::assetWithFilePath(const QString& filePath)
{
    const QString canonical = QFileInfo(filePath).canonicalFilePath();
    QMutexLocker lock(&m_mutex);
    // A file that does not exist has an empty canonical path. The added slash keeps a sibling such
    // as "/home/u/Pictures2" from passing as part of "/home/u/Pictures", and a link that leads
    // outside the root is refused.
    if (canonical.isEmpty() || m_root.isEmpty() || !canonical.startsWith(m_root + u'/'))
        return nullptr;
    return assetForRelativePath(QDir(m_root).relativeFilePath(canonical));
}

// Reads only m_root and the disk, so the watcher thread and fetching threads can both call it
// without a lock.
QStringList PhotoLibrary::albumFolders() const
{
    QStringList folders;
    if (m_root.isEmpty() || !QFileInfo(m_root).isDir())
        return folders;
    const QDir rootDir(m_root);
    QDirIterator it(m_root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders.append(rootDir.relativeFilePath(it.next()));
    return folders;
}

// AssetMediaTypeUnknown as the filter lets both pictures and videos through, but files of unknown
// type are left out in either case. The table and its mutex are not touched.
QList<AssetPtr> PhotoLibrary::assetsBelow(const QString& relativeFolder, bool recursive,
                                          AssetMediaType mediaType) const
{
    // Holds the modification time read during the walk, so sorting compares fixed values even if a
    // file changes meanwhile.
    struct Found {
        QString relative;
        QDateTime modified;
        AssetMediaType type;
    };
    QList<Found> found;
    if (m_root.isEmpty())
        return {};
    const QString folder = relativeFolder.isEmpty() ? m_root : m_root + u'/' + relativeFolder;
    if (!QFileInfo(folder).isDir())
        return {};
    const QDir rootDir(m_root);
    QDirIterator it(folder, QDir::Files | QDir::Readable,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString path = it.next();
        const AssetMediaType type = mediaTypeForFileName(path);
        if (type == AssetMediaTypeUnknown || (mediaType != AssetMediaTypeUnknown && type != mediaType))
            continue;
        found.append({rootDir.relativeFilePath(path), it.fileInfo().lastModified(), type});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // Files with equal times, as after a bulk copy, are ordered by path, so the same folder
        // lists in the same order each time.
        if (a.modified != b.modified)
            return a.modified < b.modified;
        return a.relative < b.relative;
    });
    QList<AssetPtr> assets;
    assets.reserve(found.size());
    for (const Found& f : found)
        assets.append(std::make_shared<Asset>(localIdentifierForRelativePath(f.relative), f.type,
                                              QDir::cleanPath(m_root + u'/' + f.relative)));
    return assets;
}

QList<AssetCollectionPtr> PhotoLibrary::fetchAssetCollectionsWithType(AssetCollectionType type,
                                                                      AssetCollectionSubtype subtype)
{
    if (type == AssetCollectionTypeSmartAlbum) {
        switch (subtype) {
        case AssetCollectionSubtypeSmartAlbumUserLibrary:
        case AssetCollectionSubtypeSmartAlbumFavorites:
        case AssetCollectionSubtypeSmartAlbumVideos:
            return {smartAlbum(subtype)};
        default:
            return {};
        }
    }
    if (type != AssetCollectionTypeAlbum || subtype != AssetCollectionSubtypeAlbumRegular)
        return {};

    QStringList folders = albumFolders();
    // Removes only the exact top-level path: "Favorites/2020" and "Trips/Favorites" remain regular
    // albums.
    folders.removeAll(favoritesFolderName());
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        // Paths that differ only in case compare as equal at first; the exact comparison then puts
        // "Trips" before "trips" and keeps the order definite.
        return order != 0 ? order < 0 : a < b;
    });
    QList<AssetCollectionPtr> albums;
    albums.reserve(folders.size());
    for (const QString& folder : folders)
        albums.append(std::make_shared<AssetCollection>(localIdentifierForAlbumPath(folder), folder,
                                                        AssetCollectionTypeAlbum,
                                                        AssetCollectionSubtypeAlbumRegular, folder));
    return albums;
}

QList<AssetCollectionPtr> PhotoLibrary::fetchAssetCollectionsWithLocalIdentifiers(
    const QStringList& localIdentifiers)
{
    QHash<QString, AssetCollectionPtr> byIdentifier;
    for (AssetCollectionSubtype subtype : {AssetCollectionSubtypeSmartAlbumUserLibrary,
                                           AssetCollectionSubtypeSmartAlbumFavorites,
                                           AssetCollectionSubtypeSmartAlbumVideos}) {
        const AssetCollectionPtr album = smartAlbum(subtype);
        byIdentifier.insert(album->localIdentifier(), album);
    }
    bool regularAlbumsRead = false;
    QList<AssetCollectionPtr> collections;
    for (const QString& identifier : localIdentifiers) {
        // The folder tree is walked at most once per call, and not at all when only smart albums
        // are asked for.
        if (!byIdentifier.contains(identifier) && !regularAlbumsRead) {
            regularAlbumsRead = true;
            for (const AssetCollectionPtr& album :
                 fetchAssetCollectionsWithType(AssetCollectionTypeAlbum, AssetCollectionSubtypeAlbumRegular))
                byIdentifier.insert(album->localIdentifier(), album);
        }
        // value() gives a null pointer for an unknown identifier, which is skipped. An identifier
        // asked for twice yields the same album object twice.
        if (const AssetCollectionPtr album = byIdentifier.value(identifier))
            collections.append(album);
    }
    return collections;
}

QList<AssetPtr> PhotoLibrary::fetchAssetsInAssetCollection(const AssetCollectionPtr& collection,
                                                           AssetMediaType mediaType)
{
    if (!collection)
        return {};
    switch (collection->assetCollectionSubtype()) {
    case AssetCollectionSubtypeSmartAlbumUserLibrary:
        return assetsBelow(QString(), true, mediaType);
    case AssetCollectionSubtypeSmartAlbumVideos:
        // The album holds videos only, so a request for pictures in it is answered without a walk.
        if (mediaType != AssetMediaTypeUnknown && mediaType != AssetMediaTypeVideo)
            return {};
        return assetsBelow(QString(), true, AssetMediaTypeVideo);
    case AssetCollectionSubtypeSmartAlbumFavorites:
    case AssetCollectionSubtypeAlbumRegular:
        // Not recursive: files in a deeper folder belong to that folder's own album. A favourites
        // folder that does not exist gives an empty list.
        return assetsBelow(collection->relativePath(), false, mediaType);
    default:
        return {};
    }
}

void PhotoLibrary::registerChangeObserver(PhotoLibraryChangeObserver* observer)
{
    if (!observer)
        return;
    // Done before the observer lock is taken, so the two locks are not nested. The list holds
    // plain pointers and owns nothing: an observer must unregister before it is destroyed.
    startWatching();
    QMutexLocker lock(&m_observersMutex);
    if (!m_observers.contains(observer))
        m_observers.append(observer);
}

void PhotoLibrary::unregisterChangeObserver(PhotoLibraryChangeObserver* observer)
{
    // Waits for a notification under way, which holds the same lock.
    QMutexLocker lock(&m_observersMutex);
    m_observers.removeAll(observer);
}

void PhotoLibrary::notifyObservers()
{
    // Held during the calls, which is what lets unregisterChangeObserver wait for them. The mutex
    // is not recursive, so an observer that registers or unregisters from inside its call would
    // block forever.
    QMutexLocker lock(&m_observersMutex);
    const QList<PhotoLibraryChangeObserver*> observers = m_observers;
    for (PhotoLibraryChangeObserver* observer : observers)
        observer->photoLibraryDidChange();
}

// Starts the thread once. If the root is no folder yet, m_watcher stays null and a later
// registration tries again. The caller keeps m_watcherMutex while it waits for the set-up below,
// so that set-up must not take the same mutex.
void PhotoLibrary::startWatching()
{
    QMutexLocker lock(&m_watcherMutex);
    if (m_watcher || m_root.isEmpty() || !QFileInfo(m_root).isDir())
        return;
    m_watcher = std::make_unique<Watcher>();
    Watcher* w = m_watcher.get();
    w->thread.setObjectName(QStringLiteral("PhotoLibrary"));
    auto* context = new QObject;
    context->moveToThread(&w->thread);
    // The watcher and its timer go with their context, deleted on the thread
    // itself once its event loop has ended (finished is emitted there), so
    // they go also when the library outlives the application object, whose
    // absence leaves a deferred deletion undone.
    QObject::connect(&w->thread, &QThread::finished, &w->thread, [context] { delete context; }, Qt::DirectConnection);
    w->thread.start();
    // Set up on the thread and waited for, so that a change made right after
    // the registration is seen.
    QMetaObject::invokeMethod(
        context,
        [this, w, context]() {
            // Made on the thread rather than by the caller, because a QObject and its parent must
            // belong to the same thread and the timer can only be started from its own.
            w->watcher = new QFileSystemWatcher(context);
            auto* timer = new QTimer(context);
            timer->setSingleShot(true);
            timer->setInterval(kChangeCoalescingMs);
            auto watchFolders = [this, w]() {
                QStringList paths{m_root};
                for (const QString& folder : albumFolders())
                    paths.append(m_root + u'/' + folder);
                // Only folders not yet watched are added, so this can run after every change.
                const QStringList watched = w->watcher->directories();
                QStringList added;
                for (const QString& path : paths)
                    if (!watched.contains(path))
                        added.append(path);
                if (!added.isEmpty())
                    w->watcher->addPaths(added);
            };
            // Each change restarts the timer: changes at 0, 30 and 60 ms lead to one notification
            // at about 110 ms.
            QObject::connect(w->watcher, &QFileSystemWatcher::directoryChanged, timer,
                             [timer]() { timer->start(); });
            QObject::connect(timer, &QTimer::timeout, context, [this, watchFolders]() {
                // Folders made since are watched from now on.
                watchFolders();
                {
                    // The next look-up by identifier scans again. The lock is released before the
                    // observers are told, so that fetching from the library during a notification
                    // does not block on it.
                    QMutexLocker scanLock(&m_mutex);
                    m_scanned = false;
                }
                notifyObservers();
            });
            watchFolders();
        },
        Qt::BlockingQueuedConnection);
    qDebug() << "[PhotoLibrary] watching" << w->watcher->directories().size() << "folders";
}

} // namespace photos
