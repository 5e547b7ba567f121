/*
 * Moves and removes files by their raw bytes, splits paths, and works out which subtitles belong
 * to one video alone. Moving and removing share exists(), which leans towards "something is there"
 * when it cannot tell. The subtitle search builds on localPath() and the two path splitters.
 * Failures are logged here and returned as false, so telling the user is left to the caller.
 */
#include "sources/local/KDLocalFileOperations.h"

#include "model/KNMediaFormats.h"
#include "platform/foundation/FileSystemPaths.h"
#include "sources/local/KDFile.h"
#include "sources/local/KDFilesList.h"

#include <QFile>
#include <QHash>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat() looks at a link itself, so a dangling link counts as existing. An error other than
// ENOENT, such as a folder that may not be searched, counts as existing too: moveItem() then
// refuses and removeItem() reports failure.
bool exists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 || errno != ENOENT;
}

// Removes one entry met by the walk; failures are seen by the caller in what
// is left, so the walk goes on.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    // FTW_DP is a folder whose entries were already visited, FTW_DNR one that cannot be read;
    // rmdir() can still remove the latter if it is empty. A return value other than 0 would stop
    // the walk.
    if (type == FTW_DP || type == FTW_DNR)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

} // namespace

bool KDLocalFileOperations::isValidName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool KDLocalFileOperations::moveItem(const QByteArray& from, const QByteArray& to)
{
    // With RENAME_NOREPLACE the kernel checks the target and renames in one step.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS can mean that the flag or the call is not supported, so the plain way
    // below is tried. Other errors are final, among them EEXIST for a taken name and EXDEV for
    // another file system; nothing is copied instead. Moving a folder into itself also gives
    // EINVAL and is refused below.
    if (errno != EINVAL && errno != ENOSYS) {
        qWarning().noquote() << "[KDLocalFileOperations] could not move" << QFile::decodeName(from) << "to"
                             << QFile::decodeName(to) << ":" << qt_error_string(errno);
        return false;
    }
    // A file system that cannot refuse to replace by itself.
    if (exists(to)) {
        qWarning().noquote() << "[KDLocalFileOperations] not replacing" << QFile::decodeName(to);
        return false;
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        qWarning().noquote() << "[KDLocalFileOperations] could not move" << QFile::decodeName(from) << "to"
                             << QFile::decodeName(to) << ":" << qt_error_string(errno);
        return false;
    }
    return true;
}

bool KDLocalFileOperations::removeItem(const QByteArray& path)
{
    // Without this an empty path would come out as removed, since lstat() answers ENOENT for it.
    if (path.isEmpty())
        return false;
    // Depth first and physical: a folder's entries go before the folder, and
    // a link (at the top or inside) is removed itself, never followed.
    ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (exists(path)) {
        qWarning().noquote() << "[KDLocalFileOperations] could not remove" << QFile::decodeName(path);
        return false;
    }
    return true;
}

QByteArray KDLocalFileOperations::localPath(const KNURLPtr& url)
{
    QByteArray path;
    if (!url)
        return path;
    url->generateURLWithCompletion(
        [&path](const QUrl& address, const QString&) { path = foundation::fileSystemPath(address); });
    return path;
}

QByteArray KDLocalFileOperations::folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    // "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray KDLocalFileOperations::lastComponentOf(const QByteArray& path)
{
    // Without a slash lastIndexOf() gives -1, so the whole path is returned; a path ending in "/"
    // gives an empty name.
    return path.mid(path.lastIndexOf('/') + 1);
}

QList<QByteArray> KDLocalFileOperations::subtitlesOwnedByVideo(const QByteArray& videoPath,
                                                                const QVector<KNURLPtr>& subtitles)
{
    const QByteArray videoName = lastComponentOf(videoPath);
    const QByteArray videoFolder = folderOf(videoPath);
    // The other videos of each folder a subtitle lives in, listed once.
    QHash<QByteArray, QList<QString>> otherVideos;
    QList<QByteArray> owned;
    for (const KNURLPtr& subtitle : subtitles) {
        const QByteArray path = localPath(subtitle);
        if (path.isEmpty())
            continue;
        const QByteArray folder = folderOf(path);
        const QString name = QFile::decodeName(lastComponentOf(path));
        // A folder without other videos is stored with an empty list, so it is not browsed again
        // for the next subtitle.
        if (!otherVideos.contains(folder)) {
            QList<QString> names;
            for (const KDFilePtr& entry : KDFilesList::browse(folder)) {
                // The video itself is left out by folder and name bytes. Both folders must be
                // spelled alike, or it would count as another video and its subtitles as shared.
                if (entry->type() == KDFileTypeVideo
                    && !(folder == videoFolder && entry->fileSystemPath() == videoName))
                    names.append(entry->path());
            }
            otherVideos.insert(folder, names);
        }
        bool shared = false;
        for (const QString& other : otherVideos.value(folder)) {
            if (KNMediaFormats::video(other, name)) {
                shared = true;
                break;
            }
        }
        if (shared)
            qInfo().noquote() << "[KDLocalFileOperations] keeping" << name << "used by another video too";
        else
            owned.append(path);
    }
    return owned;
}
