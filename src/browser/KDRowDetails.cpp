/*
 * Fills the two placeholders of a localised format one after the other, leaving a format without
 * placeholders as it is.
 */
#include "browser/KDRowDetails.h"

#include "platform/foundation/Localization.h"

QString KDRowDetails::kindDetails(const QString& kind, const QString& item)
{
    QString details = foundation::localized("%@: %@");
    const qsizetype first = details.indexOf(QLatin1String("%@"));
    if (first < 0)
        return details;
    details.replace(first, 2, kind);
    // The search resumes behind the inserted kind, so a "%@" within the kind itself is not taken
    // for the second placeholder.
    const qsizetype second = details.indexOf(QLatin1String("%@"), first + kind.size());
    if (second >= 0)
        details.replace(second, 2, item);
    return details;
}
