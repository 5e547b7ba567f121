#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace ui {

// The project's symbol drawings, <resources>/res/symbols/<name>.svg.
class Symbols {
public:
    // The symbol `pointSize` points high (width by the drawing's aspect), at
    // the screen's density (devicePixelRatio set), every painted pixel in
    // `tint` when valid (the drawing's alpha kept), else in its own colours.
    // A null image when the symbol is missing or unreadable.
    static QImage image(const QString& name, const QColor& tint = {}, qreal pointSize = 22);
    // The symbol's file, a null string when there is none.
    static QString path(const QString& name);
};

} // namespace ui
