#pragma once

#include "access/dlna/KNDLNAMediaItem.h"
#include "browser/KDPlainLoader.h"

#include <QString>

#include <memory>
#include <optional>

namespace upnp {
class Abort;
}

// The rows of one container of a media server, or of a search on it, read
// page by page (30 objects a page) through the DLNA browser on the global
// pool and handed to the list on the main thread, in the server's order.
// The first ten pages appear one by one, later ones in batches of four
// pages. A server's root folder starts with a "(Search)" row once it has
// objects. A failed page ends the run in the error state "Click to retry" with
// the rows read so far kept; the retry reads again from the page that
// failed. A search the server answers by saying that it cannot search ends
// in the error state "Search is not supported by this server", which offers
// no retry. A run whose list released the loader stops at once: the page on
// its way is given up on and its connection closed.
// A loader that checks the title (a folder kept in favourites or history,
// or a list opened again, whose id the server may have given to another
// object after a rescan) asks the server for the folder first
// (KDDLNAObjectCheck: its title and the titles of the folders above it
// against the path): when the server has no object of that id, or another
// one, the run ends in an error state that says it moved (pointing to
// "Fix Alias..." when the list is a favourite's, which offers it), without a
// row of the other object; a tap checks again. When the server does not
// answer that question, the folder is read as usual.
// A row of an item plays once the server confirms it
// (KDCheckedDLNAPlayCommand, with the update id of the container's first
// page); when the server changed the list since it was read, the alert's
// "Open Again" hands the list a fresh loader that checks the folder.
// A change of the sorting choice hands the list a fresh loader. A server
// that pages on without end is read up to rowLimit() rows, or until a page
// repeats an earlier one, and the run ends done with what came until then.
class KDBrowseDLNALoader : public KDPlainLoader {
public:
    // `searchString` null (or empty) browses `folderUuid`; otherwise searches
    // the server for titles containing it.
    static std::shared_ptr<KDBrowseDLNALoader> loaderWithServer(const QString& serverName, const QString& serverUuid,
                                                               const QString& folderUuid, const QString& fullPath,
                                                               const QString& searchString = QString());
    ~KDBrowseDLNALoader() override;

    QString serverName() const { return m_serverName; }
    QString serverUuid() const { return m_serverUuid; }
    QString folderUuid() const { return m_folderUuid; }
    QString fullPath() const { return m_fullPath; }
    QString searchString() const { return m_searchString; }
    bool checksTitle() const { return m_checksTitle; }
    void setChecksTitle(bool checks) { m_checksTitle = checks; }
    // A favourite's folder: the moved folder's error points to "Fix Alias...".
    bool fixAliasOffered() const { return m_fixAliasOffered; }
    void setFixAliasOffered(bool offered) { m_fixAliasOffered = offered; }
    // Where the last run stopped; empty before the first run ends and after
    // a run on a server that cannot search.
    std::optional<qint32> lastStartIndex() const { return m_lastStartIndex; }

    void start() override;
    void errorAction() override;
    void sortingFlagChanged();
    // Hands the list a fresh loader of the same folder that checks the
    // folder first (its id may name another one since).
    void openAgain();
    // The sort criteria for the current sorting choice, or "" when the
    // server cannot sort that way. Main thread.
    QString getSortCriteria() const;

    // The row of one item of the container, read when the container's
    // update id was `updateID` ("" when unknown). Any thread.
    KDListViewElementPtr rowForItem(const KNDLNAMediaItemPtr& item, const QString& updateID = QString()) const;

    // The most rows one run reads from a container.
    static constexpr qint32 defaultRowLimit = 100000;
    static qint32 rowLimit();
    // Tests: another limit for runs started from now on (0: the default).
    static void setRowLimitForTesting(qint32 rows);

private:
    std::shared_ptr<KDBrowseDLNALoader> freshLoader() const;
    void runFrom(qint32 start);
    // Holds the loader only between pages, so that the list's letting go
    // ends it (and aborts the page in flight) while a page is on its way.
    static void browseThread(const std::weak_ptr<KDBrowseDLNALoader>& weak, const std::shared_ptr<upnp::Abort>& abort,
                             qint32 start, const QString& sort);

    QString m_serverName;
    QString m_serverUuid;
    QString m_folderUuid;
    QString m_fullPath;
    QString m_searchString;
    QString m_serverIP;
    bool m_checksTitle = false;
    bool m_fixAliasOffered = false;
    std::optional<qint32> m_lastStartIndex;
    // Aborted when the loader goes.
    std::shared_ptr<upnp::Abort> m_abort;
};
