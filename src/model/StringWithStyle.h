#pragma once

#include "platform/ui/AttributedString.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

// A piece of text with the style it is drawn in.
struct StringWithStyle {
    enum class Style { normal, italic };

    QString string;
    Style style = Style::normal;

    bool operator==(const StringWithStyle& other) const = default;
};

inline size_t qHash(const StringWithStyle& value, size_t seed = 0)
{
    return qHashMulti(seed, value.string, int(value.style));
}

// Builds text from `format`, whose "%@" placeholders take `arguments` in
// order: the format's pieces carry no font; an italic argument carries the
// italic system font of `fontSize` points, a normal one no font. Extra
// arguments are dropped; placeholders without an argument leave nothing.
ui::AttributedString makeAttributedString(const QString& format, const QList<StringWithStyle>& arguments,
                                          qreal fontSize);
