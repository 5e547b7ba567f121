#pragma once

#include "browser/KDCommand.h"
#include "platform/library/MediaQuery.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class KDListViewElement;
using KDListViewElementPtr = std::shared_ptr<KDListViewElement>;

// Filters of a song list: one equality condition per item property.
using KDiTunesFilters = QMap<library::ItemProperty, quint64>;

// Turns the virtual paths of music library and Photos folders back into
// their browse commands, and builds the rows of the music library lists.
//
// Paths: "Movies"; "TVShows" and "TVShows/<show id>"; "Music", "Music/Songs"
// followed by filter components ("/Artist-<id>", "/Album-<id>",
// "/Playlist-<id>", "/Podcast-<id>"), "Music/Artists", "Music/Albums",
// "Music/Albums/Artist-<id>", "Music/Playlists", "Music/Podcasts"; "Photos",
// "Photos/<album identifier>" (the whole identifier, which may hold "/"),
// "PhotosVideos".
class KDiTunesUtils {
public:
    // A new browse command for `path`; never null. A path that names nothing
    // opens the movies.
    static KDCommandPtr browseCommandForPath(const QString& path);
    // The unsigned decimal number at the start of `string` (leading white
    // space skipped); 0 when there is none.
    static quint64 idFromString(const QString& string);
    // The filters named by the path components from the third on; sets
    // `allowSorting` to false when one of them names an album, a playlist or a
    // podcast, else to true.
    static KDiTunesFilters loadFiltersFromArray(const QStringList& components, bool* allowSorting);

    // Rows of the lists (all drawn by the default cell; every record lies in
    // the library, location 101).
    // A folder row: record of type 300 named `name` with `path`; with
    // `thumbnailItemID` set, that item's artwork is the record's and the row's
    // folder cover. Opens `command`; extra command: add to favourites.
    static KDListViewElementPtr folderElement(const QString& name, const QString& path, const KDCommandPtr& command,
                                              std::optional<quint64> thumbnailItemID = std::nullopt);
    // A song row of the list at `path`; plays in the music player.
    static KDListViewElementPtr songElement(const library::MediaItem& item, const QString& path);
    // A movie or episode row named `name`; plays in the video player, extra
    // commands shuffle and add to favourites. A video without an address
    // gives a protected row instead ("🚫", a no-break space and the title; no
    // record), which only explains why it does not play.
    static KDListViewElementPtr videoElement(const library::MediaItem& item, const QString& name, const QString& path);
};
