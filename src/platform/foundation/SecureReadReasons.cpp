/*
 * Builds the translated refusal sentences; the host goes in after translation, so one translated
 * text serves every server.
 */
#include "platform/foundation/SecureReadReasons.h"

#include "platform/foundation/Localization.h"

namespace foundation {

QString untrustedCertificateReason(const QString& host)
{
    return localized("The certificate of the server %1 is not trusted").arg(host);
}

QString insecureRedirectReason()
{
    return localized("Redirect refused: the secure (https) address leads on to an insecure (http) one");
}

} // namespace foundation
