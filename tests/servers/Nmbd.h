#pragma once

#include <QString>
#include <QStringList>

// Samba's NetBIOS name server for the NetBIOS tests. It runs only inside a
// network namespace the test makes (NetnsPair), never in the machine's own.
namespace nmbdpeer {

// Writes the configuration of an nmbd answering as "VTNAS" (workgroup
// "VTGROUP") on `address`/16, never a master browser, with all its files
// below `workDir`; the command to start it in the foreground. Empty when the
// configuration cannot be written.
QStringList command(const QString& workDir, const QString& address);

} // namespace nmbdpeer
