#include "library/KDLibraryRegistry.h"

#include "browser/KDRowActions.h"
#include "library/KDAddToFavoritesCommand.h"
#include "library/KDDownloadAllCommand.h"
#include "library/KDDownloadCommand.h"

#include <mutex>

void KDLibraryRegistry::registerRowActions()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A new favourites command each time, the one shared "Download", and
        // a "Download All" for the folder it is named.
        KDRowActions::registerMaker(KDRowAction::AddToFavorites, [](const QString&) -> KDCommandPtr {
            return KDCommand::command<KDAddToFavoritesCommand>();
        });
        KDRowActions::registerMaker(KDRowAction::Download,
                                    [](const QString&) -> KDCommandPtr { return KDDownloadCommand::command(); });
        KDRowActions::registerMaker(KDRowAction::DownloadAll, [](const QString& folderName) -> KDCommandPtr {
            return KDDownloadAllCommand::commandWithFolderName(folderName);
        });
    });
}

// Every program that links the library keeps this file (the library asks
// the linker for this symbol), and so has the row actions registered as it
// loads.
extern "C" void vantroc_library_registry()
{
}

namespace {

const bool g_rowActionsRegistered = (KDLibraryRegistry::registerRowActions(), true);

} // namespace
