#pragma once

#include <QColor>
#include <QRectF>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace ui {

// A row of equally wide segments, at most one selected. A click on a segment
// selects it and emits valueChanged; setSelectedSegmentIndex() is silent.
// Tab reaches it (a click leaves the keyboard where it was); focused from the
// keyboard it shows the focus ring, and Left and Right select the segment
// beside the selected one as a click on it does.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);
    explicit SegmentedControl(const QStringList& items, QWidget* parent = nullptr);

    QStringList items() const { return m_items; }
    void setItems(const QStringList& items);
    int numberOfSegments() const { return int(m_items.size()); }

    // -1 = none.
    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index);

    QColor tintColor() const { return m_tintColor; }
    void setTintColor(const QColor& color);

    QRectF segmentRect(int index) const;
    // The segment under a point, -1 outside every segment.
    int segmentAt(const QPointF& point) const;

    QSize sizeHint() const override;

signals:
    void valueChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The ring around the control while it shows one (subclasses' paintEvent).
    void drawFocusRingIfShown(QPainter& painter);

private:
    // Selects `index` for the user: redraws and emits valueChanged.
    void choose(int index);

    QStringList m_items;
    int m_selected = -1;
    QColor m_tintColor = QColor(0, 122, 255);
};

} // namespace ui
