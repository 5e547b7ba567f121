#include "app/KDBackgrounder.h"

#include "model/KDUtils.h"
#include "model/KNAlertUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace {

QString backgroundsFolder()
{
    return QDir(foundation::Resources::resourcePath()).filePath(QStringLiteral("res/backgrounds"));
}

QImage readImage(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QImage();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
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
    m_animated = false;

    const QString name = foundation::UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(BackgroundNameKey));
    if (!name.isEmpty()) {
        const QString path = name == QLatin1String(GalleryName)
                                 ? KDUtils::applicationSupportFile(QString::fromLatin1(PickedPictureFile))
                                 : QDir(backgroundsFolder()).filePath(name);
        const QImage picture = readImage(path);
        if (!picture.isNull()) {
            setImage(picture);
            m_animated = name.startsWith(QLatin1String(AnimatedPrefix));
        }
    }
    if (image().isNull())
        setImage(readImage(QDir(backgroundsFolder()).filePath(QString::fromLatin1(DefaultBackground))));

    if (m_animated)
        restoreAnimations();
    else
        placeInParent();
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
    foundation::PrivateFiles::makeFolder(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    bool saved = file.open(QIODevice::WriteOnly) && foundation::PrivateFiles::restrict(file);
    if (saved)
        saved = file.write(png) == png.size();
    if (saved)
        saved = file.commit();
    if (!saved) {
        qWarning() << "[KDBackgrounder] could not save the picked background to" << path << ":" << file.errorString();
        file.cancelWriting();
        KNAlertUtils::showError(foundation::localized("The picture could not be saved as background."));
        return false;
    }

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
    const QSizeF screen = ui::Application::mainScreenSize();
    const qreal w = screen.width();
    const qreal h = screen.height();
    const int side = int(std::trunc(std::sqrt(w * w + h * h))) + 10;
    const QSizeF bounds = parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF();
    setGeometry(QRectF((bounds.width() - side) * 0.5, (bounds.height() - side) * 0.5, side, side).toRect());
    startRotating();
}

void KDBackgrounder::startRotating()
{
    stopRotating();
    auto* rotation = new QVariantAnimation(this);
    rotation->setStartValue(0.0);
    rotation->setEndValue(2.0 * std::numbers::pi_v<float>);
    rotation->setDuration(ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad ? 480 * 1000 : 240 * 1000);
    rotation->setLoopCount(-1);
    connect(rotation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
    m_rotation = rotation;
    rotation->start();
}

void KDBackgrounder::stopRotating()
{
    if (m_rotation) {
        m_rotation->stop();
        delete m_rotation.data();
    }
    m_angle = 0;
    update();
}

bool KDBackgrounder::event(QEvent* event)
{
    const bool result = ui::ImageView::event(event);
    if (event->type() == QEvent::ParentChange) {
        followParent();
        loadBackground();
    }
    return result;
}

bool KDBackgrounder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedParent && event->type() == QEvent::Resize) {
        if (m_animated) {
            // Fixed size, flexible margins: stays centred.
            const QSizeF bounds = parentWidget()->size();
            setGeometry(QRectF((bounds.width() - width()) * 0.5, (bounds.height() - height()) * 0.5, width(),
                               height())
                            .toRect());
        } else {
            placeInParent();
        }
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
}

void KDBackgrounder::followParent()
{
    if (m_watchedParent == parentWidget())
        return;
    if (m_watchedParent)
        m_watchedParent->removeEventFilter(this);
    m_watchedParent = parentWidget();
    if (m_watchedParent)
        m_watchedParent->installEventFilter(this);
}

void KDBackgrounder::placeInParent()
{
    if (QWidget* parent = parentWidget())
        setGeometry(parent->rect());
}
