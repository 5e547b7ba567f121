/*
 * Passes the chosen favourite to the shared store, which does the reordering; a null media is
 * ignored. The title is read once, at construction, and extraCommandsForIndex() leaves this
 * command out for the first favourite.
 */
#include "library/KDFavoritesMoveBackwardCommand.h"

#include "model/KDFavorites.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Device.h"

KDFavoritesMoveBackwardCommand::KDFavoritesMoveBackwardCommand()
{
    setType(KDCommandTypeExecute);
    setName(ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad ? foundation::localized("Move Left")
                                                                       : foundation::localized("Move Up"));
}

void KDFavoritesMoveBackwardCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    if (media)
        KDFavorites::shared().moveBackward(media);
}
