/*
 * Serves two levels of browsing with one class. With ID 0 it lists the shows, and each row carries
 * a command with that show's ID, which leads to another loader that lists the episodes. A show is
 * an album in the library, so the show ID is an album's persistent ID throughout.
 */
#include "sources/local/KDiTunesTVShowsLoader.h"

#include "platform/library/MediaLibrary.h"
#include "sources/local/KDiTunesTVShowsCommand.h"
#include "sources/local/KDiTunesUtils.h"

KDiTunesTVShowsLoader::KDiTunesTVShowsLoader()
{
    setAllowSorting(false);
}

void KDiTunesTVShowsLoader::start()
{
    if (m_tvShowID == 0)
        loadFolders();
    else
        loadVideos();
}

void KDiTunesTVShowsLoader::loadFolders()
{
    QList<KDListViewElementPtr> rows;
    const auto shows = library::MediaLibrary::shared()->collections(
        library::Grouping::Album, {{library::ItemProperty::MediaType, library::MediaTypeTVShow}});
    for (const library::MediaItemCollection& show : shows) {
        const library::MediaItem& item = *show.representativeItem;
        rows.append(KDiTunesUtils::folderElement(item.albumTitle, QStringLiteral("TVShows/%1").arg(item.albumPersistentID),
                                                 KDiTunesTVShowsCommand::commandWithTVShowID(item.albumPersistentID),
                                                 item.persistentID));
    }
    addItems(rows);
    updateResult(KDLoaderResultDone);
}

void KDiTunesTVShowsLoader::loadVideos()
{
    QList<KDListViewElementPtr> rows;
    const auto episodes = library::MediaLibrary::shared()->items(
        {{library::ItemProperty::AlbumPersistentID, m_tvShowID},
         {library::ItemProperty::MediaType, library::MediaTypeTVShow}});
    const QString path = QStringLiteral("TVShows/%1").arg(m_tvShowID);
    for (const library::MediaItemPtr& item : episodes) {
        // The two-string arg() fills both places in one pass, so a title that itself holds "%1"
        // stays as it is. Track 3 titled "Pilot" becomes "3. Pilot".
        const QString name = QStringLiteral("%1. %2").arg(QString::number(item->albumTrackNumber), item->title);
        rows.append(KDiTunesUtils::videoElement(*item, name, path));
    }
    addItems(rows);
    updateResult(KDLoaderResultDone);
}
