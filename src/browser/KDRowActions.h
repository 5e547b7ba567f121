#pragma once

#include "browser/KDCommand.h"

#include <QList>
#include <QString>

#include <functional>
#include <initializer_list>

// The actions a listed row offers beside opening and playing whose commands
// belong to an area above the browser.
enum class KDRowAction : qint32 {
    AddToFavorites, // "Add to Favorites": keeps the row's record among the favourites
    Download,       // "Download": the row's file
    DownloadAll,    // "Download All": the listed records of the row's kind, into one named folder
};

// The commands of the row actions, for the loaders that make rows. The area
// that owns each action registers one maker for it as the program loads,
// before any row is made; an action with no maker has no command, and the
// loaders leave it out of their rows. Makers are registered before main()
// (tests re-register on the main thread); once they are, rows may be made on
// any thread, as loaders build long listings on the pool.
class KDRowActions {
public:
    // Makes the command of one action. `folderName` names the folder
    // "Download All" fills; the other actions are handed a null string.
    using Maker = std::function<KDCommandPtr(const QString& folderName)>;

    // Serves `action` with `maker` (empty: none) and answers the maker it
    // replaces.
    static Maker registerMaker(KDRowAction action, Maker maker);

    // The command of `action`; nullptr when no maker serves it.
    static KDCommandPtr command(KDRowAction action, const QString& folderName = QString());
    static KDCommandPtr addToFavorites() { return command(KDRowAction::AddToFavorites); }
    static KDCommandPtr download() { return command(KDRowAction::Download); }
    static KDCommandPtr downloadAll(const QString& folderName)
    {
        return command(KDRowAction::DownloadAll, folderName);
    }

    // `commands` in their order without the null ones: a row's extra
    // commands leave out the actions that have no maker.
    static QList<KDCommandPtr> present(std::initializer_list<KDCommandPtr> commands);

    KDRowActions() = delete;
};
