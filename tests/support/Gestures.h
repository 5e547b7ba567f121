#pragma once

#include <QTest>
#include <QWidget>

namespace testsupport {

// A quick swipe to the left across `widget` at half its height, from near its
// right edge to near its left, as a mouse drag in steps of 20 points.
inline void swipeLeft(QWidget* widget)
{
    const QRect r = widget->rect();
    const int y = r.center().y();
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(r.right() - 10, y));
    for (int x = r.right() - 30; x > r.left() + 5; x -= 20)
        QTest::mouseMove(widget, QPoint(x, y), 5);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(r.left() + 5, y), 5);
}

} // namespace testsupport
