#pragma once

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QRectF>
#include <QWidget>

namespace ui {

// A horizontal slider drawn from images: a thumb, and a track in two parts
// (the minimum part left of the thumb, the maximum part right of it), each
// stretched between fixed left and right caps and kept at its own height,
// centred vertically. Without images it draws a thin rounded track in the tint
// colours and a white round thumb.
//
// A press on the thumb drags it (keeping the grab offset); a press elsewhere
// on the track moves the thumb under the pointer first. Pressing emits
// touchDown, every change of the value while dragging emits valueChanged, the
// release emits touchUp (inside or outside the slider). setValue never emits.
// A disabled slider is drawn at half opacity and ignores the pointer.
class Slider : public QWidget {
    Q_OBJECT
public:
    explicit Slider(QWidget* parent = nullptr);
    ~Slider() override;

    float value() const { return m_value; }
    // Clamped to the range.
    void setValue(float value);
    float minimumValue() const { return m_minimum; }
    float maximumValue() const { return m_maximum; }
    // A reversed range is swapped; the value is clamped into the new range.
    void setRange(float minimum, float maximum);

    QImage thumbImage() const { return m_thumbImage; }
    void setThumbImage(const QImage& image);
    // Track images with their stretch caps in points (only left and right
    // are used: the middle between them is stretched to the width).
    QImage minimumTrackImage() const { return m_minimumTrack.image; }
    QMarginsF minimumTrackCaps() const { return m_minimumTrack.caps; }
    void setMinimumTrackImage(const QImage& image, const QMarginsF& caps = {});
    QImage maximumTrackImage() const { return m_maximumTrack.image; }
    QMarginsF maximumTrackCaps() const { return m_maximumTrack.caps; }
    void setMaximumTrackImage(const QImage& image, const QMarginsF& caps = {});

    // Colours used where an image is missing.
    QColor minimumTrackTintColor() const { return m_minimumTint; }
    void setMinimumTrackTintColor(const QColor& color);
    QColor maximumTrackTintColor() const { return m_maximumTint; }
    void setMaximumTrackTintColor(const QColor& color);

    // True between touchDown and touchUp.
    bool isTracking() const { return m_tracking; }

    // What an arrow key moves the value by; 0 (the default) leaves the
    // keyboard to other controls.
    float keyboardStep() const { return m_keyboardStep; }
    void setKeyboardStep(float step);

    // Geometry in the slider's coordinates: the whole track, and the thumb
    // for a value.
    QRectF trackRect() const;
    QRectF thumbRect(float value) const;
    QRectF thumbRect() const { return thumbRect(m_value); }
    // The value a horizontal position stands for (the thumb centred there).
    float valueForPosition(qreal x) const;

    QSize sizeHint() const override;

signals:
    void touchDown();
    void valueChanged(float value);
    void touchUp(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct TrackImage {
        QImage image;
        QMarginsF caps;
    };
    QSizeF thumbSize() const;
    qreal trackHeight() const;
    void moveTo(qreal x);
    void endTracking(bool inside);
    static void drawStretched(QPainter& painter, const TrackImage& track, const QRectF& target);

    float m_value = 0;
    float m_minimum = 0;
    float m_maximum = 1;
    QImage m_thumbImage;
    TrackImage m_minimumTrack;
    TrackImage m_maximumTrack;
    QColor m_minimumTint = QColor(0, 122, 255);
    QColor m_maximumTint = QColor(120, 120, 128, 80);
    bool m_tracking = false;
    qreal m_grabOffset = 0;
    float m_keyboardStep = 0;
    // The arrow key whose press began the current drag, or 0.
    int m_trackingKey = 0;
};

} // namespace ui
