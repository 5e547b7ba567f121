/*
 * Finds the resource folder on first need, keeps it in one mutex-guarded string, and builds file
 * paths below it. A folder set by hand fills the same string, so the lookup is then skipped.
 */
#include "platform/foundation/Resources.h"

#include "platform/foundation/BuildFolders.h"
#include "platform/foundation/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace foundation {

namespace {

QMutex& resourceMutex()
{
    static QMutex m;
    return m;
}

QString& resourceStorage()
{
    static QString p;
    return p;
}

QString resolveResources()
{
    const QString fromEnv = developmentSwitch("VANTROC_RESOURCES");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(QDir(fromEnv).absolutePath());
    const QString folder = programFolder();
    const QString installed =
        folder.isEmpty() ? QString() : QDir::cleanPath(folder + QStringLiteral("/" VANTROC_INSTALLED_RESOURCES));
    // A build-folder run falls through to the source tree only when no installed folder exists.
    if (!runsFromBuildFolder() || (!installed.isEmpty() && QFileInfo(installed).isDir()))
        return installed;
    return checkoutResourceFolder();
}

} // namespace

QString Resources::resourcePath()
{
    QMutexLocker lock(&resourceMutex());
    QString& p = resourceStorage();
    // An empty result is not remembered: the next call resolves again.
    if (p.isEmpty())
        p = resolveResources();
    return p;
}

QString Resources::pathForResource(const QString& name, const QString& type)
{
    if (name.isEmpty())
        return {};
    QString file = resourcePath() + QLatin1Char('/') + name;
    if (!type.isEmpty())
        file += QLatin1Char('.') + type;
    return QFileInfo(file).isFile() ? file : QString();
}

void Resources::setResourcePath(const QString& path)
{
    QMutexLocker lock(&resourceMutex());
    // An empty path becomes the working directory here; it does not bring the lookup back.
    resourceStorage() = QDir::cleanPath(QDir(path).absolutePath());
}

} // namespace foundation
