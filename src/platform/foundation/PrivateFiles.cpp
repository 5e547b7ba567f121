/*
 * Creates folders and sets modes through POSIX calls that leave group and others no access.
 * makeFolder() climbs to the nearest existing folder and then makes the missing ones from the top
 * down. tighten() examines an entry without following links and hands it to tightenEntry(), which
 * recurses through open folder descriptors instead of paths.
 */
#include "platform/foundation/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kOthers = 077;
// Deeper trees than this are not the program's own.
constexpr int kMaxDepth = 32;

// Follows links, so a link to a folder counts as a folder that exists.
bool isFolder(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry `name` of the open folder `dirfd`, already known by `st`.
void tightenEntry(int dirfd, const char* name, const struct stat& st, bool recursive, int depth)
{
    // A folder of another owner is not entered either, so what lies below it stays as it is.
    if (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid())
        return;
    if (!S_ISDIR(st.st_mode)) {
        // The mask also keeps the set-id and sticky bits: 0644 becomes 0600 and 04755 becomes
        // 04700.
        if (st.st_mode & kOthers)
            ::fchmodat(dirfd, name, st.st_mode & 07700, AT_SYMLINK_NOFOLLOW);
        return;
    }
    const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // The folder opened must be the one examined: it may have been swapped.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(fd);
        return;
    }
    if (opened.st_mode & kOthers)
        ::fchmod(fd, opened.st_mode & 07700);
    if (!recursive || depth >= kMaxDepth) {
        ::close(fd);
        return;
    }
    // On success the stream owns fd and closedir() closes it; only a failure leaves the closing to
    // this function.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        // Following ".." would climb out of the tree.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat child {};
        if (::fstatat(fd, entry->d_name, &child, AT_SYMLINK_NOFOLLOW) == 0)
            tightenEntry(fd, entry->d_name, child, true, depth + 1);
    }
    ::closedir(dir);
}

} // namespace

bool PrivateFiles::makeFolder(const QString& path)
{
    return makeFolder(path, nullptr, nullptr);
}

bool PrivateFiles::makeFolder(const QString& path, QString* failedFolder, int* failure)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    auto fail = [&](const QString& folder, int error) {
        if (failedFolder)
            *failedFolder = folder;
        if (failure)
            *failure = error;
        return false;
    };
    // The missing folders, deepest first.
    QStringList missing;
    // With only /home/u present, /home/u/a/b yields /home/u/a, then /home/u/a/b, so each parent is
    // made before its child.
    for (QString folder = clean; !folder.isEmpty() && folder != QLatin1String("/");
         folder = QDir::cleanPath(folder + QLatin1String("/.."))) {
        if (isFolder(QFile::encodeName(folder)))
            break;
        missing.prepend(folder);
    }
    for (const QString& folder : std::as_const(missing)) {
        const QByteArray encoded = QFile::encodeName(folder);
        if (::mkdir(encoded.constData(), kFolderMode) == 0) {
            // The umask may have taken bits the owner needs.
            ::chmod(encoded.constData(), kFolderMode);
            continue;
        }
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        if (error != EEXIST)
            return fail(folder, error);
        // Something is there: a folder made meanwhile, or what it is instead.
        struct stat st {};
        if (::stat(encoded.constData(), &st) != 0)
            return fail(folder, errno); // ELOOP, or ENOENT for a link to nothing
        if (!S_ISDIR(st.st_mode))
            return fail(folder, ENOTDIR);
    }
    // Also covers a path for which nothing had to be made, and one removed again in the meantime.
    struct stat st {};
    if (::stat(QFile::encodeName(clean).constData(), &st) != 0)
        return fail(clean, errno);
    if (!S_ISDIR(st.st_mode))
        return fail(clean, ENOTDIR);
    return true;
}

bool PrivateFiles::restrict(QFileDevice& file)
{
    return file.setPermissions(kFilePermissions);
}

bool PrivateFiles::restrict(const QString& path)
{
    return ::fchmodat(AT_FDCWD, QFile::encodeName(path).constData(), kFileMode, AT_SYMLINK_NOFOLLOW) == 0;
}

void PrivateFiles::tighten(const QString& path, bool recursive)
{
    // Cleaning drops a trailing slash, with which the system would follow a link in spite of
    // AT_SYMLINK_NOFOLLOW.
    const QByteArray encoded = QFile::encodeName(QDir::cleanPath(path));
    struct stat st {};
    if (::fstatat(AT_FDCWD, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        tightenEntry(AT_FDCWD, encoded.constData(), st, recursive, 0);
}

} // namespace foundation
