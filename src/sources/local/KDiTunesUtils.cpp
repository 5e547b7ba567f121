/*
 * Links the library lists to their virtual paths in both directions. The element builders store a
 * path in the record of each row they make, and browseCommandForPath later splits such a path and
 * makes the command that opens the same list again. The path formats used by the loaders and the
 * parsing here must therefore change together. No state is kept between calls; each row gets a
 * record of its own.
 */
#include "sources/local/KDiTunesUtils.h"

#include "access/local/KDiTunesMusicURL.h"
#include "access/local/KDiTunesThumbnailURL.h"
#include "access/local/KDiTunesVideoURL.h"
#include "browser/KDListViewElement.h"
#include "browser/KDRowActions.h"
#include "model/KDMediaInfo.h"
#include "model/KNCoverArt.h"
#include "model/KNVideoID.h"
#include "platform/library/MediaItem.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "sources/local/KDiPhotosCommand.h"
#include "sources/local/KDiPhotosVideosCommand.h"
#include "sources/local/KDiTunesAlbumsCommand.h"
#include "sources/local/KDiTunesArtistsCommand.h"
#include "sources/local/KDiTunesMoviesCommand.h"
#include "sources/local/KDiTunesPlaylistsCommand.h"
#include "sources/local/KDiTunesPodcastsCommand.h"
#include "sources/local/KDiTunesSongsCommand.h"
#include "sources/local/KDiTunesTVShowsCommand.h"
#include "sources/local/KDProtectedContentWarning.h"

#include <limits>

namespace {

const QString kCellClass = QStringLiteral("KDDefaultCell");
const QString kFolderIcon = QStringLiteral("%icons%/folder.png");
const QString kFolderMiniIcon = QStringLiteral("%icons%/folderSmall.png");
const QString kMusicIcon = QStringLiteral("%icons%/music.png");
const QString kVideoIcon = QStringLiteral("%icons%/video.png");

// Makes a new record for one row with the type and library location set; the element builders
// below fill in the rest.
KDMediaInfoPtr libraryRecord(qint32 type)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(type);
    media->setLocation(KDMediaLocationLibrary);
    return media;
}

QList<KDCommandPtr> addToFavorites()
{
    return KDRowActions::present({KDRowActions::addToFavorites()});
}

} // namespace

// Decides by the first path component, then for "Music" by the second, and compares both exactly,
// with case. Components that a branch does not look at are ignored, so "Movies/x" still opens the
// movies.
KDCommandPtr KDiTunesUtils::browseCommandForPath(const QString& path)
{
    // split() on an empty string gives one empty component rather than none, so the empty path is
    // handled apart to make n 0.
    const QStringList c = path.isEmpty() ? QStringList() : path.split(u'/');
    const qsizetype n = c.size();
    // The test of n comes first because at(0) must not be called on an empty list.
    if (n == 0 || c.at(0) == QLatin1String("Movies"))
        return KDCommand::command<KDiTunesMoviesCommand>();
    if (c.at(0) == QLatin1String("TVShows")) {
        if (n == 1)
            return KDCommand::command<KDiTunesTVShowsCommand>();
        // "TVShows/42" opens show 42. A second component without leading digits gives 0, which is
        // the list of all shows.
        return KDiTunesTVShowsCommand::commandWithTVShowID(idFromString(c.at(1)));
    }
    if (c.at(0) == QLatin1String("Photos")) {
        if (n == 1)
            return KDCommand::command<KDiPhotosCommand>();
        // Album identifiers may themselves hold "/": everything after the
        // first "/" is the identifier.
        return KDiPhotosCommand::commandWithAlbumID(path.mid(path.indexOf(u'/') + 1));
    }
    if (c.at(0) == QLatin1String("PhotosVideos"))
        return KDCommand::command<KDiPhotosVideosCommand>();
    if (c.at(0) == QLatin1String("Music")) {
        if (n == 1)
            return KDCommand::command<KDiTunesSongsCommand>();
        const QString& kind = c.at(1);
        if (kind == QLatin1String("Songs")) {
            if (n == 2)
                return KDCommand::command<KDiTunesSongsCommand>();
            bool allowSorting = true;
            const KDiTunesFilters filters = loadFiltersFromArray(c, &allowSorting);
            // The whole path goes along with the filters, so the songs of the reopened list carry
            // the path it was opened by.
            return KDiTunesSongsCommand::commandWithFilters(filters, path, allowSorting);
        }
        if (kind == QLatin1String("Artists"))
            return KDCommand::command<KDiTunesArtistsCommand>();
        if (kind == QLatin1String("Albums")) {
            if (n == 2)
                return KDCommand::command<KDiTunesAlbumsCommand>();
            const QString prefix = QStringLiteral("Artist-");
            // "Music/Albums/Artist-7" gives artist 7 and leads to the artists command, not the
            // albums command. A third component without the prefix gives 0.
            const quint64 artistID = c.at(2).startsWith(prefix) ? idFromString(c.at(2).mid(prefix.size())) : 0;
            return KDiTunesArtistsCommand::commandWithArtistID(artistID);
        }
        if (kind == QLatin1String("Playlists"))
            return KDCommand::command<KDiTunesPlaylistsCommand>();
        if (kind == QLatin1String("Podcasts"))
            return KDCommand::command<KDiTunesPodcastsCommand>();
        // An unknown second component falls back to the full song list, unlike an unknown first
        // one, which opens the movies.
        return KDCommand::command<KDiTunesSongsCommand>();
    }
    return KDCommand::command<KDiTunesMoviesCommand>();
}

// Reads digits until the first other character, so " 42abc" gives 42 and "abc" gives 0. A sign
// counts as another character, so "-5" gives 0 as well. The caller cannot tell a real 0 from a
// missing number.
quint64 KDiTunesUtils::idFromString(const QString& string)
{
    qsizetype i = 0;
    while (i < string.size() && string.at(i).isSpace())
        ++i;
    quint64 value = 0;
    constexpr quint64 max = std::numeric_limits<quint64>::max();
    for (; i < string.size(); ++i) {
        const char16_t ch = string.at(i).unicode();
        // Only ASCII digits count; digits of other scripts end the number.
        if (ch < u'0' || ch > u'9')
            break;
        // The limit is tested before multiplying, since unsigned overflow would wrap around
        // silently. With 1844674407370955161 read so far, a 5 still fits and gives exactly the
        // maximum, while a 6 does not. Once the maximum is reached, further digits leave it there.
        const quint64 digit = ch - u'0';
        // A number too large for 64 bits reads as the largest one.
        value = value > (max - digit) / 10 ? max : value * 10 + digit;
    }
    return value;
}

// Each component adds a condition, so "Music/Songs/Artist-5/Album-9" yields artist 5 and album 9
// with sorting off. If a property is named twice, the later component replaces the earlier one.
// Components with no known prefix are skipped.
KDiTunesFilters KDiTunesUtils::loadFiltersFromArray(const QStringList& components, bool* allowSorting)
{
    bool sorting = true;
    KDiTunesFilters filters;
    const auto number = [](const QString& component, const QString& prefix) {
        return idFromString(component.mid(prefix.size()));
    };
    const QString artist = QStringLiteral("Artist-");
    const QString album = QStringLiteral("Album-");
    const QString playlist = QStringLiteral("Playlist-");
    const QString podcast = QStringLiteral("Podcast-");
    // The first two components are "Music" and "Songs"; a shorter list leaves the filters empty
    // and sorting on.
    for (qsizetype i = 2; i < components.size(); ++i) {
        const QString& component = components.at(i);
        if (component.startsWith(artist)) {
            filters.insert(library::ItemProperty::ArtistPersistentID, number(component, artist));
        } else if (component.startsWith(album)) {
            filters.insert(library::ItemProperty::AlbumPersistentID, number(component, album));
            sorting = false;
        } else if (component.startsWith(playlist)) {
            filters.insert(library::ItemProperty::PlaylistPersistentID, number(component, playlist));
            sorting = false;
        } else if (component.startsWith(podcast)) {
            filters.insert(library::ItemProperty::PodcastPersistentID, number(component, podcast));
            // A podcast brings its media type along, because KDiTunesSongsLoader otherwise
            // restricts the list to music.
            filters.insert(library::ItemProperty::MediaType, library::MediaTypePodcast);
            sorting = false;
        }
    }
    // The caller may pass null when it does not need the sorting choice.
    if (allowSorting)
        *allowSorting = sorting;
    return filters;
}

KDListViewElementPtr KDiTunesUtils::folderElement(const QString& name, const QString& path,
                                                  const KDCommandPtr& command, std::optional<quint64> thumbnailItemID)
{
    KDMediaInfoPtr media = libraryRecord(KDMediaTypeFolder);
    media->setFilename(name);
    media->setPath(path);
    KNCoverArtPtr cover;
    // What counts is whether an ID was given, not its value: an ID of 0, as for an empty playlist,
    // still gets a cover, while nullopt leaves the cover null.
    if (thumbnailItemID) {
        media->setAlbumArtURL(KDiTunesThumbnailURL::initWithITunesID(*thumbnailItemID));
        cover = KNCoverArt::coverWithUrl(media->albumArtURL(), kFolderMiniIcon);
    }
    return KDListViewElement::elementWithName(name, kFolderIcon, false, cover, media, kCellClass, command,
                                              addToFavorites());
}

// The title serves as row name, file name and title alike. The song and artwork addresses are both
// built from the item's persistent ID.
KDListViewElementPtr KDiTunesUtils::songElement(const library::MediaItem& item, const QString& path)
{
    KDMediaInfoPtr media = libraryRecord(KDMediaTypeMusic);
    media->setFilename(item.title);
    media->setTitle(item.title);
    media->setAlbum(item.albumTitle);
    media->setArtist(item.artist);
    media->setUrl(KDiTunesMusicURL::initWithITunesID(item.persistentID));
    media->setNative(true);
    media->setAlbumArtURL(KDiTunesThumbnailURL::initWithITunesID(item.persistentID));
    // Whole seconds; the fraction is cut off.
    media->setDuration(qint32(item.playbackDuration));
    media->setPath(path);
    return KDListViewElement::elementWithName(item.title, kMusicIcon, true,
                                              KNCoverArt::coverWithUrl(media->albumArtURL()), media, kCellClass,
                                              KDCommand::command<KDMusicPlayerCommand>(), addToFavorites());
}

// The asset address decides between two kinds of row. Without one, the row has a null record and
// no extra commands, so code that handles these rows must allow for a missing record.
KDListViewElementPtr KDiTunesUtils::videoElement(const library::MediaItem& item, const QString& name,
                                                 const QString& path)
{
    const QUrl asset = item.assetURL();
    if (asset.isEmpty()) {
        // The marked name uses the item's title and not the name passed in, so a protected episode
        // appears without its number.
        const QString marked = QStringLiteral("\U0001F6AB") + QChar(0x00A0) + item.title;
        return KDListViewElement::elementWithName(
            marked, kVideoIcon, false, KNCoverArt::coverWithUrl(KDiTunesThumbnailURL::initWithITunesID(item.persistentID)),
            KDMediaInfoPtr(), kCellClass, KDCommand::command<KDProtectedContentWarning>(), QList<KDCommandPtr>());
    }
    KDMediaInfoPtr media = libraryRecord(KDMediaTypeVideo);
    media->setFilename(name);
    media->setTitle(item.title);
    media->setUrl(KDiTunesVideoURL::initWithUrl(asset));
    media->setNative(true);
    media->setAlbumArtURL(KDiTunesThumbnailURL::initWithITunesID(item.persistentID));
    // The video ID depends on the persistent ID alone, so an item keeps the same one whatever name
    // or path its row is given.
    media->setVideoID(KNVideoID::videoIDWithPath(QStringLiteral("iTunes/%1").arg(item.persistentID)));
    media->setPath(path);
    return KDListViewElement::elementWithName(
        name, kVideoIcon, true, KNCoverArt::coverWithUrl(media->albumArtURL()), media, kCellClass,
        KDCommand::command<KDVideoPlayerCommand>(),
        QList<KDCommandPtr>{KDCommand::command<KDVideoPlayerShuffleCommand>()} + addToFavorites());
}
