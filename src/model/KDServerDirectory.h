#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

// The lists of servers the sources keep (manual SMB and FTP servers, cloud
// accounts), as the stores of records see them: which identifiers are known,
// whether a list is complete, and the notification that names a removed
// server. The sources register their lists at start, before any store is
// made; a store that finds none registered treats every list as incomplete
// (it then prunes nothing). Main thread.
class KDServerDirectory {
public:
    struct ServerList {
        QString removedNotification;                // posted with the removed server's identifier
        std::function<QSet<QString>()> identifiers; // every server it holds
        std::function<bool()> isComplete;           // false while its list is still being read
        QList<qint32> locations;                    // the record locations its servers serve
    };

    // Adds `list` after those registered before it.
    static void registerServerList(ServerList list);
    static const std::vector<ServerList>& serverLists();

    KDServerDirectory() = delete;
};
