#pragma once

#include <QString>

namespace testsupport {

// Puts a signed-in account into the OneDrive identity client's token cache
// the way a finished sign-in leaves it (and sets a client id when none is
// set, so that there is a client). False when the keychain refused it.
bool addOneDriveAccount(const QString& identifier, const QString& username,
                        const QString& accessToken = QStringLiteral("token"));

} // namespace testsupport
