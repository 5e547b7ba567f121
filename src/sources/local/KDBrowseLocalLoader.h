#pragma once

#include "access/local/KDFileMonitor.h"
#include "browser/KDPlainLoader.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class KDFile;
class KDMediaInfo;
class LocalizedSortKey;
class KDBrowseLocalCommandSettingsValue;
class KDMusicPlayerAudioInfoManager;
using KDFilePtr = std::shared_ptr<KDFile>;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;

// One entry point of another local source offered at the top of a kind's
// root list ("(Files)", "(Library)", ...), with the switch that hides it.
struct KDBrowseLocalRootEntry {
    QString word;   // English source text of the bracketed name ("Files")
    QString icon;   // row icon template ("%icons%/iFiles.png")
    QString symbol; // symbol of its search-bar command ("folder")
    std::function<std::shared_ptr<KDBrowseLocalCommandSettingsValue>()> hidden;
    std::function<KDCommandPtr()> command;

    // "(Files)", localised.
    QString name() const;
};

// Lists one folder of Documents for one or every kind of media: at the root
// of a kind first the other local sources of that kind that are not hidden,
// then the subfolders and media files of the kind, with subtitle files
// attached to their videos and music tags read ahead in list order and
// delivered page by page. Rebuilds itself (through a fresh loader handed to
// the list) when the folder changes on disk, when the sorting setting changes
// and when a hide switch changes.
// Never reports an error: a folder that cannot be read lists as empty.
// Main thread only.
class KDBrowseLocalLoader : public KDPlainLoader, public KDFileMonitorDelegate {
public:
    KDBrowseLocalLoader();
    ~KDBrowseLocalLoader() override;

    static std::shared_ptr<KDBrowseLocalLoader> loaderWithBrowseType(qint32 browseType, const QString& folder);
    // The same for a folder given as the file system's bytes.
    static std::shared_ptr<KDBrowseLocalLoader> loaderWithFolderPath(qint32 browseType, const QByteArray& folderPath);

    qint32 browseType() const { return m_browseType; }
    void setBrowseType(qint32 browseType) { m_browseType = browseType; }
    // Relative to Documents; null for the root of the kind. The decoded text
    // of folderPath(), with U+FFFD for bytes that are not valid UTF-8.
    QString folder() const { return QFile::decodeName(m_folderPath); }
    void setFolder(const QString& folder) { m_folderPath = QFile::encodeName(folder); }
    // The folder as the file system's bytes: what is listed and watched.
    QByteArray folderPath() const { return m_folderPath; }
    void setFolderPath(const QByteArray& folderPath) { m_folderPath = folderPath; }
    // Made on the first start(); null before. Silent for a folder that does
    // not exist or cannot be read.
    KDFileMonitor* fileMonitor() const { return m_fileMonitor.get(); }

    // Lists the folder and delivers its rows.
    void start() override;
    // Hands the list a fresh loader for the same kind and folder.
    void reinitLoader();
    void fileMonitorDidSeeChange(KDFileMonitor* monitor) override;

    // The row of a folder entry of the listed folder.
    KDListViewElementPtr createFolderElement(const KDFilePtr& file) const;
    // The row of a music, video or image record; null for any other record.
    static KDListViewElementPtr convertMediaInfoToListViewElement(const KDMediaInfoPtr& media);
    // The rows of the records of every array, in the given order.
    static QList<KDListViewElementPtr> composeArrays(const QList<QList<KDMediaInfoPtr>>& arrays);

    // The entry points offered at the root of a browse type (1, 2 or 4), in
    // their order, hidden or not; none for any other type.
    static QList<KDBrowseLocalRootEntry> rootEntries(qint32 browseType);

    // Delivery of the records, by the sorting setting.
    void updateMetadataAndNotifyWithMedia(const QList<KDMediaInfoPtr>& media, bool containsMusic);
    void updateMusicMetadataAndNotify(const QList<KDMediaInfoPtr>& media, qsizetype startIndex);
    void sortByDateAndNotifyWithMedia(const QList<KDMediaInfoPtr>& media, bool containsMusic);
    void sortByArtistAndNotifyWithMusicArray(const QList<KDMediaInfoPtr>& music, const QList<KDMediaInfoPtr>& videos,
                                             const QList<KDMediaInfoPtr>& images);
    void sortByAlbumAndNotifyWithMusicArray(const QList<KDMediaInfoPtr>& music, const QList<KDMediaInfoPtr>& videos,
                                            const QList<KDMediaInfoPtr>& images);
    void sortByTrackNumberAndNotifyWithMusicArray(const QList<KDMediaInfoPtr>& music,
                                                  const QList<KDMediaInfoPtr>& videos,
                                                  const QList<KDMediaInfoPtr>& images);
    // -1 when a comes before b, 0 when they compare the same, 1 after.
    using Comparator = std::function<int(const KDMediaInfoPtr& a, const KDMediaInfoPtr& b)>;
    void sortAndNotifyWithMusicArray(const QList<KDMediaInfoPtr>& music, const QList<KDMediaInfoPtr>& videos,
                                     const QList<KDMediaInfoPtr>& images, const Comparator& comparator);

    // Oldest creation date first.
    static int compareByDate(const KDMediaInfoPtr& a, const KDMediaInfoPtr& b);
    // Ascending track number.
    static int compareByTrackNumber(const KDMediaInfoPtr& a, const KDMediaInfoPtr& b);
    // Albums in file-browser order, records without one last; then by track.
    static int compareByAlbum(const KDMediaInfoPtr& a, const KDMediaInfoPtr& b);
    // Artists in file-browser order, records without one last; then by album.
    static int compareByArtist(const KDMediaInfoPtr& a, const KDMediaInfoPtr& b);

private:
    void finish();
    // Delivers every whole page of the paged records within the first
    // `readUpTo`, and the last page once all are read.
    void deliverReadPages(qsizetype readUpTo);
    // composeArrays, each row carrying the collation key its file was listed with.
    QList<KDListViewElementPtr> rowsWithMedia(const QList<QList<KDMediaInfoPtr>>& arrays) const;

    qint32 m_browseType = 7;
    QByteArray m_folderPath;
    std::shared_ptr<KDFileMonitor> m_fileMonitor;
    bool m_started = false;
    // The listing's name keys of this start's records, by record.
    QHash<const KDMediaInfo*, std::shared_ptr<const LocalizedSortKey>> m_nameSortKeys;
    // The records delivered page by page as their tags are read, how many of
    // them are delivered, and the reading (kept until the last page).
    QList<KDMediaInfoPtr> m_pagedMedia;
    qsizetype m_deliveredUpTo = 0;
    std::shared_ptr<KDMusicPlayerAudioInfoManager> m_tagReading;
};

using KDBrowseLocalLoaderPtr = std::shared_ptr<KDBrowseLocalLoader>;
