/*
 * Opens the review page whose address is kept in the user defaults.
 */
#include "settings/KDReviewAppSettingsCommand.h"

#include "platform/foundation/UserDefaults.h"
#include "settings/KDGeneralSettings.h"
#include "settings/KDURLOpener.h"

#include <QUrl>

KDReviewAppSettingsCommand::KDReviewAppSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QString KDReviewAppSettingsCommand::reviewPageKey()
{
    return QStringLiteral("KDGeneralSettingsReviewPageKey");
}

QUrl KDReviewAppSettingsCommand::reviewPageURL()
{
    // Has to come before the read below, or the preset address might not be registered yet.
    KDGeneralSettings::shared(); // registers the general default settings
    const QString address = foundation::UserDefaults::standardUserDefaults().stringForKey(reviewPageKey()).trimmed();
    // StrictMode turns a malformed address into an invalid QUrl, where the default tolerant mode
    // would try to repair it.
    return QUrl(address, QUrl::StrictMode);
}

void KDReviewAppSettingsCommand::execute(ui::ViewController*)
{
    KDURLOpener::openURL(reviewPageURL());
}
