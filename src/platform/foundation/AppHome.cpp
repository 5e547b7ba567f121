/*
 * Decides where the program keeps its files and prepares that folder tree. The home is either set
 * by setPath() or worked out from the environment at the first path() call, then kept in one
 * string guarded by a mutex. The other path functions build on path(). ensure() makes the
 * subfolders, tightens their access and proves by a test file that writing works, turning an errno
 * value into a message for the user.
 */
#include "platform/foundation/AppHome.h"

#include "platform/foundation/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace foundation {

namespace {

// A local static exists from its first use, so paths may be asked for even while other statics are
// being initialised.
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

// Runs with homeMutex() held, so it must not call path(): the mutex is not recursive and would
// block.
QString resolveHome()
{
    const QString explicitHome = qEnvironmentVariable("VANTROC_HOME");
    // A relative value is taken from the current directory: "data" in /work gives /work/data.
    if (!explicitHome.isEmpty())
        return QDir::cleanPath(QDir(explicitHome).absolutePath());
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of the default, while /srv/d gives
    // /srv/d/vantroc.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/vantroc"));
}

// These must agree with the path functions at the end, which spell the same names again.
const char* const kSubfolders[] = {
    "Documents", "Library/Preferences", "Library/Caches", "Library/Application Support", "tmp",
};

constexpr const char* kElsewhere = "or set VANTROC_HOME to another folder.";

// What the user reads when `folder` could not be made, by the errno value
// PrivateFiles::makeFolder gave.
QString folderProblem(const QString& folder, int failure)
{
    const QString elsewhere = QLatin1String(kElsewhere);
    switch (failure) {
    case ENOSPC:
        // Both values go into one arg() call on purpose: chained calls would also replace a "%2"
        // that happens to be part of the folder's name.
        return QStringLiteral("Cannot create the folder %1: there is no space left on its disk. Free some space, %2")
            .arg(folder, elsewhere);
    case EDQUOT:
        return QStringLiteral("Cannot create the folder %1: the disk quota is used up. Free some space, %2")
            .arg(folder, elsewhere);
    case ELOOP:
        return QStringLiteral("%1 is a loop of symbolic links, not a folder. Correct or remove the link, %2")
            .arg(folder, elsewhere);
    case ENOTDIR:
        return QStringLiteral("%1 is not a folder. Move it away, %2").arg(folder, elsewhere);
    case ENOENT:
        return QStringLiteral("%1 is a symbolic link to a folder that does not exist. Correct or remove the link, %2")
            .arg(folder, elsewhere);
    case EROFS:
        return QStringLiteral("Cannot create the folder %1: its disk is read-only. Set VANTROC_HOME to another folder.")
            .arg(folder);
    case EACCES:
    case EPERM:
        return QStringLiteral("Cannot create the folder %1. Check that the parent folder exists and is writable, %2")
            .arg(folder, elsewhere);
    default:
        return QStringLiteral("Cannot create the folder %1: %2. Set VANTROC_HOME to another folder.")
            .arg(folder, qt_error_string(failure));
    }
}

// What the user reads when nothing can be written in the home `home`.
QString writeProblem(const QString& home, int failure)
{
    const QString elsewhere = QLatin1String(kElsewhere);
    switch (failure) {
    case ENOSPC:
        return QStringLiteral("The folder %1 cannot be written: there is no space left on its disk. Free some space, %2")
            .arg(home, elsewhere);
    case EDQUOT:
        return QStringLiteral("The folder %1 cannot be written: the disk quota is used up. Free some space, %2")
            .arg(home, elsewhere);
    case EROFS:
        return QStringLiteral("The folder %1 cannot be written: its disk is read-only. Set VANTROC_HOME to another folder.")
            .arg(home);
    case EACCES:
    case EPERM:
        return QStringLiteral("The folder %1 cannot be written. Check its permissions, %2").arg(home, elsewhere);
    default:
        return QStringLiteral("The folder %1 cannot be written: %2. Set VANTROC_HOME to another folder.")
            .arg(home, qt_error_string(failure));
    }
}

// Writes a small file in `folder` and removes it again; 0, or the errno of
// the step that failed.
int writeProbe(const QString& folder)
{
    // mkostemp() replaces the X characters in this array, so the same array later names the file
    // to remove.
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/.write-probe-XXXXXX"));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int failure = 0;
    const ssize_t written = ::write(fd, "ok", 2);
    // A short write sets no errno, so it is reported as a full disk.
    if (written != 2)
        failure = written < 0 ? errno : ENOSPC;
    // Closing can reveal a delayed write error. An earlier failure is kept because it is the
    // cause, and EINTR is ignored since Linux has released the descriptor by then.
    if (::close(fd) != 0 && failure == 0 && errno != EINTR)
        failure = errno;
    ::unlink(name.constData());
    return failure;
}

} // namespace

QString AppHome::path()
{
    QMutexLocker lock(&homeMutex());
    QString& p = homeStorage();
    // Empty means not decided yet. Once filled, later changes to the environment have no effect.
    if (p.isEmpty())
        p = resolveHome();
    return p;
}

void AppHome::setPath(const QString& path)
{
    QMutexLocker lock(&homeMutex());
    // Made absolute now, so a later change of the current directory does not move the home.
    homeStorage() = QDir::cleanPath(QDir(path).absolutePath());
}

// `error` may be null. A failure returns at once and leaves the folders made so far in place. Call
// setPath() before this, not during it: `home` is read once, while libraryPath() and tmpPath() ask
// again.
bool AppHome::ensure(QString* error)
{
    const QString home = path();
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };

    for (const char* sub : kSubfolders) {
        QString failed;
        int failure = 0;
        // `failed` names the folder that caused the trouble, which may be a parent of the one
        // asked for, so the message uses it.
        if (!PrivateFiles::makeFolder(home + QLatin1Char('/') + QLatin1String(sub), &failed, &failure))
            return fail(folderProblem(failed, failure));
    }

    // A home made by an earlier version may be open to other users. The
    // user's own media in Documents/ keep the access the user gave them.
    PrivateFiles::tighten(home, false);
    PrivateFiles::tighten(libraryPath(), true);
    PrivateFiles::tighten(tmpPath(), true);

    // Prove the home can be written: a temporary file that is removed again.
    const int failure = writeProbe(tmpPath());
    // The folders may have existed already, so only this test shows a full or read-only disk.
    if (failure != 0)
        return fail(writeProblem(home, failure));
    return true;
}

// Each of these takes the lock through path() and only builds a string; the folders exist once
// ensure() has succeeded.
QString AppHome::documentsPath() { return path() + QStringLiteral("/Documents"); }
QString AppHome::libraryPath() { return path() + QStringLiteral("/Library"); }
QString AppHome::preferencesPath() { return path() + QStringLiteral("/Library/Preferences"); }
QString AppHome::cachesPath() { return path() + QStringLiteral("/Library/Caches"); }
QString AppHome::applicationSupportPath() { return path() + QStringLiteral("/Library/Application Support"); }
QString AppHome::tmpPath() { return path() + QStringLiteral("/tmp"); }

} // namespace foundation
