/*
 * Shows one picture fitted to the page and turns mouse, wheel and pinch input into zooming,
 * panning, page drags or taps. Setting a photo clears the old picture and takes the new one from
 * the browser, or shows the ring until displayImage is called again. Placement rests on
 * m_imageSize, m_zoom and m_offset, the offset being in page points of the scaled picture;
 * imageFrame turns them into the rectangle that painting and picturePoint share. A zoom drops the
 * sharp part and restarts a timer, which ends in requestRegion.
 */
#include "viewer/ZGZoomingScrollView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/imageloader/ImageLoader.h"
#include "platform/ui/Device.h"
#include "platform/ui/ProgressRing.h"
#include "platform/ui/Symbols.h"
#include "viewer/ZGPhotoBrowser.h"

#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The distance is across plus down, so a move of 3 and 2 points is still a click, while 3 and 3
// starts a drag.
constexpr qreal kTapSlop = 6;

} // namespace

ZGZoomingScrollView::ZGZoomingScrollView(ZGPhotoBrowser* browser, QWidget* parent)
    : QWidget(parent)
    , m_browser(browser)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    m_loadingIndicator = new ui::ProgressRing(this);
    m_loadingIndicator->setGeometry(140, 30, 40, 40);
    m_loadingIndicator->setThicknessRatio(0.1);
    m_loadingIndicator->hide();
    m_regionTimer = new QTimer(this);
    m_regionTimer->setSingleShot(true);
    // Each zoom or pan step restarts these 120 ms, so a part is decoded after the movement rests
    // and not once per step.
    m_regionTimer->setInterval(120);
    connect(m_regionTimer, &QTimer::timeout, this, &ZGZoomingScrollView::requestRegion);
    // The handler compares the sender with m_photo, so progress of a photo on another page leaves
    // this ring alone. It captures a bare this, which is why the destructor has to remove the
    // observer.
    foundation::NotificationCenter::defaultCenter().addObserver(
        ZGPhoto::kProgressNotification, nullptr,
        [this](const foundation::Notification& n) {
            if (m_photo && n.object == m_photo.get())
                setProgressFromNotification(n.userInfo.value(QStringLiteral("progress")).toDouble());
        },
        this);
}

ZGZoomingScrollView::~ZGZoomingScrollView()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_regionOperation)
        m_regionOperation->cancel();
    if (m_photo)
        m_photo->cancelAnyLoading();
}

void ZGZoomingScrollView::prepareForReuse()
{
    hideImageFailure();
    setPhoto(nullptr);
    m_index = kNotFound;
}

void ZGZoomingScrollView::setPhoto(const ZGPhotoPtr& photo)
{
    if (!photo && m_photo)
        m_photo->cancelAnyLoading();
    m_photo = photo;
    // displayImage returns early while m_image is set, so the old picture must be cleared before
    // it is called below.
    m_image = QImage();
    m_imageSize = {};
    m_regionImage = QImage();
    if (m_regionOperation) {
        m_regionOperation->cancel();
        m_regionOperation.reset();
    }
    if (!m_browser || !m_photo) {
        update();
        return;
    }
    const QImage image = m_browser->imageForPhoto(m_photo);
    if (!image.isNull())
        displayImage();
    else
        showLoadingIndicator();
    update();
}

void ZGZoomingScrollView::showLoadingIndicator()
{
    m_zoom = m_minZoom = m_maxZoom = 0;
    m_loadingIndicator->setProgress(0);
    m_loadingIndicator->show();
    hideImageFailure();
}

void ZGZoomingScrollView::hideLoadingIndicator()
{
    m_loadingIndicator->hide();
}

void ZGZoomingScrollView::setProgressFromNotification(double progress)
{
    m_loadingIndicator->setProgress(progress);
}

void ZGZoomingScrollView::displayImage()
{
    if (!m_photo || !m_image.isNull())
        return;
    m_zoom = m_minZoom = m_maxZoom = 1;
    m_offset = {};
    const QImage image = m_browser ? m_browser->imageForPhoto(m_photo) : QImage();
    // A null image counts as a failure here, so displayImage must be called once loading has
    // ended, not while it is still running.
    if (image.isNull()) {
        displayImageFailure();
        return;
    }
    hideLoadingIndicator();
    hideImageFailure();
    m_image = image;
    // Zoom is measured against the whole picture: one of 4000 by 3000 decoded to 1000 by 750 keeps
    // the size 4000 by 3000. Without a valid full size the decoded size is used.
    m_imageSize = m_photo->fullSize().isValid() ? QSizeF(m_photo->fullSize()) : QSizeF(image.size());
    setMaxMinZoomScalesForCurrentBounds();
    layoutSubviews();
    update();
}

void ZGZoomingScrollView::displayImageFailure()
{
    hideLoadingIndicator();
    m_image = QImage();
    m_imageSize = {};
    if (!m_loadingError) {
        m_loadingError = new QLabel(this);
        m_loadingError->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QImage symbol = ui::Symbols::image(QStringLiteral("xmark.circle.fill"), QColor(160, 160, 160), 48);
        m_loadingError->setPixmap(QPixmap::fromImage(symbol));
        m_loadingError->resize(symbol.isNull() ? QSize(48, 48) : (QSizeF(symbol.size()) / symbol.devicePixelRatio()).toSize());
    }
    m_loadingError->show();
    layoutSubviews();
    update();
}

void ZGZoomingScrollView::hideImageFailure()
{
    if (m_loadingError)
        m_loadingError->hide();
}

bool ZGZoomingScrollView::isShowingFailure() const
{
    return m_loadingError && !m_loadingError->isHidden();
}

void ZGZoomingScrollView::setMaxMinZoomScalesForCurrentBounds()
{
    m_maxZoom = m_minZoom = m_zoom = 1;
    if (m_image.isNull() || m_imageSize.isEmpty())
        return;
    m_offset = {};
    QSizeF area = size();
    const QMarginsF insets = ui::Device::safeAreaInsets();
    // The picture is centred on the whole page, so twice the larger inset is taken off to keep it
    // clear of both ends: insets of 40 and 20 on a page 800 high leave 720.
    if (insets.bottom() > 0) {
        if (area.height() > area.width())
            area.rheight() -= 2 * std::max(insets.top(), insets.bottom());
        else
            area.rwidth() -= 2 * std::max(insets.left(), insets.right());
    }
    const qreal fit = std::min(area.width() / m_imageSize.width(), area.height() / m_imageSize.height());
    m_maxZoom = ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad ? 4 : 3;
    m_minZoom = fit;
    // initialZoomScaleWithMinScale reads m_minZoom and m_maxZoom, so both are set first, and
    // m_minZoom must still hold the plain fit.
    m_zoom = initialZoomScaleWithMinScale();
    if (m_zoom != fit)
        m_offset = QPointF((m_imageSize.width() * m_zoom - area.width()) / 2,
                           (m_imageSize.height() * m_zoom - area.height()) / 2);
    // A picture smaller than the page starts enlarged but may be shrunk to its own size: 500 by
    // 300 on 1000 by 600 has a fit of 2 and a minimum of 1.
    m_minZoom = std::min(fit, 1.0);
    m_scrollEnabled = false;
    clampOffset();
    layoutSubviews();
    update();
}

qreal ZGZoomingScrollView::initialZoomScaleWithMinScale() const
{
    qreal zoom = m_minZoom;
    if (m_browser && m_browser->zoomPhotosToFill() && !m_imageSize.isEmpty() && height() > 0) {
        const qreal pageRatio = qreal(width()) / height();
        const qreal imageRatio = m_imageSize.width() / m_imageSize.height();
        // Near shapes fill the page at the cost of a cut edge. A picture of 3000 by 2000 (1.5) on
        // 1000 by 600 (1.667) differs by 0.167, so the zoom is 0.333 rather than the fit of 0.3.
        if (std::abs(pageRatio - imageRatio) < 0.17)
            zoom = std::clamp(std::max(width() / m_imageSize.width(), height() / m_imageSize.height()), m_minZoom,
                              m_maxZoom);
    }
    return zoom;
}

QSizeF ZGZoomingScrollView::contentSize() const
{
    return m_imageSize * m_zoom;
}

QRectF ZGZoomingScrollView::imageFrame() const
{
    const QSizeF content = contentSize();
    QPointF origin = -m_offset;
    if (content.width() < width())
        origin.setX(std::floor((width() - content.width()) / 2));
    if (content.height() < height())
        origin.setY(std::floor((height() - content.height()) / 2));
    return {origin, content};
}

QPointF ZGZoomingScrollView::picturePoint(const QPointF& point) const
{
    if (m_zoom <= 0)
        return {};
    return (point - imageFrame().topLeft()) / m_zoom;
}

void ZGZoomingScrollView::clampOffset()
{
    const QSizeF content = contentSize();
    m_offset.setX(std::clamp(m_offset.x(), 0.0, std::max(0.0, content.width() - width())));
    m_offset.setY(std::clamp(m_offset.y(), 0.0, std::max(0.0, content.height() - height())));
}

void ZGZoomingScrollView::setZoomScale(qreal zoom, const QPointF& anchor)
{
    if (m_image.isNull())
        return;
    zoom = std::clamp(zoom, m_minZoom, m_maxZoom);
    // The picture point must be read before m_zoom changes. With zoom 1, offset 200 and anchor 300
    // it is 500; at zoom 2 the offset becomes 700, and 500 * 2 - 700 is 300 again. Near an edge
    // clampOffset can shift it.
    const QPointF picture = picturePoint(anchor);
    m_zoom = zoom;
    m_offset = picture * zoom - anchor;
    clampOffset();
    zoomChanged();
}

void ZGZoomingScrollView::zoomToRect(const QRectF& rect)
{
    if (m_image.isNull() || rect.isEmpty())
        return;
    m_zoom = std::clamp(std::min(width() / rect.width(), height() / rect.height()), m_minZoom, m_maxZoom);
    m_offset = rect.center() * m_zoom - QPointF(width() / 2.0, height() / 2.0);
    clampOffset();
    zoomChanged();
}

void ZGZoomingScrollView::zoomChanged()
{
    m_scrollEnabled = true;
    // The sharp part was decoded for the old zoom. A load still running is cancelled too, or it
    // could bring that part back.
    m_regionImage = QImage();
    if (m_regionOperation) {
        m_regionOperation->cancel();
        m_regionOperation.reset();
    }
    m_regionTimer->start();
    update();
}

// Once the picture shows larger than it was decoded, the visible part is
// decoded again at the page's resolution.
void ZGZoomingScrollView::requestRegion()
{
    if (!m_photo || m_image.isNull() || m_imageSize.isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    // Enlargement of up to 5% is let pass. A picture 4000 wide at zoom 0.25 on a ratio 2 screen
    // covers 2000 pixels; decoded 1000 wide it exceeds the limit of 1050, so the part is loaded.
    if (m_imageSize.width() * m_zoom * dpr <= m_image.width() * 1.05)
        return;
    const QRectF frame = imageFrame();
    const QRectF visible = QRectF(rect()).intersected(frame);
    const QRect region = QRectF((visible.topLeft() - frame.topLeft()) / m_zoom, visible.size() / m_zoom)
                             .toAlignedRect()
                             .intersected(QRect(QPoint(0, 0), m_imageSize.toSize()));
    if (region.isEmpty())
        return;
    QPointer<ZGZoomingScrollView> guard(this);
    const ZGPhotoPtr photo = m_photo;
    m_regionOperation = m_photo->loadRegion(region, (QSizeF(size()) * dpr).toSize(), [guard, photo, region](const QImage& image) {
        // The load may end after the page is gone or shows another photo; such a result is
        // dropped.
        if (!guard || guard->m_photo != photo || image.isNull())
            return;
        guard->m_regionImage = image;
        guard->m_region = region;
        guard->m_regionOperation.reset();
        guard->update();
    });
}

void ZGZoomingScrollView::resizeEvent(QResizeEvent*)
{
    // A resize keeps the zoom and its limits; fitting to the new size takes a call to
    // setMaxMinZoomScalesForCurrentBounds.
    layoutSubviews();
}

void ZGZoomingScrollView::layoutSubviews()
{
    const QSize ring = m_loadingIndicator->size();
    m_loadingIndicator->move((width() - ring.width()) / 2, (height() - ring.height()) / 2);
    if (m_loadingError) {
        const QSize s = m_loadingError->size();
        m_loadingError->move((width() - s.width()) / 2, (height() - s.height()) / 2);
    }
    clampOffset();
}

void ZGZoomingScrollView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame = imageFrame();
    p.drawImage(frame, m_image);
    if (!m_regionImage.isNull()) {
        // The sharp part goes over the coarse picture, which still shows around it during a pan. A
        // region at (400, 200) with zoom 2 and the frame at (-700, -300) lands at (100, 100).
        const QRectF target(frame.topLeft() + QPointF(m_region.topLeft()) * m_zoom, QSizeF(m_region.size()) * m_zoom);
        p.drawImage(target, m_regionImage);
    }
}

void ZGZoomingScrollView::handleSingleTap(const QPointF&)
{
    QPointer<ZGPhotoBrowser> browser = m_browser;
    m_singleTap = foundation::Dispatch::mainAfter(200, [browser] {
        if (browser)
            browser->toggleControls();
    });
}

void ZGZoomingScrollView::handleDoubleTap(const QPointF& point)
{
    if (m_singleTap) {
        m_singleTap->cancel();
        m_singleTap.reset();
    }
    if (m_image.isNull())
        return;
    const qreal initial = initialZoomScaleWithMinScale();
    // Any zoom other than the minimum or the starting one goes back to the minimum; from those two
    // it zooms in.
    if (m_zoom != m_minZoom && m_zoom != initial) {
        m_zoom = m_minZoom;
        m_offset = {};
        clampOffset();
        zoomChanged();
    } else {
        const qreal s = (m_maxZoom + m_minZoom) / 2;
        const QSizeF rectSize(width() / s, height() / s);
        zoomToRect(QRectF(point - QPointF(rectSize.width() / 2, rectSize.height() / 2), rectSize));
    }
    if (m_browser)
        m_browser->hideControlsAfterDelay();
}

void ZGZoomingScrollView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_moved = false;
    m_pressPos = m_lastPos = event->position();
    const QSizeF content = contentSize();
    // Decided once at the press and kept for the whole drag. Half a point of tolerance stops
    // rounding in the fit from turning a page drag into a pan.
    m_panning = !m_image.isNull() && (content.width() > width() + 0.5 || content.height() > height() + 0.5);
}

void ZGZoomingScrollView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    const QPointF pos = event->position();
    if (!m_moved && (pos - m_pressPos).manhattanLength() < kTapSlop)
        return;
    if (!m_moved) {
        m_moved = true;
        if (m_browser) {
            m_browser->cancelControlHiding();
            if (!m_panning)
                m_browser->pageDragBegan();
        }
    }
    if (m_panning) {
        // The offset moves against the pointer, by the step since the last event, while the page
        // drag below gets the whole distance from the press.
        m_offset -= pos - m_lastPos;
        clampOffset();
        m_regionTimer->start();
        update();
    } else if (m_browser) {
        m_browser->pageDragMoved(pos - m_pressPos);
    }
    m_lastPos = pos;
}

void ZGZoomingScrollView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (!m_moved) {
        handleSingleTap(picturePoint(event->position()));
        return;
    }
    if (m_browser) {
        if (m_panning)
            m_browser->hideControlsAfterDelay();
        else
            m_browser->pageDragEnded(event->position() - m_pressPos);
    }
}

void ZGZoomingScrollView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt sends a release after this event; clearing m_pressed makes mouseReleaseEvent ignore it,
    // so it does not count as a tap.
    m_pressed = false;
    handleDoubleTap(picturePoint(event->position()));
}

void ZGZoomingScrollView::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    if (dy == 0 || m_image.isNull()) {
        event->ignore();
        return;
    }
    if (m_browser)
        m_browser->cancelControlHiding();
    // One usual wheel notch is 120, a factor of about 1.2, and a notch back divides by the same
    // amount.
    setZoomScale(m_zoom * std::pow(1.0015, dy), event->position());
    event->accept();
}

bool ZGZoomingScrollView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            if (m_browser)
                m_browser->cancelControlHiding();
            setZoomScale(m_zoom * (1 + gesture->value()), mapFromGlobal(gesture->globalPosition()));
            return true;
        }
    }
    return QWidget::event(event);
}
