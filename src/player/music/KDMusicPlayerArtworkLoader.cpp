/*
 * Gets one record's cover, shrinks it to what the program can display and announces it. A cover
 * file is decoded within the creating call. A URL object answers through a completion that hops to
 * the main thread and from there stores the picture, reads a web address or decodes file bytes on
 * the global pool. These paths meet in finishWithImage, also with a null picture when nothing
 * could be read. The asynchronous steps hold the loader weakly, so releasing it drops the result
 * but does not stop a running download.
 */
#include "player/music/KDMusicPlayerArtworkLoader.h"

#include "model/KDMediaInfo.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/image/ImageDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

using Weak = std::weak_ptr<KDMusicPlayerArtworkLoader>;

QNetworkAccessManager& fallbackNetwork()
{
    static QNetworkAccessManager* manager = new QNetworkAccessManager(); // lives with the process
    return *manager;
}

// Whether `file` lies inside the program's temporary folder, where thumbnail
// objects put what they downloaded.
bool isTemporaryFile(const QString& file)
{
    // Canonical paths resolve links and "..", and are empty for a file that does not exist, so a
    // missing file counts as outside. The added slash keeps a sibling such as /tmp/app2 from
    // matching the folder /tmp/app.
    const QString folder = QFileInfo(foundation::AppHome::tmpPath()).canonicalFilePath();
    const QString path = QFileInfo(file).canonicalFilePath();
    return !folder.isEmpty() && !path.isEmpty() && path.startsWith(folder + u'/');
}

// Decodes `bytes` on the global pool and hands the picture to the loader on
// the main thread, if it is still there.
void decodeLater(const Weak& weak, QByteArray bytes, std::function<void(const std::shared_ptr<KDMusicPlayerArtworkLoader>&, const QImage&)> done)
{
    foundation::Dispatch::globalAsync([weak, bytes = std::move(bytes), done = std::move(done)] {
        // Empty bytes skip the decoder but still reach the main thread as a null picture, so a
        // failed read is announced too.
        const QImage image = bytes.isEmpty() ? QImage() : imagedecoding::readImageData(bytes, u"cover"_qs);
        foundation::Dispatch::mainAsync([weak, image, done] {
            if (auto loader = weak.lock())
                done(loader, image);
        });
    });
}

void readAddress(const Weak& weak, const QUrl& address,
                 std::function<void(const std::shared_ptr<KDMusicPlayerArtworkLoader>&, const QImage&)> done)
{
    QNetworkRequest request(address);
    // Qt restarts this limit whenever data moves, so a slow but steady download may take longer
    // than 15 seconds in all.
    request.setTransferTimeout(KDMusicPlayerArtworkLoader::kFallbackTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = fallbackNetwork().get(request);
    // The total is -1 while the size is unknown, so the received count is checked as well. An
    // abort still emits finished, with an error set, so the handler below runs in that case too.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > KDMusicPlayerArtworkLoader::kFallbackMaxBytes
            || total > KDMusicPlayerArtworkLoader::kFallbackMaxBytes)
            reply->abort();
    });
    // Errors, timeouts and aborts arrive here with no bytes and end as a null picture. The reply
    // is the sender of this signal, so it is freed through deleteLater and not directly.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, weak, done] {
        reply->deleteLater();
        QByteArray bytes;
        if (reply->error() == QNetworkReply::NoError)
            bytes = reply->readAll();
        decodeLater(weak, std::move(bytes), done);
    });
}

} // namespace

int KDMusicPlayerArtworkLoader::largestShownSide()
{
    // Screens and windows can be asked for only under a QGuiApplication; the 0 makes
    // reducedForDisplay return its picture unchanged.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    qreal side = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QSize size = screen->geometry().size();
        // Geometry is in points: a screen of 1440 x 900 at ratio 2 counts as 2880 pixels.
        side = std::max(side, std::max(size.width(), size.height()) * screen->devicePixelRatio());
    }
    // A window may stretch over several screens and so be longer than each of them.
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible())
            side = std::max(side, std::max(window->width(), window->height()) * window->devicePixelRatio());
    }
    return int(std::ceil(side));
}

QImage KDMusicPlayerArtworkLoader::reducedForDisplay(const QImage& picture, int side)
{
    const int shorter = std::min(picture.width(), picture.height());
    if (picture.isNull() || side <= 0 || shorter <= side)
        return picture;
    // With side 1500, a 4000 x 3000 picture gets factor 0.5 and becomes 2000 x 1500. Its ratio
    // goes from 1 to 0.5, so it still measures 4000 x 3000 points.
    const qreal factor = qreal(side) / shorter;
    QImage reduced = picture.scaled(std::max(1, int(std::lround(picture.width() * factor))),
                                    std::max(1, int(std::lround(picture.height() * factor))), Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation);
    // The same size in points as the whole picture, with fewer pixels.
    reduced.setDevicePixelRatio(picture.devicePixelRatio() * reduced.width() / picture.width());
    return reduced;
}

QString KDMusicPlayerArtworkLoader::artworkLoadCompletedNotification()
{
    return QStringLiteral("musicPlayerArtworkLoadCompleted");
}

std::shared_ptr<KDMusicPlayerArtworkLoader> KDMusicPlayerArtworkLoader::initWithMedia(const KDMediaInfoPtr& media)
{
    if (!media)
        return nullptr;
    std::shared_ptr<KDMusicPlayerArtworkLoader> loader(new KDMusicPlayerArtworkLoader());
    // A record that has both a URL object and a cover file is served by the URL object alone.
    if (media->albumArtURL())
        loader->m_albumArtURL = media->albumArtURL();
    else if (!media->albumArtFile().isEmpty())
        loader->m_albumArtFile = media->albumArtFile();
    else
        return nullptr;
    // fetch() calls weak_from_this(), which works only once a shared_ptr owns the loader, so this
    // cannot move into the constructor. For a cover file the picture is already set when this
    // returns.
    loader->fetch();
    return loader;
}

bool KDMusicPlayerArtworkLoader::isEqualToMediaArtwork(const KDMediaInfoPtr& media) const
{
    if (!media)
        return false;
    // URLs are compared by their strings, so separate URL objects for one cover count as equal.
    if (m_albumArtURL)
        return media->albumArtURL() && media->albumArtURL()->string() == m_albumArtURL->string();
    return !media->albumArtFile().isNull() && media->albumArtFile() == m_albumArtFile;
}

void KDMusicPlayerArtworkLoader::finishWithImage(const QImage& image)
{
    // The picture is stored before the notification goes out, so a listener can read it from the
    // loader.
    m_image = reducedForDisplay(image, largestShownSide());
    foundation::NotificationCenter::defaultCenter().postNotification(artworkLoadCompletedNotification(), this);
}

void KDMusicPlayerArtworkLoader::fetch()
{
    if (!m_albumArtURL) {
        finishWithImage(imagedecoding::readImage(m_albumArtFile));
        return;
    }
    m_loading = true;
    Weak weak = weak_from_this();
    const auto done = [](const std::shared_ptr<KDMusicPlayerArtworkLoader>& loader, const QImage& image) {
        loader->finishWithImage(image);
    };
    // The completion may run on another thread, so it touches no member of the loader itself and
    // leaves that to main-thread blocks.
    m_albumArtURL->getThumbnailWithCompletion([weak, done](const QUrl& address, const QImage& picture) {
        // The loader's flag is a main-thread value: cleared there.
        if (!picture.isNull() || address.isEmpty()) {
            foundation::Dispatch::mainAsync([weak, picture, done] {
                if (auto loader = weak.lock()) {
                    loader->m_loading = false;
                    done(loader, picture);
                }
            });
            return;
        }
        // The thumbnail's own download may exist only until this returns.
        QByteArray bytes;
        // A local file outside the temporary folder, one above 32 MiB or an address of another
        // scheme leaves bytes empty and readLater false, which ends as a null picture.
        bool readLater = false;
        if (address.isLocalFile()) {
            QFile file(address.toLocalFile());
            if (isTemporaryFile(file.fileName()) && file.size() <= kFallbackMaxBytes && file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
        } else {
            const QString scheme = address.scheme().toLower();
            readLater = scheme == u"http"_qs || scheme == u"https"_qs;
        }
        foundation::Dispatch::mainAsync([weak, address, bytes, readLater, done] {
            auto loader = weak.lock();
            if (!loader)
                return;
            // The flag covers only the thumbnail object's work. A network read or decoding that
            // follows runs with it already false, so the notification is what tells that the
            // picture is settled.
            loader->m_loading = false;
            if (readLater)
                readAddress(weak, address, done);
            else
                decodeLater(weak, bytes, done);
        });
    });
}
