#pragma once

#include "access/KDCustomServer.h"

#include <QString>
#include <QUrl>

// The host-keyed lookup the SMB and FTP logins share: an address's host and
// port as one key, and the manual server of a type whose host field names
// them. Main thread (the servers store lives there).
class KNManualServerLogins {
public:
    // "host:port", the host in lower case; `defaultPort` for no port. Any thread.
    static QString hostKey(const QString& host, int port, int defaultPort);
    // The first manual server of `type` whose host field names the host and
    // port of `address` (`defaultPort` where either gives none); nullptr
    // when none does.
    static KDCustomServerPtr serverForAddress(KDCustomServerType type, const QUrl& address, int defaultPort);

    KNManualServerLogins() = delete;
};
