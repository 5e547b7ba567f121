#include "sources/local/KDFilesList.h"

#include "model/FileNames.h"
#include "model/KNMediaFormats.h"
#include "model/LocalizedCompare.h"
#include "platform/foundation/Dispatch.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct FolderSuffix {
    const char* suffix;
    qint32 type;
};

constexpr FolderSuffix kFolderSuffixes[] = {
    {".music", KDFileTypeMusicFolder},   {".music.folder", KDFileTypeMusicFolder},
    {".videos", KDFileTypeVideosFolder}, {".video.folder", KDFileTypeVideosFolder},
    {".images", KDFileTypeImagesFolder}, {".image.folder", KDFileTypeImagesFolder},
};

// What a directory entry is, following symbolic links.
struct EntryStatus {
    bool exists = false;
    bool directory = false;
    qint64 size = 0;
    double date = 0;
};

double seconds(qint64 sec, quint32 nsec)
{
    return double(sec) + double(nsec) / 1e9;
}

EntryStatus entryStatus(int dirFd, const char* name)
{
    EntryStatus status;
    struct statx stx;
    std::memset(&stx, 0, sizeof stx);
    if (::statx(dirFd, name, AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME, &stx) == 0) {
        status.exists = true;
        status.directory = S_ISDIR(stx.stx_mode);
        status.size = qint64(stx.stx_size);
        // Not every file system records a birth time; the modification time
        // is the closest stand-in there.
        if (stx.stx_mask & STATX_BTIME)
            status.date = seconds(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
        else if (stx.stx_mask & STATX_MTIME)
            status.date = seconds(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
        return status;
    }
    if (errno != ENOSYS)
        return status;
    struct stat st;
    if (::fstatat(dirFd, name, &st, 0) == 0) {
        status.exists = true;
        status.directory = S_ISDIR(st.st_mode);
        status.size = qint64(st.st_size);
        status.date = seconds(st.st_mtim.tv_sec, quint32(st.st_mtim.tv_nsec));
    }
    return status;
}

// The file entry for a name, or nullptr when its extension is not listed.
// Video wins over the other kinds ("rm" is both video and music).
KDFilePtr classifyFile(const QString& name)
{
    // The extension refers to the name's own characters: it is only looked up.
    const qsizetype dot = fileNameExtensionDot(name);
    const QString extension = dot < 0 ? QString() : QString::fromRawData(name.constData() + dot + 1, name.size() - dot - 1);
    bool native = false;
    if (KNMediaFormats::videoExtensionSupported(extension, &native))
        return KDFile::fileWithName(name, KDFileTypeVideo, native);
    if (KNMediaFormats::subtitlesExtensionSupported(extension))
        return KDFile::fileWithName(name, KDFileTypeSubtitles);
    if (KNMediaFormats::imageExtensionSupported(extension))
        return KDFile::fileWithName(name, KDFileTypeImage);
    if (KNMediaFormats::musicExtensionSupported(extension, &native))
        return KDFile::fileWithName(name, KDFileTypeMusic, native);
    return nullptr;
}

} // namespace

QList<KDFilePtr> KDFilesList::browse(const QString& path)
{
    return browse(QFile::encodeName(path));
}

QList<KDFilePtr> KDFilesList::browse(const QByteArray& path)
{
    return browse(path, ~quint32(0));
}

QList<KDFilePtr> KDFilesList::browse(const QByteArray& path, quint32 statusTypes)
{
    return browse(path, statusTypes, ~quint32(0));
}

QList<KDFilePtr> KDFilesList::browse(const QByteArray& path, quint32 statusTypes, quint32 keyedTypes)
{
    QList<KDFilePtr> files;
    if (path.isEmpty())
        return files;

    // Read the raw entry names: names that are not valid UTF-8 are still
    // examined by their own bytes, kept beside their shown name, and only
    // that shown name is decoded.
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return files;
    const int dirFd = ::dirfd(dir);
    // Files whose size and date are read once every name is in.
    QList<KDFile*> statusLater;

    while (const dirent* entry = ::readdir(dir)) {
        const char* raw = entry->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        const QByteArray entryBytes(raw);
        const QString entryName = QFile::decodeName(entryBytes);
        // The type the folder itself records spares a status call for
        // folders and for files no kind lists; links, and file systems that
        // record no type, are asked (a link is judged by what it leads to).
        const bool typeKnown = entry->d_type == DT_DIR || entry->d_type == DT_REG;
        EntryStatus status;
        if (!typeKnown)
            status = entryStatus(dirFd, raw);
        const bool directory = typeKnown ? entry->d_type == DT_DIR : status.exists && status.directory;

        if (directory) {
            if (entryName == QLatin1String("Inbox"))
                continue;
            qint32 folderType = KDFileTypeFolder;
            const QString shown = normalizedFolderName(entryName, nullptr, &folderType);
            KDFilePtr folder = KDFile::fileWithName(shown, entryName, folderType);
            folder->setFileSystemPath(entryBytes);
            files.append(folder);
            continue;
        }

        // A file, a dangling link or an entry gone since the read: judged by
        // its name.
        KDFilePtr file = classifyFile(entryName);
        if (!file)
            continue;
        file->setFileSystemPath(entryBytes);
        if (status.exists) {
            file->setSize(status.size);
            file->setDate(status.date);
        } else if (typeKnown && (statusTypes & (quint32(1) << file->type()))) {
            statusLater.append(file.get());
        }
        files.append(file);
    }

    // The order of KDFile::compare: folders first, each group by name. The
    // collation keys are made once per name rather than once per
    // comparison. Entries of unkeyed types come last, as listed.
    QList<KDFilePtr> groups[3];
    std::vector<KDFile*> keyed;
    keyed.reserve(size_t(files.size()));
    for (KDFilePtr& file : files) {
        const bool hasKey = keyedTypes & (quint32(1) << file->type());
        if (hasKey)
            keyed.push_back(file.get());
        groups[!hasKey ? 2 : file->isFolder() ? 0 : 1].append(std::move(file));
    }

    // The status calls and the keys, each for one entry, are spread over a
    // few pool threads in runs; each file keeps its key for the list that
    // shows it.
    constexpr qsizetype kRun = 64;
    const qsizetype statusRuns = (statusLater.size() + kRun - 1) / kRun;
    const qsizetype keyRuns = (qsizetype(keyed.size()) + kRun - 1) / kRun;
    const int helpers = statusRuns + keyRuns >= 4 ? std::min(3, QThread::idealThreadCount() - 1) : 0;
    foundation::Dispatch::apply(statusRuns + keyRuns, helpers, [&](long long run) {
        const bool status = run < statusRuns;
        const qsizetype first = (status ? run : run - statusRuns) * kRun;
        const qsizetype end = std::min(first + kRun, status ? statusLater.size() : qsizetype(keyed.size()));
        for (qsizetype i = first; i < end; ++i) {
            if (status) {
                KDFile* file = statusLater.at(i);
                const EntryStatus read = entryStatus(dirFd, file->fileSystemPath().constData());
                if (read.exists) {
                    file->setSize(read.size);
                    file->setDate(read.date);
                }
            } else {
                KDFile* file = keyed[size_t(i)];
                file->setNameSortKey(std::make_shared<const LocalizedSortKey>(file->name()));
            }
        }
    });
    ::closedir(dir);

    QList<KDFilePtr> sorted;
    sorted.reserve(files.size());
    for (QList<KDFilePtr>* group : {&groups[0], &groups[1]}) {
        std::sort(group->begin(), group->end(), [](const KDFilePtr& a, const KDFilePtr& b) {
            return a->nameSortKey()->compare(*b->nameSortKey()) < 0;
        });
        sorted.append(std::move(*group));
    }
    sorted.append(std::move(groups[2]));
    return sorted;
}

QString KDFilesList::normalizedFolderName(const QString& name, QString* suffix, qint32* folderType)
{
    for (const FolderSuffix& candidate : kFolderSuffixes) {
        const QLatin1String text(candidate.suffix);
        if (name.endsWith(text)) {
            if (suffix)
                *suffix = text;
            if (folderType)
                *folderType = candidate.type;
            return name.left(name.size() - text.size());
        }
    }
    if (suffix)
        *suffix = QString();
    if (folderType)
        *folderType = KDFileTypeFolder;
    return name;
}
