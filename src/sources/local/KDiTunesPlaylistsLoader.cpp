/*
 * Lists the playlists as folders, each opening a song list filtered by the playlist's persistent
 * ID.
 */
#include "sources/local/KDiTunesPlaylistsLoader.h"

#include "platform/library/MediaLibrary.h"
#include "sources/local/KDiTunesSongsCommand.h"
#include "sources/local/KDiTunesUtils.h"

void KDiTunesPlaylistsLoader::start()
{
    QList<KDListViewElementPtr> rows;
    for (const library::MediaItemCollection& playlist :
         library::MediaLibrary::shared()->collections(library::Grouping::Playlist)) {
        // The path must keep the form that KDiTunesUtils::loadFiltersFromArray reads:
        // "Music/Songs/Playlist-12" gives back the filter PlaylistPersistentID 12 and turns
        // sorting off, just as the command built below does.
        const QString path = QStringLiteral("Music/Songs/Playlist-%1").arg(playlist.persistentID);
        const KDiTunesFilters filters{{library::ItemProperty::PlaylistPersistentID, playlist.persistentID}};
        // An empty playlist shows the artwork of no item (id 0).
        const quint64 thumbnailID = playlist.representativeItem ? playlist.representativeItem->persistentID : 0;
        rows.append(KDiTunesUtils::folderElement(playlist.name, path,
                                                 KDiTunesSongsCommand::commandWithFilters(filters, path, false),
                                                 thumbnailID));
    }
    addItems(rows);
    updateResult(KDLoaderResultDone);
}
