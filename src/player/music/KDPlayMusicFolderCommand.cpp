/*
 * Turns a folder inside Documents into a list of music records and hands it to KDMusicPlayerUtils.
 * Execution looks at the playback target first, so the folder is walked only when the target is
 * this device. The folder stays in file system bytes from the factory methods through the
 * recursive walk to the record URLs; the QString variants encode their argument and forward it.
 * The add flag chooses between appending to a queue and starting one.
 */
#include "player/music/KDPlayMusicFolderCommand.h"

#include "access/local/KDLocalURL.h"
#include "browser/KDPlaybackTargets.h"
#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "model/KNAlertUtils.h"
#include "model/KNMediaFormats.h"
#include "platform/foundation/Localization.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerUtils.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString withoutExtension(const QString& name)
{
    // A dot at index 0 is not taken as the start of an extension: ".mp3" stays whole here and has
    // an empty extension below, while "a.b.mp3" splits into "a.b" and "mp3".
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// Appends the music records of every file below the open folder `dirFd`
// (which it closes), in listing order, hidden entries included. `relative`
// is the folder's path relative to Documents. Entries are read by their
// bytes, so names that are not valid UTF-8 are reached; a link to a file
// counts, a link to a folder is not entered.
void collectMusic(int dirFd, const QByteArray& relative, QList<KDMediaInfoPtr>& records)
{
    // On success the stream owns dirFd and closedir releases it; on failure the descriptor is
    // still ours, hence the explicit close.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* raw = entry->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        const QByteArray name(raw);
        // Paths grow from the starting folder: relative "Music/Live" and name "a.mp3" give
        // "Music/Live/a.mp3". With an empty relative no slash is put in front.
        const QByteArray path = relative.isEmpty() ? name : relative + '/' + name;
        struct stat st;
        // Looks at the entry itself, not at what a link points to. A link to a folder therefore
        // never passes the S_ISDIR test, which keeps link cycles from recursing without end.
        if (::fstatat(::dirfd(dir), raw, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // Opened relative to the parent's descriptor, by raw name. O_NOFOLLOW makes the open
            // fail if the entry has become a link since it was examined. A subfolder that cannot
            // be opened is skipped and the walk goes on; each level keeps its own descriptor open
            // until its listing ends.
            const int sub = ::openat(::dirfd(dir), raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                collectMusic(sub, path, records);
            continue;
        }
        // The second look follows the link, so st now describes its target. A dangling link fails
        // here, and a link to a folder is dropped by the regular file test below.
        if (S_ISLNK(st.st_mode) && ::fstatat(::dirfd(dir), raw, &st, 0) != 0)
            continue;
        if (!S_ISREG(st.st_mode))
            continue;

        const QString filename = QFile::decodeName(name);
        bool native = false;
        if (!KNMediaFormats::musicExtensionSupported(extension(filename), &native))
            continue;
        // Built from the bytes, not from the decoded filename, because decoding a name that is not
        // valid UTF-8 may not be reversible and the URL has to reach the file.
        auto url = KDLocalURL::initWithFileSystemPath(path);
        if (!url)
            continue;
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeMusic);
        media->setFilename(filename);
        media->setTitle(withoutExtension(filename));
        media->setUrl(std::move(url));
        media->setNative(native);
        media->setLoadMetadata(true);
        media->setLocation(KDMediaLocationDocuments);
        media->setPath(relative.isEmpty() ? QString() : QFile::decodeName(relative));
        records.append(std::move(media));
    }
    ::closedir(dir);
}

} // namespace

KDPlayMusicFolderCommand::KDPlayMusicFolderCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Play Folder"));
}

std::shared_ptr<KDPlayMusicFolderCommand> KDPlayMusicFolderCommand::commandWithFolder(const QString& folder)
{
    return commandWithFolderPath(QFile::encodeName(folder));
}

std::shared_ptr<KDPlayMusicFolderCommand> KDPlayMusicFolderCommand::commandWithFolderPath(const QByteArray& folderPath)
{
    auto command = std::make_shared<KDPlayMusicFolderCommand>();
    command->setFolderPath(folderPath);
    return command;
}

std::shared_ptr<KDPlayMusicFolderCommand> KDPlayMusicFolderCommand::addFolderCommand(const QString& folder)
{
    return addFolderPathCommand(QFile::encodeName(folder));
}

std::shared_ptr<KDPlayMusicFolderCommand> KDPlayMusicFolderCommand::addFolderPathCommand(const QByteArray& folderPath)
{
    auto command = commandWithFolderPath(folderPath);
    command->setAddFolder(true);
    return command;
}

void KDPlayMusicFolderCommand::setAddFolder(bool addFolder)
{
    m_addFolder = addFolder;
    setName(foundation::localized(addFolder ? "Add Folder To Playback Queue" : "Play Folder"));
}

void KDPlayMusicFolderCommand::executeWithMedia(const KDMediaInfoPtr&)
{
    const KDPlaybackTargets::TargetPtr renderer = KDPlaybackTargets::checkedCurrentTarget();
    if (!renderer)
        return;
    switch (KDPlaybackTargets::kind(renderer)) {
    // The records made here are files of this device, so neither remote target gets them; the user
    // is told why and nothing is listed.
    case KDPlaybackTargetCast:
        KNAlertUtils::showWarning(foundation::localized("This media file cannot be played by your Chromecast. \"%@\" "
                                                        "supports playback from DLNA / Dropbox / OneDrive servers only.")
                                      .replace(QStringLiteral("%@"), KDPlaybackTargets::name(renderer)));
        return;
    case KDPlaybackTargetDLNA:
        KNAlertUtils::showWarning(foundation::localized("This media file cannot be played by your DLNA renderer. "
                                                        "\"%@\" supports playback from DLNA servers only.")
                                      .replace(QStringLiteral("%@"), KDPlaybackTargets::name(renderer)));
        return;
    case KDPlaybackTargetDevice:
        break;
    default:
        return;
    }

    const QList<KDMediaInfoPtr> records = musicRecordsInFolderPath(m_folderPath);
    if (records.isEmpty()) {
        qDebug() << "[KDPlayMusicFolderCommand] no music files below" << folder();
        return;
    }
    // Shuffle has no say when adding. If the target is not that of the last start, addToRenderer
    // itself plays the list from 0.
    if (m_addFolder) {
        KDMusicPlayerUtils::shared().addToRenderer(renderer, records);
        return;
    }
    const bool shuffle = KDMusicPlayerSettings::shared().shuffle();
    // The bound is exclusive: 12 records give a start from 0 to 11. The empty check above keeps
    // the bound positive. Only the start is random here; the list stays in listing order.
    const qint64 start = shuffle ? qint64(QRandomGenerator::global()->bounded(qint64(records.size()))) : 0;
    KDMusicPlayerUtils::shared().playOnRenderer(renderer, records, start);
}

QList<KDMediaInfoPtr> KDPlayMusicFolderCommand::musicRecordsInFolder(const QString& folder)
{
    return musicRecordsInFolderPath(QFile::encodeName(folder));
}

QList<KDMediaInfoPtr> KDPlayMusicFolderCommand::musicRecordsInFolderPath(const QByteArray& folder)
{
    // The folder is a path inside Documents; one that climbs out is refused.
    const std::shared_ptr<KDLocalURL> base = KDLocalURL::initWithFileSystemPath(folder);
    if (!base)
        return {};
    // The folder is opened and walked under the same base->relativePath(), so the record paths
    // match what was opened. Without O_NOFOLLOW a starting folder that is itself a link is
    // followed, unlike links met during the walk.
    const int dirFd = ::open(KDUtils::documentsFolderPath(base->relativePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return {};
    QList<KDMediaInfoPtr> records;
    // collectMusic closes dirFd on each of its ways out, so closing it here as well would be a
    // double close.
    collectMusic(dirFd, base->relativePath(), records);
    return records;
}
