#pragma once

// `smbclient get` as an anchor: the seconds it takes to get big.bin of the
// suite's Samba server's private share into `target` (a file, or /dev/null),
// in the server's generation. The log-on comes from a file only this process
// can read, never from the command line.

#include "servers/SambaServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include <cstdio>

namespace benchsmbclient {

// Seconds, or -1 when smbclient failed (its output is printed).
inline double getSeconds(const SambaServer& server, const QString& authFile, const QString& configFile,
                         const QString& target)
{
    const bool smb1 = server.generation() == SambaServer::Generation::SMB1;
    const QString protocol = smb1 ? QStringLiteral("NT1") : QStringLiteral("SMB3");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("smbclient"),
                  {QStringLiteral("//127.0.0.1/private"), QStringLiteral("-p"), QString::number(server.port()),
                   QStringLiteral("-s"), configFile, QStringLiteral("-A"), authFile,
                   QStringLiteral("--option=client min protocol=") + (smb1 ? protocol : QStringLiteral("SMB2_02")),
                   QStringLiteral("--option=client max protocol=") + protocol, QStringLiteral("-c"),
                   QStringLiteral("get big.bin \"%1\"").arg(target)});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "smbclient: %s\n", process.readAll().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace benchsmbclient
