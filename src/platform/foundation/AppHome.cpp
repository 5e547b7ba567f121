#include "platform/foundation/AppHome.h"

#include "platform/foundation/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace foundation {

namespace {

QMutex& homeMutex()
{
    static QMutex m;
    return m;
}

QString& homeStorage()
{
    static QString p;
    return p;
}

QString resolveHome()
{
    const QString explicitHome = qEnvironmentVariable("VANTROC_HOME");
    if (!explicitHome.isEmpty())
        return QDir::cleanPath(QDir(explicitHome).absolutePath());
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/vantroc"));
}

const char* const kSubfolders[] = {
    "Documents", "Library/Preferences", "Library/Caches", "Library/Application Support", "tmp",
};

} // namespace

QString AppHome::path()
{
    QMutexLocker lock(&homeMutex());
    QString& p = homeStorage();
    if (p.isEmpty())
        p = resolveHome();
    return p;
}

void AppHome::setPath(const QString& path)
{
    QMutexLocker lock(&homeMutex());
    homeStorage() = QDir::cleanPath(QDir(path).absolutePath());
}

bool AppHome::ensure(QString* error)
{
    const QString home = path();
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };

    for (const char* sub : kSubfolders) {
        const QString folder = home + QLatin1Char('/') + QLatin1String(sub);
        if (!PrivateFiles::makeFolder(folder))
            return fail(QStringLiteral("Cannot create the folder %1. Check that the parent folder exists and is writable, "
                                       "or set VANTROC_HOME to another folder.")
                            .arg(folder));
    }

    // A home made by an earlier version may be open to other users. The
    // user's own media in Documents/ keep the access the user gave them.
    PrivateFiles::tighten(home, false);
    PrivateFiles::tighten(libraryPath(), true);
    PrivateFiles::tighten(tmpPath(), true);

    // Prove the home can be written: a temporary file that is removed again.
    QTemporaryFile probe(home + QStringLiteral("/tmp/.write-probe-XXXXXX"));
    if (!probe.open() || probe.write("ok", 2) != 2 || !probe.flush())
        return fail(QStringLiteral("The folder %1 cannot be written. Check its permissions, "
                                   "or set VANTROC_HOME to another folder.")
                        .arg(home));
    return true;
}

QString AppHome::documentsPath() { return path() + QStringLiteral("/Documents"); }
QString AppHome::libraryPath() { return path() + QStringLiteral("/Library"); }
QString AppHome::preferencesPath() { return path() + QStringLiteral("/Library/Preferences"); }
QString AppHome::cachesPath() { return path() + QStringLiteral("/Library/Caches"); }
QString AppHome::applicationSupportPath() { return path() + QStringLiteral("/Library/Application Support"); }
QString AppHome::tmpPath() { return path() + QStringLiteral("/tmp"); }

} // namespace foundation
