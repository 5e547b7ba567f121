/*
 * Asks for confirmation in an alert and deletes the playlist from the alert's "Delete" action, not
 * from the command itself.
 */
#include "player/music/KDDeleteLocalPlaylistCommand.h"

#include "model/KDAlertController.h"
#include "model/KDMediaInfo.h"
#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"
#include "player/music/KDMusicPlayerPlaylists.h"

#include <QDebug>

KDDeleteLocalPlaylistCommand::KDDeleteLocalPlaylistCommand()
{
    setType(KDCommandTypeExecute);
    setIsDelete(true);
    setName(foundation::localized("Delete"));
}

void KDDeleteLocalPlaylistCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    if (!media)
        return;
    const QString name = media->filename();
    const QString message = foundation::localized("Delete \"%@\"?").replace(QLatin1String("%@"), name);
    auto* alert = new KDAlertController(foundation::localized("Delete"), message, ui::AlertController::StyleAlert);
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleDefault));
    // The answer comes after this method has returned, so the action holds its own copy of the
    // name and needs neither the command nor the record.
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Delete"),
                                                       ui::AlertAction::StyleDestructive,
                                                       [name] { KDMusicPlayerPlaylists::deletePlaylistWithName(name); }));
    ui::ViewController* top = KNUtils::topViewController();
    // An alert that could not be presented still belongs to this method, which must delete it or
    // it would leak.
    if (!top || !top->presentViewController(alert, true)) {
        qWarning().noquote() << "[KDDeleteLocalPlaylistCommand] no screen to confirm deleting" << name;
        delete alert;
    }
}
