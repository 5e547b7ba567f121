/*
 * Runs one repair at a time and keeps the latest fixer in a member, which starting another
 * replaces.
 */
#include "library/KDFixDLNAFavoritesAliasCommand.h"

#include "library/KDDLNAFavoritesAliasFixer.h"
#include "platform/foundation/Localization.h"

KDFixDLNAFavoritesAliasCommand::KDFixDLNAFavoritesAliasCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Fix Alias..."));
}

KDFixDLNAFavoritesAliasCommand::~KDFixDLNAFavoritesAliasCommand() = default;

void KDFixDLNAFavoritesAliasCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    if (!media)
        return;
    // Others may hold the old fixer through fixer(), so replacing the pointer alone might not end
    // its work.
    if (m_fixer)
        m_fixer->setStop(true);
    m_fixer = std::make_shared<KDDLNAFavoritesAliasFixer>();
    m_fixer->setFavorite(media);
    m_fixer->start();
}
