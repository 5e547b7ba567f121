#pragma once

#include "platform/photos/Asset.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>

namespace photos {

// The user's pictures folder as a photo library: every picture and video file
// below it is an asset, its sub-folders are the albums. Safe to use from any
// thread.
class PhotoLibrary {
public:
    explicit PhotoLibrary(const QString& root);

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

    // Reads the folder again.
    void scan();

    // The asset with that identifier, or nullptr. The first look-up scans;
    // an unknown identifier scans again for files added since.
    AssetPtr fetchAssetWithLocalIdentifier(const QString& localIdentifier);
    // The asset of a file below the root, or nullptr.
    AssetPtr assetWithFilePath(const QString& filePath);

private:
    void scanLocked();
    AssetPtr assetForRelativePathLocked(const QString& relativePath) const;

    QString m_root;
    bool m_scanned = false;
    QHash<QString, QString> m_relativePaths; // identifier -> relative path
    QMutex m_mutex;
};

// The media type a file name stands for (by its extension).
AssetMediaType mediaTypeForFileName(const QString& fileName);

} // namespace photos
