#pragma once

#include "platform/photos/Asset.h"
#include "platform/photos/AssetCollection.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

namespace photos {

// Told about changes of a photo library.
class PhotoLibraryChangeObserver {
public:
    virtual ~PhotoLibraryChangeObserver();
    // Something below the pictures folder changed (a file or folder added,
    // removed or renamed); what changed is not told. Called on the library's
    // own thread, never on the main thread: an observer hands the news on
    // with a queued call. It must not wait for another thread nor register or
    // unregister observers from inside the call.
    virtual void photoLibraryDidChange() = 0;
};

// The user's pictures folder as a photo library: every picture and video file
// below it is an asset, its sub-folders are the albums. Safe to use from any
// thread.
//
// Collections:
// - smart album "Library" (user library): every asset below the folder;
// - smart album "Favorites": the assets directly in the top-level folder
//   named "Favorites" (listed also when that folder does not exist);
// - regular albums: every other sub-folder at any depth, titled with its path
//   relative to the pictures folder, holding the assets directly in it;
// - smart album "Videos": every video below the folder;
// - no cloud-shared and no hidden albums.
// Hidden (dot) files and folders are not part of the library.
class PhotoLibrary {
public:
    explicit PhotoLibrary(const QString& root);
    ~PhotoLibrary();
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

    // The library over the XDG pictures folder, or the root given to
    // setSharedRoot. Created on first use.
    static std::shared_ptr<PhotoLibrary> shared();
    // Points the shared library at another folder (tests); the next shared()
    // builds a new one.
    static void setSharedRoot(const QString& root);
    // Forgets the shared library and any root set.
    static void resetShared();

    QString root() const { return m_root; }

    // The identifier an asset at `relativePath` (relative to the root, "/"
    // separated) has: "<UUID>/L0/001" with a name-based UUID of the path.
    static QString localIdentifierForRelativePath(const QString& relativePath);
    // The identifier of the regular album of the folder at `relativePath`:
    // "<UUID>/L0/040" with a name-based UUID of the path.
    static QString localIdentifierForAlbumPath(const QString& relativePath);
    // The name of the top-level folder that holds the favourites.
    static QString favoritesFolderName();

    // Reads the folder again.
    void scan();

    // The asset with that identifier, or nullptr. The first look-up scans;
    // an unknown identifier scans again for files added since.
    AssetPtr fetchAssetWithLocalIdentifier(const QString& localIdentifier);
    // The asset of a file below the root, or nullptr.
    AssetPtr assetWithFilePath(const QString& filePath);

    // The collections of that type and subtype as the folder is now: one for
    // each smart album, the regular albums in the order of their paths
    // (case-insensitive); none for the other kinds.
    QList<AssetCollectionPtr> fetchAssetCollectionsWithType(AssetCollectionType type,
                                                            AssetCollectionSubtype subtype);
    // The collections with those identifiers, in the order asked, skipping
    // identifiers of albums that do not exist (any longer).
    QList<AssetCollectionPtr> fetchAssetCollectionsWithLocalIdentifiers(const QStringList& localIdentifiers);
    // The assets of `collection` of that media type (AssetMediaTypeUnknown:
    // any), oldest file first (by modification time, then by path).
    QList<AssetPtr> fetchAssetsInAssetCollection(const AssetCollectionPtr& collection, AssetMediaType mediaType);

    // From the first registration on, the library watches the folder and its
    // sub-folders and tells every registered observer about each change, on
    // its own thread; changes close together are told once. Registering an
    // observer twice keeps one registration. After unregisterChangeObserver
    // returns, the observer is not called any more (a call under way is
    // waited for), so an observer can unregister in its destructor.
    void registerChangeObserver(PhotoLibraryChangeObserver* observer);
    void unregisterChangeObserver(PhotoLibraryChangeObserver* observer);

private:
    struct Watcher;

    void scanLocked();
    AssetPtr assetForRelativePath(const QString& relativePath) const;
    // Every non-hidden sub-folder below the root, relative, "/" separated.
    QStringList albumFolders() const;
    // The assets below `relativeFolder` ("" for the root), of that type.
    QList<AssetPtr> assetsBelow(const QString& relativeFolder, bool recursive, AssetMediaType mediaType) const;
    void startWatching();
    void notifyObservers();

    QString m_root;
    bool m_scanned = false;
    QHash<QString, QString> m_relativePaths; // identifier -> relative path
    QMutex m_mutex;

    QMutex m_watcherMutex;
    std::unique_ptr<Watcher> m_watcher;
    QMutex m_observersMutex;
    QList<PhotoLibraryChangeObserver*> m_observers;
};

// The media type a file name stands for (by its extension).
AssetMediaType mediaTypeForFileName(const QString& fileName);

} // namespace photos
