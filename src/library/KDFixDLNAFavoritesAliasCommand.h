#pragma once

#include "browser/KDCommand.h"

#include <memory>

class KDDLNAFavoritesAliasFixer;

// "Fix Alias...": finds a DLNA favourite again on its server after the server
// renumbered its objects, and rewrites the stored record (see
// KDDLNAFavoritesAliasFixer). One repair per command object: running it again
// drops the repair it started before.
class KDFixDLNAFavoritesAliasCommand : public KDCommand {
public:
    KDFixDLNAFavoritesAliasCommand();
    ~KDFixDLNAFavoritesAliasCommand() override;

    // Stops the running repair, if any, and starts a new one for `media` (the
    // record the favourites store holds). A null record does nothing.
    void executeWithMedia(const KDMediaInfoPtr& media) override;
    using KDCommand::executeWithMedia;

    // The repair this command started last, or null.
    std::shared_ptr<KDDLNAFavoritesAliasFixer> fixer() const { return m_fixer; }

private:
    std::shared_ptr<KDDLNAFavoritesAliasFixer> m_fixer;
};
