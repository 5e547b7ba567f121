/*
 * Draws a row of segments that carry pictures, on top of a base class that holds the segments and
 * the selection. setImages hands the base one empty title for each picture, so picture i and
 * segmentRect(i) belong together, and painting relies on that match. The pictures are recoloured
 * from their alpha at each paint, so a new tint or selection needs nothing but a repaint.
 */
#include "platform/ui/ImageSegmentedControl.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ui {

namespace {

// The image with every painted pixel in `colour`, its alpha kept.
QImage tinted(const QImage& image, const QColor& colour)
{
    // SourceIn multiplies the fill by the alpha already there, so the copy needs an alpha channel
    // whatever the source format. Painting on it detaches it from the caller's picture.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), colour);
    return out;
}

QSizeF pointSize(const QImage& image)
{
    const qreal dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    return QSizeF(image.width() / dpr, image.height() / dpr);
}

} // namespace

ImageSegmentedControl::ImageSegmentedControl(const QList<QImage>& images, QWidget* parent)
    : SegmentedControl(parent)
{
    setImages(images);
    resize(sizeHint());
}

void ImageSegmentedControl::setImages(const QList<QImage>& images)
{
    m_images = images;
    QStringList placeholders;
    for (qsizetype i = 0; i < images.size(); ++i)
        placeholders.append(QString());
    setItems(placeholders);
}

QSize ImageSegmentedControl::sizeHint() const
{
    qreal widest = 0;
    qreal tallest = 0;
    for (const QImage& image : m_images) {
        widest = std::max(widest, pointSize(image).width());
        tallest = std::max(tallest, pointSize(image).height());
    }
    // Each segment gets the widest picture plus 24 points, at least 44. Three pictures 30 wide and
    // 28 tall give 3 * 54 = 162 by 38; no pictures at all give one segment, 44 by 32.
    const qreal segment = std::max<qreal>(widest + 24, 44);
    return QSize(qRound(segment * std::max<qsizetype>(1, m_images.size())), std::max(32, qRound(tallest + 10)));
}

void ImageSegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        p.setOpacity(0.5);
    const QColor tint = tintColor();
    // Half a point inwards, so that the 1-point border, which is centred on its path, is not cut
    // off at the widget's edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(bounds, 4, 4);
    p.setPen(QPen(tint, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    for (int i = 0; i < int(m_images.size()); ++i) {
        const QRectF r = segmentRect(i);
        const bool selected = i == selectedSegmentIndex();
        if (selected) {
            p.save();
            // The clip keeps the fill of a first or last segment inside the rounded corners;
            // restore() lifts it again before the separators and pictures are drawn.
            p.setClipPath(outline);
            p.fillRect(r, tint);
            p.restore();
        }
        if (i > 0) {
            p.setPen(QPen(tint, 1));
            p.drawLine(QPointF(r.left(), bounds.top()), QPointF(r.left(), bounds.bottom()));
        }
        const QImage& image = m_images.at(i);
        if (image.isNull())
            continue;
        QSizeF size = pointSize(image);
        // Leaves 4 points free at the sides and 3 above and below. Pictures are only ever shrunk
        // to this room: 40 by 20 in a room of 36 by 26 becomes 36 by 18, while a smaller one keeps
        // its size.
        const QSizeF room(std::max<qreal>(0, r.width() - 8), std::max<qreal>(0, r.height() - 6));
        if (size.width() > room.width() || size.height() > room.height())
            size.scale(room, Qt::KeepAspectRatio);
        const QRectF target(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2, size.width(),
                            size.height());
        p.drawImage(target, tinted(image, selected ? QColor(Qt::white) : tint));
    }
    drawFocusRingIfShown(p);
}

} // namespace ui
