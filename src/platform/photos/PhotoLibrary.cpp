#include "platform/photos/PhotoLibrary.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QUuid>

namespace photos {

namespace {

// The namespace of the name-based UUIDs of asset identifiers.
const QUuid kAssetNamespace(0x5d0f3c1e, 0x8a4b, 0x4e27, 0x9c, 0x31, 0x6b, 0x2e, 0x71, 0x04, 0xd8, 0x95);

QString normalisedRoot(const QString& root)
{
    if (root.isEmpty())
        return {};
    const QFileInfo info(root);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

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

PhotoLibrary::PhotoLibrary(const QString& root)
    : m_root(normalisedRoot(root))
{
}

std::shared_ptr<PhotoLibrary> PhotoLibrary::shared()
{
    SharedState& s = sharedState();
    QMutexLocker lock(&s.mutex);
    if (!s.library)
        s.library = std::make_shared<PhotoLibrary>(
            s.rootSet ? s.root : QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    return s.library;
}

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

QString PhotoLibrary::localIdentifierForRelativePath(const QString& relativePath)
{
    return QUuid::createUuidV5(kAssetNamespace, relativePath).toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral("/L0/001");
}

void PhotoLibrary::scan()
{
    QMutexLocker lock(&m_mutex);
    scanLocked();
}

void PhotoLibrary::scanLocked()
{
    m_scanned = true;
    m_relativePaths.clear();
    if (m_root.isEmpty() || !QFileInfo(m_root).isDir())
        return;
    const QDir rootDir(m_root);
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

AssetPtr PhotoLibrary::assetForRelativePathLocked(const QString& relativePath) const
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
    if (!m_scanned || !m_relativePaths.contains(localIdentifier))
        scanLocked();
    const auto found = m_relativePaths.constFind(localIdentifier);
    if (found == m_relativePaths.constEnd())
        return nullptr;
    return assetForRelativePathLocked(found.value());
}

AssetPtr PhotoLibrary::assetWithFilePath(const QString& filePath)
{
    const QString canonical = QFileInfo(filePath).canonicalFilePath();
    QMutexLocker lock(&m_mutex);
    if (canonical.isEmpty() || m_root.isEmpty() || !canonical.startsWith(m_root + u'/'))
        return nullptr;
    return assetForRelativePathLocked(QDir(m_root).relativeFilePath(canonical));
}

} // namespace photos
