#include "platform/vlc/VideoView.h"

#include "platform/vlc/VideoViewPrivate.h"

#include <QPainter>
#include <QPaintEvent>
#include <QRegion>
#include <cmath>

namespace vlc {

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
    if (!ok || !okDen || !(num > 0) || !(den > 0))
        return 0;
    const double value = num / den;
    return std::isfinite(value) ? value : 0;
}

VideoView::VideoView(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
}

VideoView::~VideoView() = default;

QImage VideoView::currentFrame() const
{
    return d->frame;
}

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
        const double scale = std::min(view->width() / display.width(), view->height() / display.height());
        target = display * scale;
    } else {
        const double ratio = view->devicePixelRatioF() > 0 ? view->devicePixelRatioF() : 1.0;
        target = display * (scaleFactor / ratio);
    }
    return QRectF((view->width() - target.width()) / 2.0, (view->height() - target.height()) / 2.0, target.width(),
                  target.height());
}

void VideoView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF rect = d->pictureRect(this);
    if (rect.isEmpty()) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    // Black around the picture only: the pixels it covers whole are drawn
    // once, by the picture (opaque); those it covers in part get black below.
    const QRect covered(QPoint(int(std::ceil(rect.left())), int(std::ceil(rect.top()))),
                        QPoint(int(std::floor(rect.right())) - 1, int(std::floor(rect.bottom())) - 1));
    for (const QRect& part : event->region() - QRegion(covered))
        painter.fillRect(part, Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, d->frame);
}

} // namespace vlc
