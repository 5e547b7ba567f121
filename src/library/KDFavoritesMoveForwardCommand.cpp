/*
 * Passes the chosen favourite to the shared store, which does the reordering; a null media is
 * ignored. The title is read once, at construction, and extraCommandsForIndex() leaves this
 * command out for the last favourite.
 */
#include "library/KDFavoritesMoveForwardCommand.h"

#include "model/KDFavorites.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Device.h"

KDFavoritesMoveForwardCommand::KDFavoritesMoveForwardCommand()
{
    setType(KDCommandTypeExecute);
    setName(ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad ? foundation::localized("Move Right")
                                                                       : foundation::localized("Move Down"));
}

void KDFavoritesMoveForwardCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    if (media)
        KDFavorites::shared().moveForward(media);
}
