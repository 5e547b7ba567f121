#pragma once

#include "platform/foundation/Dispatch.h"
#include "viewer/ZGPhoto.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

class ZGPhotoBrowser;
class QLabel;
class QTimer;
namespace ui {
class ProgressRing;
}

// One page of the picture browser: one picture fitted to the page, a progress
// ring while it loads, the failure image when it could not. The picture's
// size for zooming is its whole size from the header (1 point a pixel); what
// is drawn is the picture decoded at the page's size, and once zoomed past
// that, the visible part decoded again at the page's resolution.
//
// Input: a click toggles the browser's bars 0.2 s later (a double click
// cancels that); a double click zooms to the middle of the zoom range around
// the pointer, or back to fit; the wheel and a touchpad pinch zoom about the
// pointer; dragging pans a zoomed picture, and otherwise drags the browser's
// pages (a downward drag closes the browser).
class ZGZoomingScrollView : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype kNotFound = -1;

    explicit ZGZoomingScrollView(ZGPhotoBrowser* browser, QWidget* parent = nullptr);
    ~ZGZoomingScrollView() override;

    void prepareForReuse();
    ZGPhotoPtr photo() const { return m_photo; }
    void setPhoto(const ZGPhotoPtr& photo);
    qsizetype index() const { return m_index; }
    void setIndex(qsizetype index) { m_index = index; }

    void displayImage();
    void displayImageFailure();
    void hideImageFailure();
    void showLoadingIndicator();
    void hideLoadingIndicator();
    void setMaxMinZoomScalesForCurrentBounds();
    qreal initialZoomScaleWithMinScale() const;

    qreal zoomScale() const { return m_zoom; }
    qreal minimumZoomScale() const { return m_minZoom; }
    qreal maximumZoomScale() const { return m_maxZoom; }
    QPointF contentOffset() const { return m_offset; }
    // Zooms keeping the picture point under `anchor` (page coordinates) there.
    void setZoomScale(qreal zoom, const QPointF& anchor);
    // Zooms so that `rect` (picture coordinates) fills the page, centred.
    void zoomToRect(const QRectF& rect);
    // Where the picture is drawn, in page coordinates.
    QRectF imageFrame() const;
    // The picture point under `point` (page coordinates).
    QPointF picturePoint(const QPointF& point) const;

    void handleSingleTap(const QPointF& picturePoint);
    void handleDoubleTap(const QPointF& picturePoint);

    ui::ProgressRing* loadingIndicator() const { return m_loadingIndicator; }
    bool isShowingFailure() const;
    QLabel* failureView() const { return m_loadingError; }
    // The part decoded for the zoomed view, in picture coordinates (empty when none).
    QRect regionShown() const { return m_regionImage.isNull() ? QRect() : m_region; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layoutSubviews();
    void clampOffset();
    void zoomChanged();
    void requestRegion();
    QSizeF contentSize() const;
    void setProgressFromNotification(double progress);

    QPointer<ZGPhotoBrowser> m_browser;
    ZGPhotoPtr m_photo;
    qsizetype m_index = kNotFound;
    QImage m_image;     // the picture at the page's size
    QSizeF m_imageSize; // the whole picture, points
    QImage m_regionImage;
    QRect m_region;
    std::shared_ptr<imageloader::LoadOperation> m_regionOperation;
    QTimer* m_regionTimer = nullptr;
    ui::ProgressRing* m_loadingIndicator = nullptr;
    QLabel* m_loadingError = nullptr;
    qreal m_zoom = 1;
    qreal m_minZoom = 1;
    qreal m_maxZoom = 1;
    QPointF m_offset;
    bool m_scrollEnabled = false;
    // Mouse tracking.
    QPointF m_pressPos;
    QPointF m_lastPos;
    bool m_pressed = false;
    bool m_moved = false;
    bool m_panning = false;
    std::optional<foundation::Dispatch::DelayedCall> m_singleTap;
};
