/*
 * A command whose execution ignores the record it is given and shows a fixed, localized error
 * instead of playing anything.
 */
#include "sources/local/KDProtectedContentWarning.h"

#include "model/KNAlertUtils.h"
#include "platform/foundation/Localization.h"

KDProtectedContentWarning::KDProtectedContentWarning()
{
    setName(foundation::localized("Play"));
}

void KDProtectedContentWarning::executeWithMedia(const KDMediaInfoPtr&)
{
    KNAlertUtils::showError(foundation::localized("Media has protected content"));
}
