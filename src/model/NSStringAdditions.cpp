#include "model/NSStringAdditions.h"

QString stringWithRoundBrackets(const QString& string)
{
    if (string.isNull())
        return QString();
    return QLatin1Char('(') + string + QLatin1Char(')');
}
