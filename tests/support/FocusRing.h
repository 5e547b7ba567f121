#pragma once
// Whether a control draws the keyboard's focus ring: the pixels that changed
// from a picture of it without the focus, in the highlight colour the ring is
// drawn in. A grey square, a dotted frame or a pressed look is no ring.

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <cstdlib>

namespace testsupport {

// How many pixels of `widget` as drawn now differ from `plain` (the widget
// drawn without the focus) and have the ring's colour.
inline int focusRingPixels(QWidget* widget, const QImage& plain)
{
    const QImage now = widget->grab().toImage();
    if (now.size() != plain.size())
        return 0;
    const QColor ring = widget->palette().color(QPalette::Active, QPalette::Highlight);
    int count = 0;
    for (int y = 0; y < now.height(); ++y) {
        for (int x = 0; x < now.width(); ++x) {
            const QColor c = now.pixelColor(x, y);
            if (c == plain.pixelColor(x, y))
                continue;
            if (std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) + std::abs(c.blue() - ring.blue()) < 90)
                ++count;
        }
    }
    return count;
}

// True when the ring goes round `widget`: at least as many ring pixels as
// the widget is wide.
inline bool drawsFocusRing(QWidget* widget, const QImage& plain)
{
    return focusRingPixels(widget, plain) >= widget->width();
}

} // namespace testsupport
