#include "sources/local/KDLocalFileOperations.h"

#include "model/KNMediaFormats.h"
#include "sources/local/KDFile.h"
#include "sources/local/KDFilesList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool exists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 || errno != ENOENT;
}

} // namespace

bool KDLocalFileOperations::isValidName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool KDLocalFileOperations::moveItem(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        qWarning().noquote() << "[KDLocalFileOperations] could not move" << from << "to" << to << ":"
                             << qt_error_string(errno);
        return false;
    }
    // A file system that cannot refuse to replace by itself.
    if (exists(target)) {
        qWarning().noquote() << "[KDLocalFileOperations] not replacing" << to;
        return false;
    }
    if (::rename(source.constData(), target.constData()) != 0) {
        qWarning().noquote() << "[KDLocalFileOperations] could not move" << from << "to" << to << ":"
                             << qt_error_string(errno);
        return false;
    }
    return true;
}

bool KDLocalFileOperations::removeItem(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    if (exists(QFile::encodeName(path))) {
        qWarning().noquote() << "[KDLocalFileOperations] could not remove" << path;
        return false;
    }
    return true;
}

QString KDLocalFileOperations::localPath(const KNURLPtr& url)
{
    QString path;
    if (!url)
        return path;
    url->generateURLWithCompletion([&path](const QUrl& address, const QString&) {
        if (address.isLocalFile())
            path = address.toLocalFile();
    });
    return path;
}

QList<QString> KDLocalFileOperations::subtitlesOwnedByVideo(const QString& videoPath,
                                                             const QVector<KNURLPtr>& subtitles)
{
    const QFileInfo video(videoPath);
    const QString videoName = video.fileName();
    const QString videoFolder = video.absolutePath();
    // The other videos of each folder a subtitle lives in, listed once.
    QHash<QString, QList<QString>> otherVideos;
    QList<QString> owned;
    for (const KNURLPtr& subtitle : subtitles) {
        const QString path = localPath(subtitle);
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        const QString folder = info.absolutePath();
        if (!otherVideos.contains(folder)) {
            QList<QString> names;
            for (const KDFilePtr& entry : KDFilesList::browse(folder)) {
                if (entry->type() == KDFileTypeVideo && !(folder == videoFolder && entry->path() == videoName))
                    names.append(entry->path());
            }
            otherVideos.insert(folder, names);
        }
        bool shared = false;
        for (const QString& other : otherVideos.value(folder)) {
            if (KNMediaFormats::video(other, info.fileName())) {
                shared = true;
                break;
            }
        }
        if (shared)
            qInfo().noquote() << "[KDLocalFileOperations] keeping" << info.fileName() << "used by another video too";
        else
            owned.append(path);
    }
    return owned;
}
