#pragma once

#include "browser/KDCommand.h"
#include "browser/KDGroupedLoader.h"

// The History screen's one section, read afresh from the history store at
// every getItems(): one row per record, newest first, each playing only its
// own item and offering "Open Folder" and "Delete"; records of no known
// location are left out. An empty history gives the row "History is empty".
// Read again on "KDHistoryChangedNotification" only. Main thread only.
class KDHistoryLoader : public KDGroupedLoader {
public:
    KDHistoryLoader();
    ~KDHistoryLoader() override;

    // Asks the list to read the section again.
    void notifyUpdated();

    KDGroupedResultPtr getItems() override;

    // The command that opens the folder a record came from (its name is the
    // browse command's own); nullptr for a location of no source.
    static KDCommandPtr folderCommandForMedia(const KDMediaInfoPtr& media);
};
