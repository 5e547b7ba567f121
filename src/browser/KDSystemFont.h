#pragma once

#include <QApplication>
#include <QFont>

#include <algorithm>
#include <cmath>

// The system font at `size` points (Qt logical pixels; whole pixels, at
// least 1), optionally italic.
inline QFont kdSystemFont(qreal size, bool italic = false)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setItalic(italic);
    return font;
}
