#include "model/StringWithStyle.h"

#include "platform/ui/Label.h"

#include <QFont>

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
            // The labels' own system font, so the italic piece matches its neighbours.
            result.append(argument.string, ui::Label::systemFont(fontSize, true));
        } else {
            result.append(argument.string);
        }
    }
    return result;
}
