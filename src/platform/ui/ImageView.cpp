#include "platform/ui/ImageView.h"

#include <QList>
#include <QPainter>

#include <cmath>

namespace ui {

namespace {

// A drawing kept by ImageView::keptDrawing, with the picture it was drawn
// from: a shallow copy, which costs nothing while someone else holds the
// picture too.
struct KeptCopy {
    QImage source;
    QSize size;
    qreal dpr = 0;
    QRectF target;
    int kind = 0;
    QImage image;
};

QList<KeptCopy>& keptCopies() // main thread only, the latest first
{
    static QList<KeptCopy> copies;
    return copies;
}

// Drops the drawings of pictures that only the kept list still holds: no view
// shows them any more, and no view can ask for them again.
void dropCopiesOfReleasedPictures()
{
    keptCopies().removeIf([](const KeptCopy& c) { return c.source.isDetached(); });
}

// Whether `image` drawn into `target` (points) at `dpr` lands pixel for pixel
// on the device's pixels: nothing to scale, so drawing it is a plain copy
// already, as quick as drawing a kept one.
bool landsPixelForPixel(const QImage& image, const QRectF& target, qreal dpr)
{
    constexpr qreal kTolerance = 1e-3;
    const auto whole = [](qreal v) { return std::abs(v - std::round(v)) < kTolerance; };
    return whole(target.x() * dpr) && whole(target.y() * dpr)
        && std::abs(target.width() * dpr - image.width()) < kTolerance
        && std::abs(target.height() * dpr - image.height()) < kTolerance;
}

} // namespace

ImageView::ImageView(QWidget* parent)
    : QWidget(parent)
{
}

ImageView::ImageView(const QImage& image, QWidget* parent)
    : QWidget(parent)
{
    setImage(image);
    resize(sizeHint());
}

ImageView::~ImageView()
{
    if (m_keepsScaledCopy) {
        m_image = QImage();
        dropCopiesOfReleasedPictures();
    }
}

void ImageView::setImage(const QImage& image)
{
    m_image = image;
    // The picture shown before may now be held by the kept drawings alone.
    if (m_keepsScaledCopy)
        dropCopiesOfReleasedPictures();
    updateGeometry();
    update();
}

void ImageView::setContentMode(ContentMode mode)
{
    m_contentMode = mode;
    update();
}

void ImageView::setClipsToBounds(bool clips)
{
    m_clipsToBounds = clips;
    update();
}

void ImageView::setUsesTrilinearFilter(bool trilinear)
{
    m_trilinear = trilinear;
    update();
}

void ImageView::setKeepsScaledCopy(bool keep)
{
    m_keepsScaledCopy = keep;
    update();
}

void ImageView::setOpaqueColor(const QColor& color)
{
    m_opaqueColor = color.isValid() && color.alpha() == 255 ? color : QColor();
    // Qt then leaves out whatever lies below the view, and its background.
    setAttribute(Qt::WA_OpaquePaintEvent, m_opaqueColor.isValid());
    update();
}

QSizeF ImageView::imageSize() const
{
    if (m_image.isNull())
        return {};
    const qreal dpr = m_image.devicePixelRatio() > 0 ? m_image.devicePixelRatio() : 1.0;
    return QSizeF(m_image.width() / dpr, m_image.height() / dpr);
}

QRectF ImageView::imageRect() const
{
    return imageRect(imageSize(), QRectF(rect()), m_contentMode);
}

QRectF ImageView::imageRect(const QSizeF& imageSize, const QRectF& bounds, ContentMode mode)
{
    if (imageSize.isEmpty() || bounds.isEmpty())
        return mode == ContentMode::ScaleToFill ? bounds : QRectF();
    QSizeF size;
    switch (mode) {
    case ContentMode::ScaleToFill:
        return bounds;
    case ContentMode::AspectFit:
        size = imageSize.scaled(bounds.size(), Qt::KeepAspectRatio);
        break;
    case ContentMode::AspectFill:
        size = imageSize.scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
        break;
    case ContentMode::Center:
        size = imageSize;
        break;
    }
    return QRectF(bounds.x() + (bounds.width() - size.width()) / 2, bounds.y() + (bounds.height() - size.height()) / 2,
                  size.width(), size.height());
}

QSizeF ImageView::sizeThatFits(const QSizeF&) const { return imageSize(); }

QSize ImageView::sizeHint() const
{
    const QSizeF s = imageSize();
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void ImageView::paintEvent(QPaintEvent*)
{
    const bool opaque = m_opaqueColor.isValid();
    const QRectF target = m_image.isNull() ? QRectF() : imageRect();
    if (target.isEmpty()) {
        if (opaque)
            QPainter(this).fillRect(rect(), m_opaqueColor);
        return;
    }
    QPainter p(this);
    if (m_keepsScaledCopy && !rect().isEmpty() && !landsPixelForPixel(m_image, target, devicePixelRatioF())) {
        // A copy without alpha covers the whole view: nothing to fill first.
        const QImage copy = scaledCopy(target);
        if (opaque && copy.hasAlphaChannel())
            p.fillRect(rect(), m_opaqueColor);
        p.drawImage(QPointF(0, 0), copy);
        return;
    }
    if (opaque)
        p.fillRect(rect(), m_opaqueColor);
    drawImage(p, target);
}

void ImageView::drawImage(QPainter& p, const QRectF& target) const
{
    // A widget never paints outside its own rectangle, so clipping to the
    // bounds is what happens either way; the flag is kept for layout code.
    p.setClipRect(rect());
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (target.size() * dpr).toSize();
    if (m_trilinear && pixels.width() > 0 && pixels.height() > 0
        && (pixels.width() < m_image.width() || pixels.height() < m_image.height())) {
        // Reduce in one smooth step instead of letting the painter sample.
        QImage scaled = m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(dpr);
        p.drawImage(target, scaled);
    } else {
        p.drawImage(target, m_image);
    }
}

QImage ImageView::scaledCopy(const QRectF& target) const
{
    return keptDrawing(m_image, size(), devicePixelRatioF(), target, m_trilinear ? 1 : 0,
                       [this, &target](QPainter& p) { drawImage(p, target); });
}

QImage ImageView::keptDrawing(const QImage& source, const QSize& size, qreal dpr, const QRectF& target, int kind,
                              const std::function<void(QPainter&)>& draw)
{
    QList<KeptCopy>& copies = keptCopies();
    constexpr qint64 kKeptBytes = 64LL * 1024 * 1024;
    dropCopiesOfReleasedPictures();
    for (qsizetype i = 0; i < copies.size(); ++i) {
        const KeptCopy& c = copies.at(i);
        if (c.source.cacheKey() == source.cacheKey() && c.size == size && c.dpr == dpr && c.target == target
            && c.kind == kind) {
            copies.move(i, 0);
            return copies.first().image;
        }
    }
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        draw(p);
    }
    bool opaque = true;
    for (int y = 0; y < image.height() && opaque; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                opaque = false;
                break;
            }
        }
    }
    if (opaque)
        image = image.convertToFormat(QImage::Format_RGB32);
    copies.prepend({source, size, dpr, target, kind, image});
    qint64 bytes = 0;
    for (qsizetype i = 0; i < copies.size(); ++i) {
        bytes += copies.at(i).image.sizeInBytes();
        if (i > 0 && bytes > kKeptBytes) {
            copies.resize(i);
            break;
        }
    }
    return image;
}

} // namespace ui
