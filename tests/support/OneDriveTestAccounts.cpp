/*
 * Adds an account to the JSON list kept as one keychain password, and makes sure that a client ID
 * is set in the user defaults.
 */
#include "support/OneDriveTestAccounts.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace testsupport {

bool addOneDriveAccount(const QString& identifier, const QString& username, const QString& accessToken)
{
    // The names and the format of KDOneDriveAuthenticationManager's cache.
    const QString service = QStringLiteral("Vantroc OneDrive");
    const QString account = QStringLiteral("accounts");
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // A client ID that is already set is kept.
    if (defaults.stringForKey(QStringLiteral("KDOneDriveClientID")).isEmpty())
        defaults.setObject(QStringLiteral("00000000-0000-0000-0000-0000000000aa"), QStringLiteral("KDOneDriveClientID"));
    security::Keychain& keychain = security::Keychain::shared();
    // A missing or unreadable list parses to an empty array, so the first account starts a new
    // one.
    QJsonArray entries = QJsonDocument::fromJson(keychain.password(service, account).toUtf8()).array();
    // Identifiers are not compared: adding the same one twice gives two entries.
    entries.append(QJsonObject{{"identifier", identifier}, {"username", username}, {"access_token", accessToken}});
    return keychain.setPassword(service, account, QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact)));
}

} // namespace testsupport
