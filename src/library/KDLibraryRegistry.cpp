// Hands the browser the library's row actions as the program loads, before
// main() and so before any row is made: "Add to Favorites", "Download" and
// "Download All" for the loaders' rows.

#include "browser/KDRowActions.h"
#include "library/KDAddToFavoritesCommand.h"
#include "library/KDDownloadAllCommand.h"
#include "library/KDDownloadCommand.h"

// Every program that links the library keeps this file (the library asks
// the linker for this symbol), and so has the row actions registered as it
// loads.
extern "C" void vantroc_library_registry()
{
}

namespace {

// A new favourites command each time, the one shared "Download", and a
// "Download All" for the folder it is named.
const bool g_rowActionsRegistered = [] {
    KDRowActions::registerMaker(KDRowAction::AddToFavorites, [](const QString&) -> KDCommandPtr {
        return KDCommand::command<KDAddToFavoritesCommand>();
    });
    KDRowActions::registerMaker(KDRowAction::Download,
                                [](const QString&) -> KDCommandPtr { return KDDownloadCommand::command(); });
    KDRowActions::registerMaker(KDRowAction::DownloadAll, [](const QString& folderName) -> KDCommandPtr {
        return KDDownloadAllCommand::commandWithFolderName(folderName);
    });
    return true;
}();

} // namespace
