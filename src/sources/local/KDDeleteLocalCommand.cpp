/*
 * Asks for confirmation, then deletes either one folder or one media record's file together with
 * its subtitles. A non-empty folder path selects the folder, and the record passed in is then
 * ignored. executeWithMedia only builds and presents the alert; the removal happens in deleteItem,
 * run by the alert's Delete action, which shows an error if anything could not be removed.
 */
#include "sources/local/KDDeleteLocalCommand.h"

#include "model/KDAlertController.h"
#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "model/KNAlertUtils.h"
#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"
#include "sources/local/KDFilesList.h"
#include "sources/local/KDLocalFileOperations.h"

#include <QDebug>
#include <QFile>

KDDeleteLocalCommand::KDDeleteLocalCommand()
{
    setType(KDCommandTypeExecute);
    setIsDelete(true);
    setName(foundation::localized("Delete"));
}

std::shared_ptr<KDDeleteLocalCommand> KDDeleteLocalCommand::commandWithFolder(const QString& folder)
{
    return commandWithFolderPath(QFile::encodeName(folder));
}

std::shared_ptr<KDDeleteLocalCommand> KDDeleteLocalCommand::commandWithFolderPath(const QByteArray& folderPath)
{
    auto command = std::make_shared<KDDeleteLocalCommand>();
    command->setFolderPath(folderPath);
    return command;
}

QString KDDeleteLocalCommand::displayName(const KDMediaInfoPtr& media) const
{
    if (!m_folderPath.isEmpty()) {
        const QString folder = this->folder();
        // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole text; "Music/Live" gives
        // "Live".
        const QString last = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
        return KDFilesList::normalizedFolderName(last, nullptr, nullptr);
    }
    return media ? media->filename() : QString();
}

void KDDeleteLocalCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    if (m_folderPath.isEmpty() && !media)
        return;
    const QString name = displayName(media);
    const QString message = foundation::localized("Delete \"%@\"?").replace(QLatin1String("%@"), name);
    auto* alert = new KDAlertController(foundation::localized("Delete"), message, ui::AlertController::StyleAlert);
    // The Delete action captures this reference, which keeps the command alive while the alert
    // waits for an answer. shared_from_this needs a command already owned by a shared_ptr, as the
    // factories arrange.
    auto self = std::static_pointer_cast<KDDeleteLocalCommand>(shared_from_this());
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleDefault));
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Delete"),
                                                       ui::AlertAction::StyleDestructive,
                                                       [self, media] { self->deleteItem(media); }));

    ui::ViewController* top = KNUtils::topViewController();
    // An alert that was not presented still belongs to this method and has to be deleted here;
    // nothing has been removed from disk then.
    if (!top || !top->presentViewController(alert, true)) {
        qWarning().noquote() << "[KDDeleteLocalCommand] no screen to confirm deleting" << name;
        delete alert;
    }
}

void KDDeleteLocalCommand::deleteItem(const KDMediaInfoPtr& media)
{
    bool removed = false;
    if (!m_folderPath.isEmpty()) {
        removed = KDLocalFileOperations::removeItem(KDUtils::documentsFolderPath(m_folderPath));
    } else if (media) {
        const QByteArray path = KDLocalFileOperations::localPath(media->url());
        // The subtitles stay while their video could not be removed.
        if (!path.isEmpty() && KDLocalFileOperations::removeItem(path)) {
            removed = true;
            // removeItem stands left of && so that each subtitle is tried even after an earlier
            // one failed. One failure leaves removed false, so the error appears although the
            // video itself is gone.
            for (const QByteArray& subtitle : KDLocalFileOperations::subtitlesOwnedByVideo(path, media->subtitles()))
                removed = KDLocalFileOperations::removeItem(subtitle) && removed;
        }
    }
    if (!removed)
        KNAlertUtils::showError(
            foundation::localized("Could not delete \"%@\"").replace(QLatin1String("%@"), displayName(media)));
}
