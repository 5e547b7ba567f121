/*
 * Puts a question between the row's "Delete" and the favourites store: executeWithMedia() only
 * builds and shows an alert, and the removal sits in the handler of its "Delete" action.
 */
#include "library/KDRemoveFromFavoritesCommand.h"

#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "platform/foundation/Localization.h"

KDRemoveFromFavoritesCommand::KDRemoveFromFavoritesCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Delete"));
    setIsDelete(true);
}

void KDRemoveFromFavoritesCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    if (!media)
        return;
    // A file "a.mp3" gives: Delete "a.mp3"? A translation has to keep "%@", or the name is
    // missing.
    const QString message = foundation::localized("Delete \"%@\"?").replace(QLatin1String("%@"), media->filename());
    KNAlertController* alert = KNAlertController::alertControllerWithTitle(foundation::localized("Delete"), message,
                                                                           KNAlertController::StyleAlert);
    alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Cancel"), KNAlertAction::StyleDefault));
    // The handler has its own copy of the shared pointer, so the record outlives its row while the
    // alert is open.
    alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Delete"), KNAlertAction::StyleDestructive,
                                                    [media] { KDFavorites::shared().removeFavorite(media); }));
    alert->show();
}
