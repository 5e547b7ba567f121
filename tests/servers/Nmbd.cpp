/*
 * Prepares a work folder and an smb.conf for nmbd and returns the command line that runs it,
 * leaving the start to the caller.
 */
#include "servers/Nmbd.h"

#include <QDir>
#include <QFile>

namespace nmbdpeer {

QStringList command(const QString& workDir, const QString& address)
{
    // These are the folders the configuration below names, made first so that they exist when nmbd
    // starts.
    for (const char* sub : {"private", "lock", "state", "cache", "pid", "log"})
        QDir().mkpath(workDir + QLatin1Char('/') + QLatin1String(sub));
    const QString conf = workDir + QStringLiteral("/smb.conf");
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("[global]\n"
                              "  netbios name = VTNAS\n"
                              "  workgroup = VTGROUP\n"
                              "  interfaces = %2/16\n"
                              "  bind interfaces only = yes\n"
                              "  local master = no\n"
                              "  preferred master = no\n"
                              "  domain master = no\n"
                              "  dns proxy = no\n"
                              "  private dir = %1/private\n"
                              "  lock directory = %1/lock\n"
                              "  state directory = %1/state\n"
                              "  cache directory = %1/cache\n"
                              "  pid directory = %1/pid\n"
                              "  log file = %1/log/nmbd.log\n")
                   .arg(workDir, address)
                   .toUtf8());
    return {QStringLiteral("/usr/sbin/nmbd"), QStringLiteral("--foreground"), QStringLiteral("--no-process-group"),
            QStringLiteral("-s"), conf};
}

} // namespace nmbdpeer
