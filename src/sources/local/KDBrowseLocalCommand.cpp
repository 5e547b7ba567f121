/*
 * Builds commands that open one folder, or the root of a media kind, as a list. The factories that
 * take a folder all end in commandWithFolderPath(), which stores the folder as bytes beside the
 * kind bits; controllerWithFrame() later hands both to a new loader and wraps it in a view holder
 * together with searchViewCommands(). Those commands flip switches shared with the loaders, and
 * the notification posted after a flip makes the loaders rebuild their rows.
 */
#include "sources/local/KDBrowseLocalCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDSearchView.h"
#include "model/KNAnalytics.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "sources/local/KDBrowseLocalCommandSettings.h"
#include "sources/local/KDBrowseLocalLoader.h"
#include "sources/local/KDFileManager.h"

KDBrowseLocalCommand::KDBrowseLocalCommand()
{
    setType(KDCommandTypeOpen);
    setName(foundation::localized("Open"));
}

std::shared_ptr<KDBrowseLocalCommand> KDBrowseLocalCommand::commandWithFolder(const QString& folder,
                                                                              qint32 browseType)
{
    // A null or empty text encodes to empty bytes, which is the form that stands for the root.
    return commandWithFolderPath(QFile::encodeName(folder), browseType);
}

std::shared_ptr<KDBrowseLocalCommand> KDBrowseLocalCommand::commandWithFolderPath(const QByteArray& folderPath,
                                                                                  qint32 browseType)
{
    auto command = KDCommand::command<KDBrowseLocalCommand>();
    command->setFolderPath(folderPath);
    command->setBrowseType(browseType);
    return command;
}

std::shared_ptr<KDBrowseLocalCommand> KDBrowseLocalCommand::commandWithFolder(const QString& folder)
{
    return commandWithFolder(folder, BrowseTypeAll);
}

std::shared_ptr<KDBrowseLocalCommand> KDBrowseLocalCommand::musicCommandWithFolder(const QString& folder)
{
    return commandWithFolder(folder, BrowseTypeMusic);
}

std::shared_ptr<KDBrowseLocalCommand> KDBrowseLocalCommand::videoCommandWithFolder(const QString& folder)
{
    return commandWithFolder(folder, BrowseTypeVideos);
}

std::shared_ptr<KDBrowseLocalCommand> KDBrowseLocalCommand::imageCommandWithFolder(const QString& folder)
{
    return commandWithFolder(folder, BrowseTypeImages);
}

QList<std::shared_ptr<KDSearchViewCommand>> KDBrowseLocalCommand::searchViewCommands() const
{
    QList<std::shared_ptr<KDSearchViewCommand>> commands;
    if (!m_folderPath.isEmpty())
        return commands;
    // BrowseTypeAll has no root entries, so the loop adds nothing for it and needs no case of its
    // own.
    for (const KDBrowseLocalRootEntry& entry : KDBrowseLocalLoader::rootEntries(m_browseType)) {
        // Both lambdas copy the entry, since the list being walked is gone once the loop ends. The
        // text is worked out at each call, so it turns from "Hide" to "Show" after a flip.
        auto name = [entry]() {
            QString text = entry.hidden()->boolValue() ? foundation::localized("Show %@")
                                                       : foundation::localized("Hide %@");
            return text.replace(QLatin1String("%@"), entry.name());
        };
        auto handler = [entry]() {
            // The flip comes before the post: an observer rebuilding its rows during the post
            // would otherwise read the old value.
            entry.hidden()->toggle();
            foundation::NotificationCenter::defaultCenter().postNotification(
                KDBrowseLocalCommandSettings::changedNotification());
        };
        commands.append(std::make_shared<KDSearchViewCommand>(entry.symbol, name, handler));
    }
    return commands;
}

QWidget* KDBrowseLocalCommand::controllerWithFrame(const QRectF& frame)
{
    switch (m_browseType) {
    case BrowseTypeMusic:
        KNAnalytics::logEventWithName(QStringLiteral("menu_action"), QStringLiteral("music"));
        KDFileManager::setState(0);
        break;
    case BrowseTypeVideos:
        KNAnalytics::logEventWithName(QStringLiteral("menu_action"), QStringLiteral("videos"));
        KDFileManager::setState(1);
        break;
    case BrowseTypeImages:
        KNAnalytics::logEventWithName(QStringLiteral("menu_action"), QStringLiteral("images"));
        KDFileManager::setState(2);
        break;
    // BrowseTypeAll and combinations of bits land here and leave the KDFileManager state as it
    // was.
    default:
        KNAnalytics::logEventWithName(QStringLiteral("menu_action"), QStringLiteral("local_unknown"));
        break;
    }
    return new KDPlainCollectionViewHolder(frame, KDBrowseLocalLoader::loaderWithFolderPath(m_browseType, m_folderPath),
                                           searchViewCommands());
}
