#include "model/StringWithStyle.h"

#include <QFont>
#include <QFontDatabase>

ui::AttributedString makeAttributedString(const QString& format, const QList<StringWithStyle>& arguments,
                                          qreal fontSize)
{
    ui::AttributedString result;
    const QStringList segments = format.split(QStringLiteral("%@"));
    for (int i = 0; i < segments.size(); ++i) {
        result.append(segments.at(i));
        // The last segment follows the last placeholder: no argument after it.
        if (i + 1 >= segments.size() || i >= arguments.size())
            continue;
        const StringWithStyle& argument = arguments.at(i);
        if (argument.style == StringWithStyle::Style::italic) {
            QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            font.setPointSizeF(fontSize);
            font.setItalic(true);
            result.append(argument.string, font);
        } else {
            result.append(argument.string);
        }
    }
    return result;
}
