#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>

class QImage;

namespace photos {

enum AssetMediaType : int {
    AssetMediaTypeUnknown = 0,
    AssetMediaTypeImage = 1,
    AssetMediaTypeVideo = 2,
};

// One picture or video of the Photos library: a file below the pictures folder.
class Asset {
public:
    Asset(QString localIdentifier, AssetMediaType mediaType, QString filePath);

    // Stable for the same file: a function of its path relative to the
    // pictures folder.
    QString localIdentifier() const { return m_localIdentifier; }
    AssetMediaType mediaType() const { return m_mediaType; }
    QString filePath() const { return m_filePath; }
    QUrl fileURL() const { return QUrl::fromLocalFile(m_filePath); }
    // The file's name with its extension.
    QString originalFilename() const;

    // The picture scaled down to fit `targetSize` (aspect kept, never
    // enlarged, turned upright by its orientation tag); null for a video or
    // a file that cannot be decoded.
    QImage requestImage(const QSize& targetSize) const;

private:
    QString m_localIdentifier;
    AssetMediaType m_mediaType;
    QString m_filePath;
};

using AssetPtr = std::shared_ptr<Asset>;

// A file that makes up an asset. On the desktop an asset is one file, so it
// has exactly one resource.
class AssetResource {
public:
    explicit AssetResource(QString originalFilename);

    // The resources of `asset`, in order; none for a null asset.
    static QList<AssetResource> assetResourcesForAsset(const AssetPtr& asset);

    // The file's name with its extension.
    QString originalFilename() const { return m_originalFilename; }

private:
    QString m_originalFilename;
};

} // namespace photos
