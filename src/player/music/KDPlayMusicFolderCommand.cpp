#include "player/music/KDPlayMusicFolderCommand.h"

#include "cast/KDRenderersList.h"
#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "model/KNAlertUtils.h"
#include "model/KNMediaFormats.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "player/music/KDMusicPlayerUtils.h"
#include "sources/local/KDLocalURL.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString joinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

KDPlayMusicFolderCommand::KDPlayMusicFolderCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Play Folder"));
}

std::shared_ptr<KDPlayMusicFolderCommand> KDPlayMusicFolderCommand::commandWithFolder(const QString& folder)
{
    auto command = std::make_shared<KDPlayMusicFolderCommand>();
    command->setFolder(folder);
    return command;
}

std::shared_ptr<KDPlayMusicFolderCommand> KDPlayMusicFolderCommand::addFolderCommand(const QString& folder)
{
    auto command = commandWithFolder(folder);
    command->setAddFolder(true);
    return command;
}

void KDPlayMusicFolderCommand::setAddFolder(bool addFolder)
{
    m_addFolder = addFolder;
    setName(foundation::localized(addFolder ? "Add Folder To Playback" : "Play Folder"));
}

QString KDPlayMusicFolderCommand::shuffleKey()
{
    return QStringLiteral("KDMusicPlayerSettingsShuffleKey");
}

void KDPlayMusicFolderCommand::executeWithMedia(const KDMediaInfoPtr&)
{
    const KDRendererPtr renderer = KDRenderersUtils::currentRenderer();
    if (!renderer)
        return;
    switch (renderer->type()) {
    case KDRendererTypeChromecast:
        KNAlertUtils::showWarning(foundation::localized("This media file cannot be played by your Chromecast. \"%@\" "
                                                        "supports playback from DLNA / Dropbox / OneDrive servers only.")
                                      .replace(QStringLiteral("%@"), renderer->name()));
        return;
    case KDRendererTypeDLNA:
        KNAlertUtils::showWarning(foundation::localized("This media file cannot be played by your DLNA renderer. "
                                                        "\"%@\" supports playback from DLNA servers only.")
                                      .replace(QStringLiteral("%@"), renderer->name()));
        return;
    case KDRendererTypeDevice:
        break;
    default:
        return;
    }

    const QList<KDMediaInfoPtr> records = musicRecordsInFolder(m_folder);
    if (records.isEmpty()) {
        qDebug() << "[KDPlayMusicFolderCommand] no music files below" << m_folder;
        return;
    }
    if (m_addFolder) {
        KDMusicPlayerUtils::shared().addToRenderer(renderer, records);
        return;
    }
    const bool shuffle = foundation::UserDefaults::standardUserDefaults().boolForKey(shuffleKey());
    const qint64 start = shuffle ? qint64(QRandomGenerator::global()->bounded(qint64(records.size()))) : 0;
    KDMusicPlayerUtils::shared().playOnRenderer(renderer, records, start);
}

QList<KDMediaInfoPtr> KDPlayMusicFolderCommand::musicRecordsInFolder(const QString& folder)
{
    // The folder is a path inside Documents; one that climbs out is refused.
    const QString cleaned = QDir::cleanPath(folder);
    if (cleaned == QStringLiteral("..") || cleaned.startsWith(QStringLiteral("../")) || QDir::isAbsolutePath(cleaned))
        return {};
    const QString relativeFolder = folder.isEmpty() || cleaned == QStringLiteral(".") ? QString() : cleaned;
    const QString root = KDUtils::documentsFolder(relativeFolder);
    if (!QFileInfo(root).isDir())
        return {};

    QList<KDMediaInfoPtr> records;
    // Listing order, hidden entries included; linked folders are not entered.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir rootDir(root);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.exists() || info.isDir())
            continue;
        const QString filename = info.fileName();
        bool native = false;
        if (!KNMediaFormats::musicExtensionSupported(extension(filename), &native))
            continue;
        const QString relativePath = joinPath(relativeFolder, rootDir.relativeFilePath(info.filePath()));
        auto url = KDLocalURL::initWithFilePath(relativePath);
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
        const qsizetype slash = relativePath.lastIndexOf(u'/');
        media->setPath(slash > 0 ? relativePath.left(slash) : QString());
        records.append(std::move(media));
    }
    return records;
}
