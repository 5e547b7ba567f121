/*
 * Deletes one SMB file or folder after asking the user. executeWithMedia shows the question, and
 * its "Delete" button calls deleteItem, which removes the item on a background thread and returns
 * to the main thread for the alerts and the notification. The loader uuid given at creation is
 * sent with that notification, so the list that made the command can reload itself.
 */
#include "sources/network/smb/KDDeleteSMBCommand.h"

#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBURL.h"
#include "model/KDAlertController.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNAlertUtils.h"
#include "model/KNUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "sources/network/smb/KDBrowseSMBLoader.h"

#include <QDebug>
#include <QPointer>

KDDeleteSMBCommand::KDDeleteSMBCommand()
{
    setType(KDCommandTypeExecute);
    setIsDelete(true);
    setName(foundation::localized("Delete"));
}

std::shared_ptr<KDDeleteSMBCommand> KDDeleteSMBCommand::commandWithUrl(const std::shared_ptr<KNSMBURL>& url,
                                                                      const QString& filename,
                                                                      const QString& loaderUUID)
{
    auto command = std::make_shared<KDDeleteSMBCommand>();
    command->m_url = url;
    command->m_filename = filename;
    command->m_loaderUUID = loaderUUID;
    return command;
}

void KDDeleteSMBCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    // The name is put in after the translation is looked up, so the lookup key stays the same for
    // each file.
    const QString message = foundation::localized("Delete \"%@\"?").replace(QLatin1String("%@"), m_filename);
    auto* alert = new KDAlertController(foundation::localized("Delete"), message, ui::AlertController::StyleAlert);
    auto self = std::static_pointer_cast<KDDeleteSMBCommand>(shared_from_this());
    // Settled now, so the handler needs only a bool. Null media counts as a file, which suits the
    // plain file rows that have no media info.
    const bool folder = media && media->type() == KDMediaTypeFolder;
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleDefault));
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Delete"),
                                                       ui::AlertAction::StyleDestructive,
                                                       [self, folder] { self->deleteItem(folder); }));
    ui::ViewController* top = KNUtils::topViewController();
    if (!top || !top->presentViewController(alert, true)) {
        // An alert that was not shown is still owned here. Nothing is deleted on the server
        // without the confirmation.
        qWarning("[KDDeleteSMBCommand] no screen to confirm the removal on");
        delete alert;
    }
}

void KDDeleteSMBCommand::deleteItem(bool folder)
{
    if (!m_url)
        return;
    // The overlay may be closed before the server answers, so the pointer is guarded and tested
    // again before it is used.
    QPointer<KNAlertController> overlay = KNAlertUtils::showAlertWithoutButtons(foundation::localized("Please wait"));
    // The log-on goes to the SMB access only, inside this in-memory address.
    const QString address = m_url->login().accessAddress(m_url->url()).toString(QUrl::FullyEncoded);
    auto self = std::static_pointer_cast<KDDeleteSMBCommand>(shared_from_this());
    // The removal waits for the server, so it must not run on the main thread. The address is
    // copied in as a string, and self keeps the command alive until the answer is handled.
    foundation::Dispatch::globalAsync([self, overlay, address, folder] {
        const bool removed = folder ? KNSMB::shared().removeFolder(address) : KNSMB::shared().removeFile(address);
        foundation::Dispatch::mainAsync([self, overlay, removed] {
            // The overlay goes first, so that the error alert is not shown on top of it.
            if (overlay)
                overlay->dismissViewControllerAnimated(false);
            if (!removed)
                KNAlertUtils::showError(
                    foundation::localized("Could not delete \"%@\"").replace(QLatin1String("%@"), self->m_filename));
            // Posted after a failure too, so the list is read again and shows what the server
            // holds now. It is sent on the main thread because the loader's handler runs from it.
            foundation::NotificationCenter::defaultCenter().postNotificationWithValue(
                KDBrowseSMBLoader::fileDeletedNotification(), self->m_loaderUUID);
        });
    });
}
