#pragma once

#include "access/cloud/onedrive/KNOneDriveGraphManager.h"
#include "browser/KDPlainLoader.h"
#include "platform/cloud/GraphWire.h"

#include <QString>

#include <map>
#include <memory>
#include <span>

// The rows of one OneDrive folder, all pages at once in the service's order
// (each page's rows are made while the next page is on its way):
// folders (also folders shared with the user, which carry their drive on)
// open the next column; videos, music and pictures play with the item's
// thumbnail as cover; every other file is an inert row. Subtitle files are
// attached to the videos they suit. An account that is not signed in, and
// every listing error, end in the error state without text. A retry hands
// the list to a fresh loader. Main thread.
class KDBrowseOneDriveLoader : public KDPlainLoader {
public:
    static std::shared_ptr<KDBrowseOneDriveLoader> loaderWithServerId(const QString& serverId,
                                                                      const QString& remoteDriveId,
                                                                      const QString& folderId,
                                                                      const QString& folderName);

    QString serverId() const { return m_serverId; }
    QString remoteDriveId() const { return m_remoteDriveId; }
    QString folderId() const { return m_folderId; }
    QString folderName() const { return m_folderName; }

    void start() override;
    void errorAction() override;

    // The rows of `items` (records made as the list shows them); subtitles
    // are attached to the videos among them.
    QList<KDListViewElementPtr> makeElements(const QList<cloud::GraphDriveItem>& items) const;

private:
    // What the rows of a folder are made from; a copy goes to the pool.
    struct RowSource {
        QString serverId;
        QString remoteDriveId;
        QString folderId;
        QString folderName;
    };
    // The rows of a page, with the videos and subtitle files among them.
    struct PageRows {
        QList<KDListViewElementPtr> rows;
        QList<KDMediaInfoPtr> videos;
        QList<KDMediaInfoPtr> subtitles;
    };

    // The rows of `items` in order; the videos and subtitle files among them
    // are added to `videos` and `subtitles`. Any thread.
    static QList<KDListViewElementPtr> buildRows(const RowSource& source, std::span<const cloud::GraphDriveItem> items,
                                                 QList<KDMediaInfoPtr>& videos, QList<KDMediaInfoPtr>& subtitles);
    void makePageRows(const QList<cloud::GraphDriveItem>& items);
    void pageRowsMade(qsizetype page, PageRows rows);
    void listingEnded(KNOneDriveGraphManager::GraphError error);
    void deliverWhenComplete();
    void attachSubtitles(const QList<KDMediaInfoPtr>& subtitles, const QList<KDMediaInfoPtr>& videos) const;

    QString m_serverId;
    QString m_remoteDriveId;
    QString m_folderId;
    QString m_folderName;
    bool m_started = false;
    // The rows of the pages so far by page, delivered together once the last
    // page is in and the rows of every page are made.
    std::map<qsizetype, PageRows> m_pages;
    qsizetype m_pagesAsked = 0;
    qsizetype m_pagesMade = 0;
    bool m_listed = false; // the last page is in
};
