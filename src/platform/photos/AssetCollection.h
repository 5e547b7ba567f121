#pragma once

#include <QString>

#include <memory>

namespace photos {

enum AssetCollectionType : int {
    AssetCollectionTypeAlbum = 1,
    AssetCollectionTypeSmartAlbum = 2,
};

enum AssetCollectionSubtype : int {
    AssetCollectionSubtypeAlbumRegular = 2,
    AssetCollectionSubtypeAlbumCloudShared = 101,
    AssetCollectionSubtypeSmartAlbumVideos = 202,
    AssetCollectionSubtypeSmartAlbumFavorites = 203,
    AssetCollectionSubtypeSmartAlbumAllHidden = 205,
    AssetCollectionSubtypeSmartAlbumUserLibrary = 209,
};

// One album of the photo library. Regular albums are the sub-folders of the
// pictures folder; the smart albums gather files from the whole folder (see
// PhotoLibrary).
class AssetCollection {
public:
    AssetCollection(QString localIdentifier, QString localizedTitle, AssetCollectionType type,
                    AssetCollectionSubtype subtype, QString relativePath);

    // Stable for the same album: smart albums have fixed identifiers, a
    // regular album's is a function of its folder's path relative to the
    // pictures folder.
    QString localIdentifier() const { return m_localIdentifier; }
    QString localizedTitle() const { return m_localizedTitle; }
    AssetCollectionType assetCollectionType() const { return m_type; }
    AssetCollectionSubtype assetCollectionSubtype() const { return m_subtype; }
    // The folder relative to the pictures folder ("/" separated): the album's
    // own folder for a regular album or the favourites, empty for the
    // library and the videos.
    QString relativePath() const { return m_relativePath; }

private:
    QString m_localIdentifier;
    QString m_localizedTitle;
    AssetCollectionType m_type;
    AssetCollectionSubtype m_subtype;
    QString m_relativePath;
};

using AssetCollectionPtr = std::shared_ptr<AssetCollection>;

} // namespace photos
