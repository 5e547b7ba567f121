#pragma once

// Shared pieces of the cell, empty-view and header tests: a private resource
// folder with two icon sets of different colours and the named pictures,
// layout attributes for one arrangement, waiting on the event loop, and
// rendering views to PNG files beside the test binary.

#include "browser/KDCollectionViewLayout.h"
#include "model/KDIconsManager.h"
#include "platform/foundation/Resources.h"
#include "platform/ui/Device.h"

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <memory>

namespace cellstest {

inline const QColor kQuilletColor(200, 40, 40);
inline const QColor kAquaColor(40, 40, 200);
inline const QColor kCoverColor(30, 160, 30);

// Runs the event loop until `done` holds or a generous limit has passed.
template <typename Pred>
bool waitUntil(Pred done)
{
    QDeadlineTimer deadline(15000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

inline bool writeSolidPng(const QString& path, const QColor& color, int side = 16)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    return image.save(path, "PNG");
}

// A cover picture: `color` inside a white frame (so that even a cover that
// fills its whole view draws more than one colour).
inline bool writeFramedPng(const QString& path, const QColor& color, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::white);
    for (int y = 3; y < side - 3; ++y) {
        for (int x = 3; x < side - 3; ++x)
            image.setPixelColor(x, y, color);
    }
    return image.save(path, "PNG");
}

// The colour at the centre of an image (invalid for a null image).
inline QColor centreColor(const QImage& image)
{
    if (image.isNull())
        return QColor();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Points the resources at a temporary folder holding the icon sets
// "Quillet" (red icons) and "Aqua" (blue icons) with file, warning, folder,
// server and mini icons, and the named progress and dots pictures (each
// progress picture its own grey level); the pad idiom picks "Quillet".
class TestResources {
public:
    TestResources()
    {
        m_previous = foundation::Resources::resourcePath();
        const QString root = m_dir.path();
        for (const char* name : {"file.png", "warning.png", "folder.png", "server.png", "mini.png"}) {
            writeSolidPng(root + QStringLiteral("/res/icons/Quillet/") + QLatin1String(name), kQuilletColor);
            writeSolidPng(root + QStringLiteral("/res/icons/Aqua/") + QLatin1String(name), kAquaColor);
        }
        for (int p : {0, 25, 50, 75, 100})
            writeSolidPng(root + QStringLiteral("/res/named/vpProgress%1.png").arg(p), progressColor(p));
        writeSolidPng(root + QStringLiteral("/res/named/General/Dots.png"), Qt::white, 30);
        // The "can't play here" sign is the project's own drawing.
        QDir().mkpath(root + QStringLiteral("/res/symbols"));
        QFile::copy(m_previous + QStringLiteral("/res/symbols/nosign.svg"), root + QStringLiteral("/res/symbols/nosign.svg"));
        foundation::Resources::setResourcePath(root);
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        KDIconsManager::resetShared();
    }
    ~TestResources()
    {
        foundation::Resources::setResourcePath(m_previous);
        KDIconsManager::resetShared();
    }
    QString path() const { return m_dir.path(); }

    static QColor progressColor(int progress) { return QColor(progress, progress, progress); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

inline std::shared_ptr<KDCollectionViewLayoutAttributes> attributes(const QSizeF& size, int viewMode,
                                                                    bool minimized = false)
{
    auto a = KDCollectionViewLayoutAttributes::forCell(ui::IndexPath{0, 0});
    a->frame = QRectF(QPointF(0, 0), size);
    a->viewMode = viewMode;
    a->minimized = minimized;
    return a;
}

inline std::shared_ptr<KDCollectionViewLayoutAttributes> headerAttributes(const QSizeF& size, int viewMode)
{
    auto a = KDCollectionViewLayoutAttributes::forSupplementaryView(
        QString::fromLatin1(ui::kElementKindSectionHeader), ui::IndexPath{0, 0});
    a->frame = QRectF(QPointF(0, 0), size);
    a->viewMode = viewMode;
    return a;
}

// Renders `view` over a dark backdrop (the lists' views draw white text
// with shadows) into <test binary folder>/screenshots/<name>.png and returns
// the image read back from the file.
inline QImage renderToScreenshot(QWidget* view, const QString& name)
{
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, QColor(48, 52, 60));
    backdrop.setPalette(palette);
    QWidget* previousParent = view->parentWidget();
    const QRect previousGeometry = view->geometry();
    backdrop.resize(view->size());
    view->setParent(&backdrop);
    view->move(0, 0);
    view->show();
    backdrop.show();
    QCoreApplication::processEvents();
    const QImage image = backdrop.grab().toImage();
    view->setParent(previousParent);
    view->setGeometry(previousGeometry);

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    image.save(path, "PNG");
    return QImage(path);
}

// Whether an image has more than one colour (something was drawn).
inline bool hasContent(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

} // namespace cellstest
