#include "model/KNCoverArt.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/image/ImageDecoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QUuid>

namespace {

// A new file name in the temporary folder (no extension), with the folder made
// when it was emptied or never existed.
QString newTemporaryTarget()
{
    const QString folder = foundation::AppHome::tmpPath();
    foundation::PrivateFiles::makeFolder(folder);
    return folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool writePNG(const QImage& image, const QString& target)
{
    QImageWriter writer(target, "png");
    if (writer.write(image)) {
        foundation::PrivateFiles::restrict(target);
        return true;
    }
    qWarning().noquote() << "[KNCoverArt] cannot write" << target << ":" << writer.errorString();
    QFile::remove(target);
    return false;
}

} // namespace

KNCoverArt::KNCoverArt(const KNThumbnailURLPtr& url, const QString& miniIcon, const QString& albumArtFile)
    : m_url(url)
    , m_miniIcon(miniIcon)
    , m_albumArtFile(albumArtFile)
{
    // Rows, covers included, may be made on pool threads. A cover lives on
    // the main thread, where its state changes and where queued deliveries of
    // stateChanged run; on a pool thread (no event loop) they never would.
    if (const QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

KNCoverArt::~KNCoverArt()
{
    if (!m_file.isEmpty())
        QFile::remove(m_file);
}

std::shared_ptr<KNCoverArt> KNCoverArt::coverWithUrl(const KNThumbnailURLPtr& url)
{
    return coverWithUrl(url, QString());
}

std::shared_ptr<KNCoverArt> KNCoverArt::coverWithUrl(const KNThumbnailURLPtr& url, const QString& miniIcon)
{
    if (!url)
        return nullptr;
    return std::shared_ptr<KNCoverArt>(new KNCoverArt(url, miniIcon, QString()));
}

std::shared_ptr<KNCoverArt> KNCoverArt::coverWithPath(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    return std::shared_ptr<KNCoverArt>(new KNCoverArt(nullptr, QString(), path));
}

void KNCoverArt::setState(int state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void KNCoverArt::load()
{
    // The temporary folder may have been emptied since the cover was loaded.
    if (!m_file.isEmpty() && !QFileInfo::exists(m_file)) {
        m_file.clear();
        setState(StateNotLoaded);
    }
    if (m_state != StateNotLoaded)
        return;
    m_file.clear();
    setState(StateLoading);

    // Pending work holds the descriptor weakly: one destroyed meanwhile is not
    // finished.
    const std::weak_ptr<KNCoverArt> weak = weak_from_this();
    if (!m_albumArtFile.isEmpty()) {
        // The album art file belongs to the item's record and stays in place.
        foundation::Dispatch::globalAsync(
            [weak, path = m_albumArtFile]() { finish(weak, path, QImage(), SmallSource::Copy); });
        return;
    }
    if (!m_url) {
        processResult(weak, QString(), QImage());
        return;
    }
    m_url->getThumbnailWithCompletion([weak](const QUrl& fileURL, const QImage& image) {
        processResult(weak, fileURL.isLocalFile() ? fileURL.toLocalFile() : QString(), image);
    });
}

void KNCoverArt::processResult(const std::weak_ptr<KNCoverArt>& cover, const QString& path, const QImage& image)
{
    finish(cover, path, image, SmallSource::Move);
}

void KNCoverArt::finish(const std::weak_ptr<KNCoverArt>& cover, const QString& path, const QImage& image,
                        SmallSource small)
{
    // Only checked here, never locked: the last owner must not be dropped on
    // this thread.
    if (cover.expired())
        return;
    QString result;
    if (!path.isEmpty())
        result = resizeImageAtPath(path, small);
    else if (!image.isNull())
        result = resizeAndSaveImage(image);
    foundation::Dispatch::mainAsync([cover, result]() {
        const std::shared_ptr<KNCoverArt> self = cover.lock();
        if (!self) {
            // Nobody owns the file any more.
            if (!result.isEmpty())
                QFile::remove(result);
            return;
        }
        self->m_file = result;
        self->setState(result.isEmpty() ? StateFailed : StateLoaded);
    });
}

QString KNCoverArt::resizeAndMoveImageAtPath(const QString& path)
{
    return resizeImageAtPath(path, SmallSource::Move);
}

QString KNCoverArt::resizeAndCopyImageAtPath(const QString& path)
{
    return resizeImageAtPath(path, SmallSource::Copy);
}

QString KNCoverArt::resizeImageAtPath(const QString& path, SmallSource small)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = imagedecoding::checkedSize(reader, path);
    if (!stored.isValid())
        return {};
    const QString target = newTemporaryTarget();

    if (stored.width() > kMaxSide || stored.height() > kMaxSide) {
        // Scaled while decoding; the scaled size is in the stored orientation,
        // which the reader applies afterwards.
        reader.setScaledSize(imagedecoding::fitWithin(stored, kMaxSide));
        const QImage thumbnail = reader.read();
        if (thumbnail.isNull()) {
            qDebug().noquote() << "[KNCoverArt] cannot decode" << path << ":" << reader.errorString();
            return {};
        }
        return writePNG(thumbnail, target) ? target : QString();
    }

    // Small enough to be kept as it is, once it is known to decode.
    if (reader.read().isNull()) {
        qDebug().noquote() << "[KNCoverArt] cannot decode" << path << ":" << reader.errorString();
        return {};
    }
    if (small == SmallSource::Move && QFile::rename(path, target))
        return target;
    // Copied when the source is someone else's, or when it could not be moved
    // (another file system); a source that cannot be copied gives no cover.
    if (!QFile::copy(path, target)) {
        qWarning().noquote() << "[KNCoverArt] cannot copy" << path << "to" << target;
        QFile::remove(target);
        return {};
    }
    foundation::PrivateFiles::restrict(target);
    if (small == SmallSource::Move)
        QFile::remove(path);
    return target;
}

QString KNCoverArt::resizeAndSaveImage(const QImage& image)
{
    if (image.isNull())
        return {};
    const QString target = newTemporaryTarget();
    QImage result = image;
    if (image.width() > kMaxSide || image.height() > kMaxSide)
        result = image.scaled(imagedecoding::fitWithin(image.size(), kMaxSide), Qt::IgnoreAspectRatio,
                              Qt::SmoothTransformation);
    return writePNG(result, target) ? target : QString();
}
