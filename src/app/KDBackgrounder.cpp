#include "app/KDBackgrounder.h"

#include "model/KDUtils.h"
#include "model/KNAlertUtils.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString backgroundsFolder()
{
    return QDir(foundation::Resources::resourcePath()).filePath(QStringLiteral("res/backgrounds"));
}

// The background as last decoded is kept in the caches folder, so that a
// start shows it without decoding and scaling the picture again (that was
// about a quarter of the time to the first event-loop turn). An entry is named
// after the picture's path, size and modification time, the size it was
// decoded for and the Qt that decoded it; only the latest entry is kept. An
// entry that does not read back whole is ignored and the picture decoded.
namespace decodedcache {

constexpr quint32 kMagic = 0x56544247; // "VTBG"
constexpr quint32 kVersion = 1;
constexpr int kMaxSide = 16384;

QString folder()
{
    return KDUtils::cacheFile(QStringLiteral("Backgrounds"));
}

QString entryPath(const QFileInfo& picture, const QSize& drawn)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const QByteArray path = QFile::encodeName(picture.absoluteFilePath());
    hash.addData(path);
    // The file's identity and times to the nanosecond: a picture replaced in
    // place is a new entry.
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0)
        return QString();
    QByteArray key;
    QDataStream(&key, QIODevice::WriteOnly)
        << quint64(st.st_ino) << qint64(st.st_size) << qint64(st.st_mtim.tv_sec) << qint64(st.st_mtim.tv_nsec)
        << qint64(st.st_ctim.tv_sec) << qint64(st.st_ctim.tv_nsec) << drawn << quint32(QT_VERSION);
    hash.addData(key);
    return QDir(folder()).filePath(QString::fromLatin1(hash.result().toHex()) + QStringLiteral(".pixels"));
}

bool storableFormat(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB888
        || format == QImage::Format_Grayscale8;
}

struct Header {
    quint32 magic = kMagic;
    quint32 version = kVersion;
    qint32 width = 0;
    qint32 height = 0;
    qint32 format = 0;
    qint32 bytesPerLine = 0;
    qint32 ownWidth = 0;
    qint32 ownHeight = 0;
};

// Forgets every entry (the picked picture was replaced).
void clear()
{
    const QDir dir(folder());
    for (const QString& old : dir.entryList({QStringLiteral("*.pixels")}, QDir::Files))
        QFile::remove(dir.filePath(old));
}

// A mapping of a whole entry file, undone when the last picture drawn from it
// goes.
struct Mapping {
    void* base = nullptr;
    size_t length = 0;
};

void unmap(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    ::munmap(mapping->base, mapping->length);
    delete mapping;
}

// The picture of the entry at `path`. Its pixels are mapped, not read: the
// pages are read as the picture is first drawn, and shared with the page
// cache. Entries are only ever replaced by renaming a new file over them, so
// a mapped entry keeps its length.
QImage read(const QString& path, QSize* ownSize)
{
    if (path.isEmpty())
        return QImage();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QImage();
    struct stat st = {};
    void* base = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= qint64(sizeof(Header)))
        base = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED)
        return QImage();
    auto* mapping = new Mapping{base, size_t(st.st_size)};
    Header header;
    std::memcpy(&header, base, sizeof header);
    const QImage::Format format = QImage::Format(header.format);
    // The rows as this Qt lays them out for that width and format.
    const qsizetype bytesPerLine = header.width > 0 && header.width <= kMaxSide && storableFormat(format)
        ? QImage(header.width, 1, format).bytesPerLine()
        : 0;
    if (header.magic != kMagic || header.version != kVersion || header.width <= 0 || header.height <= 0
        || header.width > kMaxSide || header.height > kMaxSide || bytesPerLine == 0
        || header.bytesPerLine != bytesPerLine
        || st.st_size != qint64(sizeof header) + qint64(bytesPerLine) * header.height) {
        unmap(mapping);
        return QImage();
    }
    const QImage image(static_cast<const uchar*>(base) + sizeof header, header.width, header.height, bytesPerLine,
                       format, &unmap, mapping);
    if (image.isNull()) {
        unmap(mapping);
        return QImage();
    }
    *ownSize = QSize(header.ownWidth, header.ownHeight);
    return image;
}

void write(const QString& path, const QImage& image, const QSize& ownSize)
{
    if (path.isEmpty() || !storableFormat(image.format()) || !foundation::PrivateFiles::makeFolder(folder()))
        return;
    clear();
    Header header;
    header.width = image.width();
    header.height = image.height();
    header.format = image.format();
    header.bytesPerLine = int(image.bytesPerLine());
    header.ownWidth = ownSize.width();
    header.ownHeight = ownSize.height();
    foundation::AtomicFile::write(path,
                                  {QByteArrayView(reinterpret_cast<const char*>(&header), sizeof header),
                                   QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes())},
                                  "[KDBackgrounder]", foundation::AtomicFile::Kind::Cache);
}

} // namespace decodedcache

// Decodes the picture at `path` no larger than it is drawn: aspect fill into
// `drawn` pixels needs the picture scaled by the larger of the two ratios,
// and a picture smaller than that is decoded at its own size. `ownSize` gets
// the file's own (upright) size.
QImage readImage(const QString& path, const QSize& drawn, QSize* ownSize)
{
    if (path.isEmpty())
        return QImage();
    const QFileInfo info(path);
    if (!info.isFile())
        return QImage();
    const QString cached = decodedcache::entryPath(info, drawn);
    QSize upright;
    QImage image = decodedcache::read(cached, &upright);
    if (image.isNull()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize stored = reader.size();
        // A picture turned by its metadata is scaled in its stored orientation.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        upright = turned ? stored.transposed() : stored;
        if (upright.isValid() && !upright.isEmpty() && drawn.isValid() && !drawn.isEmpty()) {
            const qreal ratio = std::max(qreal(drawn.width()) / upright.width(), qreal(drawn.height()) / upright.height());
            if (ratio < 1) {
                const QSize scaled(std::max(1, int(std::ceil(stored.width() * ratio))),
                                   std::max(1, int(std::ceil(stored.height() * ratio))));
                reader.setScaledSize(scaled);
            }
        }
        image = reader.read();
        if (!image.isNull()) {
            decodedcache::write(cached, image, upright);
            // Drawn from the kept entry, the pixels are the page cache's
            // rather than a second copy in the process's own memory.
            QSize keptSize;
            const QImage kept = decodedcache::read(cached, &keptSize);
            if (!kept.isNull())
                image = kept;
        }
    }
    if (ownSize)
        *ownSize = upright;
    return image;
}

// Whether the file at `path` holds a picture, by its header alone.
bool isPicture(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QImageReader reader(path);
    return reader.canRead();
}

QString defaultPicturePath()
{
    return QDir(backgroundsFolder()).filePath(QString::fromLatin1(KDBackgrounder::DefaultBackground));
}

// Moves a picked picture kept by older versions in the caches folder to the
// application-support folder, unless that folder has one already.
void migratePickedPicture()
{
    const QString oldPath = KDUtils::cacheFile(QString::fromLatin1(KDBackgrounder::PickedPictureFile));
    const QString newPath = KDUtils::applicationSupportFile(QString::fromLatin1(KDBackgrounder::PickedPictureFile));
    if (!QFileInfo::exists(oldPath) || QFileInfo::exists(newPath))
        return;
    foundation::PrivateFiles::makeFolder(QFileInfo(newPath).absolutePath());
    if (!QFile::rename(oldPath, newPath))
        qWarning() << "[KDBackgrounder] could not move the old picked background to" << newPath;
}

} // namespace

KDBackgrounder* KDBackgrounder::shared()
{
    // Lives for the whole process: widgets that show it take it as their child.
    static QPointer<KDBackgrounder> instance;
    if (!instance)
        instance = new KDBackgrounder;
    return instance;
}

KDBackgrounder::KDBackgrounder(QWidget* parent)
    : ui::ImageView(parent)
{
    setContentMode(ContentMode::AspectFill);
    setAttribute(Qt::WA_TransparentForMouseEvents);

    m_dimming = new QWidget(this);
    m_dimming->setObjectName(QStringLiteral("KDBackgrounderDimming"));
    m_dimming->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dimming->setAutoFillBackground(true);
    QPalette palette = m_dimming->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, qRound(255 * 0.25)));
    m_dimming->setPalette(palette);
    m_dimming->setGeometry(rect());

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                restoreAnimations();
        });
    }

    migratePickedPicture();
    followParent();
}

KDBackgrounder::~KDBackgrounder()
{
    stopRotating();
}

void KDBackgrounder::loadBackground()
{
    stopRotating();
    setImage(QImage());
    m_picturePath.clear();
    m_animated = false;

    // The file is chosen by its header; its pixels are decoded once the size
    // it is drawn at is known (at once while shown, else when first shown).
    const QString name = foundation::UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(BackgroundNameKey));
    if (!name.isEmpty()) {
        const QString path = name == QLatin1String(GalleryName)
                                 ? KDUtils::applicationSupportFile(QString::fromLatin1(PickedPictureFile))
                                 : QDir(backgroundsFolder()).filePath(name);
        if (isPicture(path)) {
            m_picturePath = path;
            m_animated = name.startsWith(QLatin1String(AnimatedPrefix));
        }
    }
    if (m_picturePath.isEmpty())
        m_picturePath = defaultPicturePath();

    if (m_animated)
        restoreAnimations();
    else
        placeInParent();
    if (isVisible() || !parentWidget())
        decodePicture();
}

void KDBackgrounder::decodePicture()
{
    if (showPicture(m_picturePath, drawnPixelSize()))
        return;
    // A header that promised a picture but pixels that cannot be read: Blue,
    // without a message.
    if (m_animated) {
        m_animated = false;
        stopRotating();
    }
    placeInParent();
    if (!showPicture(defaultPicturePath(), drawnPixelSize()))
        m_picturePath.clear();
}

void KDBackgrounder::setBackgroundName(const QString& name)
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(name, QString::fromLatin1(BackgroundNameKey));
    defaults.synchronize();
    loadBackground();
}

bool KDBackgrounder::setBackgroundImage(const QImage& image)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG") || png.isEmpty())
            return false;
    }

    // The new picture goes to a temporary file beside the old one and replaces
    // it only once it is completely written, so a failed write (a full disk,
    // an unwritable folder) keeps the previous background.
    const QString path = KDUtils::applicationSupportFile(QString::fromLatin1(PickedPictureFile));
    if (!foundation::PrivateFiles::makeFolder(QFileInfo(path).absolutePath())
        || !foundation::AtomicFile::write(path, png, "[KDBackgrounder]")) {
        KNAlertUtils::showError(foundation::localized("The picture could not be saved as background."));
        return false;
    }

    decodedcache::clear();
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(QString::fromLatin1(GalleryName), QString::fromLatin1(BackgroundNameKey));
    defaults.synchronize();
    loadBackground();
    return true;
}

void KDBackgrounder::restoreAnimations()
{
    if (!m_animated)
        return;
    placeSquare();
    startRotating();
}

int KDBackgrounder::squareSide() const
{
    // The diagonal plus 10 points of the window, or of the parent where that
    // is larger, so that the turning square always covers what shows it.
    const QSizeF screen = ui::Application::mainScreenSize();
    const QSizeF bounds = parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF();
    const qreal w = std::max(screen.width(), bounds.width());
    const qreal h = std::max(screen.height(), bounds.height());
    return int(std::trunc(std::sqrt(w * w + h * h))) + 10;
}

void KDBackgrounder::placeSquare()
{
    const int side = squareSide();
    const QSizeF bounds = parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF();
    setGeometry(QRectF((bounds.width() - side) * 0.5, (bounds.height() - side) * 0.5, side, side).toRect());
}

QSize KDBackgrounder::drawnPixelSize() const
{
    QSizeF drawn;
    if (m_animated) {
        const int side = squareSide();
        drawn = QSizeF(side, side);
    } else if (parentWidget() && !parentWidget()->size().isEmpty()) {
        drawn = parentWidget()->size();
    } else {
        drawn = ui::Application::mainScreenSize();
    }
    return (drawn * devicePixelRatioF()).toSize();
}

bool KDBackgrounder::showPicture(const QString& path, const QSize& drawn)
{
    QSize ownSize;
    const QImage picture = readImage(path, drawn, &ownSize);
    if (picture.isNull())
        return false;
    m_picturePath = path;
    m_pictureSize = ownSize;
    m_decodedFor = drawn;
    setImage(picture);
    return true;
}

void KDBackgrounder::decodeAgainIfGrown()
{
    if (m_picturePath.isEmpty() || image().isNull())
        return;
    // Decoded at its own size already: nothing sharper to read.
    if (image().size() == m_pictureSize)
        return;
    const QSize drawn = (QSizeF(size()) * devicePixelRatioF()).toSize();
    if (drawn.width() <= m_decodedFor.width() && drawn.height() <= m_decodedFor.height())
        return;
    if (!showPicture(m_picturePath, drawn))
        qWarning() << "[KDBackgrounder] could not read the background again at" << drawn;
}

void KDBackgrounder::startRotating()
{
    stopRotating();
    // The turn's description; its time is moved by the frame timer.
    auto* rotation = new QVariantAnimation(this);
    rotation->setStartValue(0.0);
    rotation->setEndValue(2.0 * std::numbers::pi_v<float>);
    rotation->setDuration(ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad ? 480 * 1000 : 240 * 1000);
    rotation->setLoopCount(-1);
    connect(rotation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        // Only what the parent shows of the square changes on screen.
        QRect shown = rect();
        if (QWidget* parent = parentWidget())
            shown &= QRect(mapFromParent(QPoint(0, 0)), parent->size());
        update(shown);
    });
    m_rotation = rotation;
    m_turnClock.start();
    if (!m_frameTimer) {
        m_frameTimer = new QTimer(this);
        m_frameTimer->setInterval(1000 / FramesPerSecond);
        m_frameTimer->setTimerType(Qt::CoarseTimer);
        connect(m_frameTimer, &QTimer::timeout, this, &KDBackgrounder::nextFrame);
    }
    updateTurning();
}

void KDBackgrounder::stopRotating()
{
    if (m_frameTimer)
        m_frameTimer->stop();
    if (m_rotation) {
        m_rotation->stop();
        delete m_rotation.data();
    }
    m_angle = 0;
    update();
}

bool KDBackgrounder::shouldTurn() const
{
    if (!m_rotation || !isVisible())
        return false;
    const QWidget* top = window();
    return top && top->isVisible() && !(top->windowState() & Qt::WindowMinimized);
}

void KDBackgrounder::updateTurning()
{
    if (!m_frameTimer)
        return;
    if (!shouldTurn()) {
        m_frameTimer->stop();
        return;
    }
    if (!m_frameTimer->isActive()) {
        m_frameTimer->start();
        nextFrame();
    }
}

void KDBackgrounder::nextFrame()
{
    if (!shouldTurn()) {
        m_frameTimer->stop();
        return;
    }
    m_rotation->setCurrentTime(int(m_turnClock.elapsed() % m_rotation->duration()));
}

bool KDBackgrounder::event(QEvent* event)
{
    const bool result = ui::ImageView::event(event);
    if (event->type() == QEvent::ParentChange) {
        followParent();
        // Handed back hidden (the main screen goes, as at quit): nothing to
        // place or decode until it is taken again.
        if (parentWidget() || isVisible())
            loadBackground();
        else
            stopRotating();
    }
    return result;
}

bool KDBackgrounder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedParent && event->type() == QEvent::Resize) {
        // The square follows the current window's size and stays centred.
        if (m_animated)
            placeSquare();
        else
            placeInParent();
    }
    if (watched == m_watchedWindow
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide
            || event->type() == QEvent::WindowStateChange)) {
        // After the window's own handling, so that its new state is read.
        QTimer::singleShot(0, this, &KDBackgrounder::updateTurning);
    }
    return ui::ImageView::eventFilter(watched, event);
}

void KDBackgrounder::paintEvent(QPaintEvent* event)
{
    if (m_angle == 0) {
        ui::ImageView::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.rotate(qRadiansToDegrees(m_angle));
    painter.translate(-centre);
    painter.drawImage(imageRect(), image());
}

void KDBackgrounder::resizeEvent(QResizeEvent* event)
{
    ui::ImageView::resizeEvent(event);
    m_dimming->setGeometry(rect());
    decodeAgainIfGrown();
}

void KDBackgrounder::showEvent(QShowEvent* event)
{
    ui::ImageView::showEvent(event);
    // The parent may have moved into another window since it was taken.
    followParent();
    if (image().isNull() && !m_picturePath.isEmpty())
        decodePicture();
    updateTurning();
}

void KDBackgrounder::hideEvent(QHideEvent* event)
{
    ui::ImageView::hideEvent(event);
    updateTurning();
}

void KDBackgrounder::followParent()
{
    QWidget* parent = parentWidget();
    QWidget* top = parent ? parent->window() : nullptr;
    QWidget* oldParent = m_watchedParent;
    QWidget* oldWindow = m_watchedWindow;
    m_watchedParent = parent;
    m_watchedWindow = top;
    // One widget may be both the parent and the window (a screen's view not
    // yet placed in the application window): Qt keeps one filter per widget,
    // so it is removed only from a widget that is neither any more.
    for (QWidget* old : {oldParent, oldWindow}) {
        if (old && old != parent && old != top)
            old->removeEventFilter(this);
    }
    for (QWidget* now : {parent, top}) {
        if (now && now != oldParent && now != oldWindow)
            now->installEventFilter(this);
    }
}

void KDBackgrounder::placeInParent()
{
    if (QWidget* parent = parentWidget())
        setGeometry(parent->rect());
}
