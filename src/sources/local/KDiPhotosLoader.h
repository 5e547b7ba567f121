#pragma once

#include "browser/KDPlainLoader.h"
#include "platform/photos/PhotoLibrary.h"

#include <QList>
#include <QString>

#include <memory>

// The albums of the Photos library (no album), or the pictures of one album,
// newest first as the library orders them. A picture list follows the library:
// on any change it hands its list a fresh loader.
class KDiPhotosLoader : public KDPlainLoader, public photos::PhotoLibraryChangeObserver {
public:
    KDiPhotosLoader(); // rows keep the loader's order
    ~KDiPhotosLoader() override; // stops observing the library

    // Null for the album list; otherwise the whole local identifier of one
    // album (an empty text names no album).
    QString albumID() const { return m_albumID; }
    void setAlbumID(const QString& albumID) { m_albumID = albumID; }

    // A null album identifier lists the albums, any other the pictures.
    void start() override;

    // The smart album of the library, the favourites, the regular albums, the
    // shared albums and the hidden album, each group in the library's order;
    // empty albums too. On the calling thread; observes nothing.
    void loadAlbums();
    // Appends one album row per collection to `array`.
    void addAlbums(const QList<photos::AssetCollectionPtr>& collections, QList<KDListViewElementPtr>& array);
    // The pictures of the album, read and made into rows on the global pool
    // in the reverse of the library's order, then observing the library;
    // reported on the main thread. An album that does not exist gives an
    // empty list and no observing.
    void loadPhotos();

    // Hands the list a fresh loader of the same album on the main thread.
    void photoLibraryDidChange() override;

    // The file name of an asset: its original file name when there is one,
    // else that of its first resource; null without either.
    static QString fileNameOfAsset(const photos::AssetPtr& asset);
    // A file name without its last extension.
    static QString nameWithoutExtension(const QString& fileName);

private:
    std::shared_ptr<photos::PhotoLibrary> m_library;
    QString m_albumID;
};
