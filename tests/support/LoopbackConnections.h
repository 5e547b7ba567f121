#pragma once

#include <QFile>
#include <QList>
#include <QtGlobal>

// Connections of this machine (its network namespace) to a TCP port on
// 127.0.0.1 that are open from the client's side, read from the kernel's
// table: what a test checks when the server itself cannot say (one that is
// stopped, or not its own).
namespace testsupport {

inline int establishedConnectionsTo(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray remote = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // sl local_address rem_address st ...; 01 is ESTABLISHED.
        if (fields.size() > 3 && fields[2] == remote && fields[3] == "01")
            ++count;
    }
    return count;
}

} // namespace testsupport
