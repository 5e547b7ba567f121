#pragma once

#include "browser/KDCommand.h"
#include "browser/KDGroupedLoader.h"

#include <QList>

// The Favorites screen's sections, read afresh from the favourites store at
// every getItems(): the music library and Photos, Documents, then one section
// per server or cloud account (DLNA, discovered SMB hosts, manual SMB
// servers, FTP, Dropbox, Google Drive, OneDrive), each under a
// KDFavoritesHeader, laid out by "KDFavoritesLayout"; with no favourite, one
// hint cell laid out by "KDDefaultEmptyLayout". Every
// "KDFavoritesChangedNotification" makes the list read it again. Main thread
// only.
class KDFavoritesLoader : public KDGroupedLoader {
public:
    KDFavoritesLoader();
    ~KDFavoritesLoader() override;

    // Asks the list to read the sections again.
    void notifyUpdated();

    KDGroupedResultPtr getItems() override;

    // The long-press commands of the favourite at `index` of the `count`
    // favourites of its group: move backward (not the first), move forward
    // (not the last), "Fix Alias..." (DLNA only), then "Delete".
    static QList<KDCommandPtr> extraCommandsForIndex(quint64 index, quint64 count, bool isDLNA);
};
