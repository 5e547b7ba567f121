/*
 * Finds a symbol's SVG file by name and renders it into a new image at the screen's density.
 * image() relies on path() for the name checks, and each failure on the way gives a null image.
 * Nothing is cached, so every call reads and renders the file again.
 */
#include "platform/ui/Symbols.h"

#include "platform/foundation/Resources.h"
#include "platform/ui/Device.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace ui {

QString Symbols::path(const QString& name)
{
    // Symbol names are dotted words; anything that could leave the folder is refused.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.startsWith(QLatin1Char('.')))
        return {};
    const QString file = QDir(foundation::Resources::resourcePath())
                             .filePath(QStringLiteral("res/symbols/") + name + QStringLiteral(".svg"));
    return QFileInfo(file).isFile() ? file : QString();
}

QImage Symbols::image(const QString& name, const QColor& tint, qreal pointSize)
{
    const QString file = path(name);
    if (file.isNull() || pointSize <= 0)
        return {};
    QSvgRenderer renderer(file);
    if (!renderer.isValid())
        return {};
    // The view box gives the aspect; a drawing without a usable one falls back to its default
    // size.
    QSizeF drawing = renderer.viewBoxF().size();
    if (drawing.isEmpty())
        drawing = renderer.defaultSize();
    if (drawing.isEmpty())
        return {};
    const qreal scale = Device::scale() > 0 ? Device::scale() : 1.0;
    // A 24 x 12 drawing at 22 points becomes 44 x 22 points, which is 88 x 44 pixels at scale 2.
    const QSizeF points(pointSize * drawing.width() / drawing.height(), pointSize);
    const QSize pixels(qMax(1, int(std::lround(points.width() * scale))), qMax(1, int(std::lround(points.height() * scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        if (tint.isValid()) {
            // SourceIn keeps the alpha already painted and replaces only the colour.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), tint);
        }
    }
    // Set after painting, because the painter above works in pixels.
    image.setDevicePixelRatio(scale);
    return image;
}

} // namespace ui
