/*
 * Groups the library's music by album and turns each group into a folder row that opens its songs.
 * One representative item supplies the album's title and identifiers.
 */
#include "sources/local/KDiTunesAlbumsLoader.h"

#include "platform/library/MediaLibrary.h"
#include "sources/local/KDiTunesSongsCommand.h"
#include "sources/local/KDiTunesUtils.h"

void KDiTunesAlbumsLoader::start()
{
    QList<KDListViewElementPtr> rows;
    const auto albums = library::MediaLibrary::shared()->collections(
        library::Grouping::Album, {{library::ItemProperty::MediaType, library::MediaTypeMusic}});
    for (const library::MediaItemCollection& album : albums) {
        const library::MediaItem& item = *album.representativeItem;
        // The same path serves the row and its songs command; album identifier 42 gives
        // "Music/Songs/Album-42".
        const QString path = QStringLiteral("Music/Songs/Album-%1").arg(item.albumPersistentID);
        const KDiTunesFilters filters{{library::ItemProperty::AlbumPersistentID, item.albumPersistentID}};
        rows.append(KDiTunesUtils::folderElement(item.albumTitle, path,
                                                 KDiTunesSongsCommand::commandWithFilters(filters, path, false),
                                                 item.persistentID));
    }
    addItems(rows);
    updateResult(KDLoaderResultDone);
}
