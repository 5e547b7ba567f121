/*
 * Works out where the current frame belongs in the widget and paints it there, with black around
 * it. Each paint computes the target rectangle from the source size, the aspect settings and the
 * scale factor, then tries three ways in turn: converting straight into the device's pixels,
 * converting to an image of the shown size, and letting the painter scale an RGB image. The RGB
 * image is made on demand and dropped when a new frame is set.
 */
#include "platform/vlc/VideoView.h"

#include "platform/vlc/VideoViewPrivate.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>
#include <cmath>

namespace vlc {

// "16:9" gives about 1.78 and "1.85" gives 1.85, while "16:0", "16:" and "4:3:2" give 0, which
// displaySize() takes as no forced ratio.
double VideoView::Private::parseRatio(const QString& ratio)
{
    const QString text = ratio.trimmed();
    if (text.isEmpty())
        return 0;
    const int colon = text.indexOf(QLatin1Char(':'));
    bool ok = false;
    if (colon < 0) {
        const double value = text.toDouble(&ok);
        return ok && std::isfinite(value) && value > 0 ? value : 0;
    }
    bool okDen = false;
    const double num = text.left(colon).toDouble(&ok);
    const double den = text.mid(colon + 1).toDouble(&okDen);
    // Written as !(num > 0) so that a NaN, for which every comparison is false, is refused too.
    if (!ok || !okDen || !(num > 0) || !(den > 0))
        return 0;
    const double value = num / den;
    return std::isfinite(value) ? value : 0;
}

VideoView::VideoView(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>())
{
    // Qt does not clear the widget before painting it with this attribute, so paintEvent() must
    // cover every pixel of the exposed region itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
}

VideoView::~VideoView() = default;

QImage VideoView::currentFrame() const
{
    return d->frameImage();
}

VideoFrame VideoView::currentPicture() const
{
    return d->frame;
}

void VideoView::Private::setFrame(const VideoFrame& next)
{
    // Replacing the frame and dropping the image made from it release this view's hold on the old
    // memory; an image left here would also keep showing the old picture.
    frame = next;
    image = QImage();
}

const QImage& VideoView::Private::frameImage() const
{
    if (image.isNull() && !frame.isNull())
        image = frame.toImage();
    return image;
}

// The height is kept and only the width changes. A 720x576 source with sample aspect 16:15 shows
// as 768x576, and with "16:9" forced as 1024x576. The source size is used because the frame itself
// may be downscaled.
QSizeF VideoView::displaySize() const
{
    if (d->frame.isNull() || d->sourceSize.isEmpty())
        return QSizeF();
    const double width = d->sourceSize.width();
    const double height = d->sourceSize.height();
    const double forced = Private::parseRatio(d->aspectRatio);
    if (forced > 0)
        return QSizeF(height * forced, height);
    if (d->sarNum > 0 && d->sarDen > 0)
        return QSizeF(width * d->sarNum / d->sarDen, height);
    return QSizeF(width, height);
}

int VideoView::framesShown() const
{
    return d->framesShown;
}

void VideoView::setAspectRatio(const QString& ratio)
{
    d->aspectRatio = ratio;
    update();
}

void VideoView::setScaleFactor(float factor)
{
    // A NaN, infinite, zero or negative factor becomes 0, which means fit to the view.
    d->scaleFactor = std::isfinite(factor) && factor > 0 ? factor : 0;
    update();
}

QRectF VideoView::Private::pictureRect(const VideoView* view) const
{
    const QSizeF display = view->displaySize();
    if (frame.isNull() || display.isEmpty() || view->width() <= 0 || view->height() <= 0)
        return QRectF();
    QSizeF target;
    if (scaleFactor <= 0) {
        // The smaller ratio makes the whole picture fit: 1920x1080 in an 800x600 view becomes
        // 800x450, with 75 rows of black above and below.
        const double scale = std::min(view->width() / display.width(), view->height() / display.height());
        target = display * scale;
    } else {
        const double ratio = view->devicePixelRatioF() > 0 ? view->devicePixelRatioF() : 1.0;
        // The factor counts device pixels per video pixel while the view is measured in logical
        // ones: at factor 1 and a device ratio of 2, 1920 video pixels take 960 view units.
        target = display * (scaleFactor / ratio);
    }
    return QRectF((view->width() - target.width()) / 2.0, (view->height() - target.height()) / 2.0, target.width(),
                  target.height());
}

QRect VideoView::Private::pictureTarget(const VideoView* view) const
{
    const QRectF rect = pictureRect(view);
    if (rect.isEmpty())
        return QRect();
    // Edges are rounded, not the size, and QRect's corner is inclusive, hence the -1: edges at
    // 10.4 and 30.6 cover pixels 10 to 30, a width of 21.
    return QRect(QPoint(qRound(rect.left()), qRound(rect.top())),
                 QPoint(qRound(rect.right()) - 1, qRound(rect.bottom()) - 1));
}

bool VideoView::Private::paintDirectly(QPainter& painter, const QRect& target)
{
    if (frame.layout != VideoFrame::Layout::Yuv420 || painter.hasClipping())
        return false;
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    // The window's pixels (or those of an image the view is rendered into),
    // written as the painter would: one device pixel per view pixel, and
    // only inside the region the painter was given.
    auto* pixels = static_cast<QImage*>(device);
    const QImage::Format format = pixels->format();
    // These formats all take four bytes per pixel, which the address computed below relies on. An
    // image with another holder is refused because bits() would detach it and the picture would
    // land in a copy.
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied
         && format != QImage::Format_ARGB32)
        || !pixels->isDetached())
        return false;
    const QTransform transform = painter.deviceTransform();
    // Only a shift by whole pixels keeps view and device pixels one to one, so that the target can
    // be addressed directly in memory.
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx())
        || transform.dy() != std::floor(transform.dy()))
        return false;
    const QRect onDevice = target.translated(int(transform.dx()), int(transform.dy()));
    const QRegion allowed = engine->systemClip();
    // Writing to memory bypasses the painter's clip, so the whole target must lie inside the image
    // and the system clip. A partly exposed picture therefore takes another path.
    if (!pixels->rect().contains(onDevice) || allowed.isEmpty() || !(QRegion(onDevice) - allowed).isEmpty())
        return false;
    // The converter writes exactly only widths that are a multiple of
    // kExactWidth: at others it writes past the row's end, onto pixels that
    // are not the picture's. At the frame's own size, whose columns convert
    // alone, the few right of the last such width are drawn from an image.
    const int exact = onDevice.width() - onDevice.width() % FrameConverter::kExactWidth;
    // A frame 1918 wide shown at its own size splits into 1904 columns written directly and 14
    // drawn from an image. A scaled picture cannot be split this way, nor one narrower than 16
    // pixels.
    if (exact != onDevice.width() && (onDevice.size() != frame.size() || exact == 0))
        return false;
    uchar* origin = pixels->bits() + qsizetype(onDevice.y()) * pixels->bytesPerLine() + qsizetype(onDevice.x()) * 4;
    if (exact == onDevice.width())
        return converter.convert(frame, origin, pixels->bytesPerLine(), onDevice.size());
    // The image is moved in so that its memory can be written again for the next frame.
    rightColumns = converter.columnsToImage(frame, exact, frame.width - exact, std::move(rightColumns));
    if (rightColumns.isNull() || !converter.convertFirstColumns(frame, exact, origin, pixels->bytesPerLine()))
        return false;
    painter.drawImage(target.topLeft() + QPoint(exact, 0), rightColumns);
    return true;
}

void VideoView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect target = d->pictureTarget(this);
    if (target.isEmpty()) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    // Black around the picture only: the pixels it covers are drawn once, by the picture.
    for (const QRect& part : event->region() - QRegion(target))
        painter.fillRect(part, Qt::black);
    // When paintDirectly() returns false the picture still has to be drawn in full by one of the
    // ways below, whatever it has already written.
    if (!event->region().intersects(target) || d->paintDirectly(painter, target))
        return;
    // Converted at the size shown, then drawn as it is, where the painter
    // maps the view's pixels one to one onto the device's.
    const QTransform transform = painter.deviceTransform();
    // On a scaled device one view pixel is not one device pixel, so such a paint goes to the
    // smooth scaling at the end, as do RGB frames and failed conversions.
    if (d->frame.layout == VideoFrame::Layout::Yuv420 && transform.type() <= QTransform::TxTranslate) {
        d->scaled = d->converter.toImage(d->frame, target.size(), std::move(d->scaled));
        if (!d->scaled.isNull()) {
            painter.drawImage(target.topLeft(), d->scaled);
            return;
        }
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, d->frameImage());
}

} // namespace vlc
