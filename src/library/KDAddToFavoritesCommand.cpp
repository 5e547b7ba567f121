/*
 * A command that puts one media record into the shared favourites store and then confirms it by
 * file name in an alert.
 */
#include "library/KDAddToFavoritesCommand.h"

#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "platform/foundation/Localization.h"

#include <QDebug>

KDAddToFavoritesCommand::KDAddToFavoritesCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Add to Favorites"));
}

void KDAddToFavoritesCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    if (!media) {
        qWarning("[KDAddToFavoritesCommand] no record to add");
        return;
    }
    KDFavorites::shared().addFavorite(media);

    // The name goes in after the translation, so a language may place it where its grammar wants:
    // for a.mp3 the untranslated text becomes 'a.mp3' added.
    QString message = foundation::localized("'%@' added");
    message.replace(QLatin1String("%@"), media->filename());
    KNAlertController* alert = KNAlertController::alertControllerWithTitle(foundation::localized("Favorites"), message,
                                                                           KNAlertController::StyleAlert);
    alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("OK"), KNAlertAction::StyleDefault));
    alert->show();
}
