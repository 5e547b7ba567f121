#pragma once

#include <QString>

namespace foundation {

// Why a read of an https address was refused, in the words every reader of
// the program gives the user (the engine's http reader, the Qt Multimedia
// players' reader, subtitle copies, downloads).

// The server's certificate is not trusted: no trusted authority vouches for
// it, it names another host, or it has expired. `host` is the server's.
QString untrustedCertificateReason(const QString& host);

// A redirect from an https address down to a plain http one was refused.
QString insecureRedirectReason();

} // namespace foundation
