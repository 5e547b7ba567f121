#pragma once

#include "browser/KDPlainLoader.h"
#include "platform/cloud/DropboxWire.h"

#include <QSet>
#include <QString>

#include <map>

#include <memory>
#include <optional>

// The rows of one folder of a linked Dropbox account, page by page: each page
// of the listing is handed to the list as it arrives, in the service's order
// (the next page is asked for before the rows of this one are made).
// Folders open the next column; videos, music and pictures play (videos and
// pictures with the service's thumbnail as cover); every other file is an
// inert row. Subtitle files are matched to the folder's videos once, after
// the last page (or an error). No such account, a failed page, or a page
// that repeats a cursor already followed ends in the error state without
// text, the rows of earlier pages staying. A retry from the error row hands
// the list to a fresh loader, so no row is listed twice. Main thread.
class KDBrowseDropboxLoader : public KDPlainLoader {
public:
    static std::shared_ptr<KDBrowseDropboxLoader> loaderWithTokenUid(const QString& tokenUid, const QString& folder);

    QString tokenUid() const { return m_tokenUid; }
    QString folder() const { return m_folder; }

    void start() override;
    void errorAction() override;

private:
    // Asks for the first page (null cursor) or the next; false when the
    // account has no client any more.
    bool requestPage(const QString& cursor);
    struct PageRows;
    class SharedExtras;
    void handlePage(const cloud::DropboxPageReader* page);
    void pageRowsMade(qsizetype number, PageRows page);
    // Adds the row of `entry` to `page`. Any thread.
    static void appendRow(PageRows& page, SharedExtras& extras, const cloud::DropboxEntry& entry,
                          const QString& tokenUid, const QString& folder);
    void finish(qint32 result);

    QString m_tokenUid;
    QString m_folder;
    QList<KDMediaInfoPtr> m_videos;
    QList<KDMediaInfoPtr> m_subtitles;
    QSet<QString> m_cursors;
    bool m_started = false;
    // Pages by the order they came in, whose rows wait for those of the
    // pages before them.
    qsizetype m_pagesReceived = 0;
    qsizetype m_pagesDelivered = 0;
    std::map<qsizetype, PageRows> m_made;
    bool m_ended = false;
};
