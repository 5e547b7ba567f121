#pragma once

#include "browser/KDGroupedLoader.h"
#include "sources/network/KDServerListViewElement.h"

#include <QList>
#include <QString>

// The one loader of every servers screen (KDServersCommand::sharedLoader()).
// It builds three sections afresh at every getItems() from the current state
// of the discovery services, the manual servers store and the cloud account
// managers:
//   0 "Auto": the refresh row, discovered DLNA media servers and SMB hosts;
//     or, when nothing was discovered and local-network access is denied,
//     one no-network row (and the no-network layout);
//   1 "Manual": the "Add" row, manual SMB and FTP servers, cloud accounts;
//   2 "Other": "Open Network Stream".
// Each change those sources announce makes the list re-read it once. Main
// thread only; the loader lives for the process and never stops observing.
class KDServersLoader : public KDGroupedLoader {
public:
    KDServersLoader();
    ~KDServersLoader() override;

    // Registers the servers screen's cells, header and layouts (once).
    static void registerClasses();

    // Whether the refresh row shows its waiting state.
    bool refresh() const { return m_refresh; }
    // Sets the waiting state; the caller then calls notifyUpdated().
    void updateRefreshElement(bool refresh);
    // Asks the list to read the sections again.
    void notifyUpdated();

    KDGroupedResultPtr getItems() override;

    // The localised "%@: %@" of the kind word and the item text.
    static QString kindDetails(const QString& kind, const QString& item);

    // Cloud account rows, in each manager's order, named as the user knows
    // the account. Their tap and account commands come with the cloud
    // browsing screens; until then the rows carry none.
    static QList<KDListViewElementPtr> dropboxAccountRows();
    static QList<KDListViewElementPtr> googleDriveAccountRows();
    static QList<KDListViewElementPtr> oneDriveAccountRows();

private:
    QList<KDListViewElementPtr> discoveredRows() const;
    static QList<KDListViewElementPtr> manualRows();

    bool m_refresh = false;
};
