#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>

class QPainter;

namespace ui {

// Shows one image in its bounds by a content mode. Sizes are in points: an
// image of device pixel ratio 2 is half its pixel size.
class ImageView : public QWidget {
    Q_OBJECT
public:
    enum class ContentMode { ScaleToFill, AspectFit, AspectFill, Center };

    explicit ImageView(QWidget* parent = nullptr);
    explicit ImageView(const QImage& image, QWidget* parent = nullptr);
    ~ImageView() override;

    QImage image() const { return m_image; }
    void setImage(const QImage& image);

    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);

    // Off by default: an aspect-fill or centred image may draw outside the bounds
    // (as far as the parent shows the widget, which in Qt is its own rectangle).
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);

    // Smooth (trilinear-like) scaling when drawing reduced images.
    bool usesTrilinearFilter() const { return m_trilinear; }
    void setUsesTrilinearFilter(bool trilinear);

    // Off by default. On: the picture is drawn from a copy already scaled to
    // the view, made once and kept while the picture, the content mode and
    // the view's size stay; views showing the same picture at the same size
    // share it (the latest copies, up to 64 MiB, are kept for the process,
    // each only while something besides them holds its picture). For large
    // pictures that are drawn scaled again and again, or by many new views
    // at once. A picture whose pixels land one for one on the view's (drawn
    // unscaled, on whole pixels) is drawn as it is: no copy is made.
    bool keepsScaledCopy() const { return m_keepsScaledCopy; }
    void setKeepsScaledCopy(bool keep);

    // Invalid by default. An opaque colour makes the view opaque: it paints
    // every pixel of its bounds, the colour wherever the picture leaves
    // uncovered or shows through, and nothing below it is drawn. Over a
    // plain background of the same colour, or as a view's own filled
    // background, it looks the same as a view that is not opaque.
    QColor opaqueColor() const { return m_opaqueColor; }
    void setOpaqueColor(const QColor& color);

    // The image's size in points (empty without an image).
    QSizeF imageSize() const;
    // Where the image is drawn within the bounds.
    QRectF imageRect() const;
    static QRectF imageRect(const QSizeF& imageSize, const QRectF& bounds, ContentMode mode);

    // What `draw` paints of `image` into a canvas of `size` points at `dpr`,
    // over nothing, made once and kept for the process while the same picture,
    // size, scale, target and `kind` (the caller's way of drawing) come back;
    // the latest copies, up to 64 MiB, are kept, each only while something
    // besides them holds its picture (a view, a cache of its owner): the
    // drawings of a released picture go at the next call or view change. A
    // canvas that came out opaque is kept without alpha, so that drawing it
    // is a plain copy. Main thread.
    static QImage keptDrawing(const QImage& image, const QSize& size, qreal dpr, const QRectF& target, int kind,
                              const std::function<void(QPainter&)>& draw);

    QSizeF sizeThatFits(const QSizeF& size) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawImage(QPainter& painter, const QRectF& target) const;
    QImage scaledCopy(const QRectF& target) const;

    QImage m_image;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    bool m_clipsToBounds = false;
    bool m_trilinear = false;
    bool m_keepsScaledCopy = false;
    QColor m_opaqueColor;
};

} // namespace ui
