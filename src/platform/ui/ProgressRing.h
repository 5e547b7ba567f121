#pragma once

#include <QWidget>

namespace ui {

// A circular progress view: a faint full ring with the done part drawn over it
// clockwise from the top, square ends; the ring is `thicknessRatio` of the
// view's smaller side thick. Progress is clamped to 0...1.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget* parent = nullptr);

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);
    qreal thicknessRatio() const { return m_thickness; }
    void setThicknessRatio(qreal ratio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_progress = 0;
    qreal m_thickness = 0.1;
};

} // namespace ui
