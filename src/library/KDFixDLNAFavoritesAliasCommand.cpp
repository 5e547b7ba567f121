#include "library/KDFixDLNAFavoritesAliasCommand.h"

#include "platform/foundation/Localization.h"

// The repair itself comes with KDDLNAFavoritesAliasFixer; until then the
// command is offered but does nothing.
class KDDLNAFavoritesAliasFixer {};

KDFixDLNAFavoritesAliasCommand::KDFixDLNAFavoritesAliasCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Fix Alias..."));
}

KDFixDLNAFavoritesAliasCommand::~KDFixDLNAFavoritesAliasCommand() = default;

void KDFixDLNAFavoritesAliasCommand::executeWithMedia(const KDMediaInfoPtr&)
{
}
