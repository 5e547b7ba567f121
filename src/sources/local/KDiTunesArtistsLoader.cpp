/*
 * Provides two levels of browsing the music library. With identifier 0 it lists artists, and each
 * row's command opens this loader again with that artist's identifier. With any other identifier
 * it lists the artist's albums, whose rows lead on to filtered song lists.
 */
#include "sources/local/KDiTunesArtistsLoader.h"

#include "platform/foundation/Localization.h"
#include "platform/library/MediaLibrary.h"
#include "sources/local/KDiTunesArtistsCommand.h"
#include "sources/local/KDiTunesSongsCommand.h"
#include "sources/local/KDiTunesUtils.h"

using library::ItemPredicate;
using library::ItemProperty;

void KDiTunesArtistsLoader::start()
{
    if (m_artistID == 0)
        loadArtists();
    else
        loadAlbums();
}

void KDiTunesArtistsLoader::loadArtists()
{
    QList<KDListViewElementPtr> rows;
    const auto artists = library::MediaLibrary::shared()->collections(
        library::Grouping::Artist, {{ItemProperty::MediaType, library::MediaTypeMusic}});
    for (const library::MediaItemCollection& artist : artists) {
        // Stands for the whole group: the artist's name and identifier are read from this one
        // item.
        const library::MediaItem& item = *artist.representativeItem;
        rows.append(KDiTunesUtils::folderElement(item.artist,
                                                 QStringLiteral("Music/Albums/Artist-%1").arg(item.artistPersistentID),
                                                 KDiTunesArtistsCommand::commandWithArtistID(item.artistPersistentID),
                                                 item.persistentID));
    }
    addItems(rows);
    updateResult(KDLoaderResultDone);
}

void KDiTunesArtistsLoader::loadAlbums()
{
    QList<KDListViewElementPtr> rows;
    const auto albums = library::MediaLibrary::shared()->collections(
        library::Grouping::Album,
        {{ItemProperty::MediaType, library::MediaTypeMusic}, {ItemProperty::ArtistPersistentID, m_artistID}});
    // With a single album the "(All)" row would only duplicate it. Two albums therefore give three
    // rows, and one album gives one.
    if (albums.size() >= 2) {
        const QString path = QStringLiteral("Music/Songs/Artist-%1").arg(m_artistID);
        rows.append(KDiTunesUtils::folderElement(
            QStringLiteral("(%1)").arg(foundation::localized("All")), path,
            KDiTunesSongsCommand::commandWithFilters({{ItemProperty::ArtistPersistentID, m_artistID}}, path, true)));
    }
    for (const library::MediaItemCollection& album : albums) {
        const library::MediaItem& item = *album.representativeItem;
        // The artist is part of the path, unlike in the list of all albums: artist 7 and album 42
        // give "Music/Songs/Artist-7/Album-42".
        const QString path = QStringLiteral("Music/Songs/Artist-%1/Album-%2").arg(m_artistID).arg(item.albumPersistentID);
        // Filters by artist as well as album, so the row asks for this artist's songs on the
        // album, not for the album as a whole.
        const KDiTunesFilters filters{{ItemProperty::ArtistPersistentID, m_artistID},
                                      {ItemProperty::AlbumPersistentID, item.albumPersistentID}};
        rows.append(KDiTunesUtils::folderElement(item.albumTitle, path,
                                                 KDiTunesSongsCommand::commandWithFilters(filters, path, false),
                                                 item.persistentID));
    }
    addItems(rows);
    updateResult(KDLoaderResultDone);
}
