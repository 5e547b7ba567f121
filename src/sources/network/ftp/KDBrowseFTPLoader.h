#pragma once

#include "access/ftp/KDACFTPEntry.h"
#include "browser/KDPlainLoader.h"

#include <QString>

#include <atomic>
#include <memory>

// The rows of one folder of a manual FTP server. start() looks the server up
// (main thread), then fetches and parses the listing on the global queue and
// hands every row to the list at once, on the main thread, in listing order:
// folders, then files, each in the file browser's order of names. Folders
// (and links to folders) open the next column; videos, pictures and music
// play; every other file is a plain row. Subtitle files also go with each
// video whose name they match. A failed listing, or a server that no longer
// exists, ends in the error result, whose text is the reason when the failure
// tells it (the log-on was refused, the server did not answer, the listing
// was given up at its size or time limit) and empty otherwise. Nothing is cached: each
// start() lists again. A listing still running when the loader goes (its list
// was left) is cancelled and its connections closed; a listing also ends
// after KDFTP::listTimeLimit().
class KDBrowseFTPLoader : public KDPlainLoader {
public:
    static std::shared_ptr<KDBrowseFTPLoader> loaderWithServerUuid(const QString& serverUuid, const QString& folder);
    ~KDBrowseFTPLoader() override;

    QString serverUuid() const { return m_serverUuid; }
    QString folder() const { return m_folder; }

    void start() override;

    // The rows for `entries` (sorted) of `folder` on the server. Any thread.
    static QList<KDListViewElementPtr> rowsForEntries(const QList<KDACFTPEntryPtr>& entries, const QString& serverUuid,
                                                      const QString& host, const QString& folder);

private:
    class RowMaker;

    QString m_serverUuid;
    QString m_folder;
    // Set when the loader goes; the running listing watches it.
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};
