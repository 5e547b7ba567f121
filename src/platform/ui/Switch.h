#pragma once

#include <QAbstractButton>
#include <QColor>

namespace ui {

// An on/off switch: a rounded track with a round knob. A click by the user
// toggles it and emits valueChanged; setOn() changes it silently. It takes no
// keyboard focus: a click leaves the keyboard where it was, and the keys of
// the list row holding it (TableView) turn it.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on, bool animated = false);

    QColor onTintColor() const { return m_onTintColor; }
    void setOnTintColor(const QColor& color);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // 51 x 31 points.
    QSize sizeHint() const override;

signals:
    void valueChanged(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void setKnobPosition(qreal position);
    void moveKnob(bool on, bool animated);

    QColor m_onTintColor = QColor(52, 199, 89);
    int m_tag = 0;
    qreal m_knobPosition = 0; // 0 = off end, 1 = on end
    int m_knobGeneration = 0;
};

} // namespace ui
