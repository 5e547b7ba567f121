#pragma once

#include "platform/library/MediaItem.h"

#include <QList>
#include <QString>

namespace library {

// Item properties a query can filter on.
enum class ItemProperty {
    PersistentID,         // the item's own id
    MediaType,            // matches items that have any of the given MediaType bits
    ArtistPersistentID,   // one id per artist name
    AlbumPersistentID,    // one id per album (title and artist); for TV shows one per show
    PodcastPersistentID,  // one id per podcast
    PlaylistPersistentID, // items listed by that playlist, in its order
};

// One condition of a query: the property equals the value (for MediaType:
// shares a bit with it).
struct ItemPredicate {
    ItemProperty property;
    quint64 value = 0;
};

// How a query groups its items into collections.
enum class Grouping {
    Artist,   // by artist id, ordered by artist name
    Album,    // by album id, ordered by album title
    Podcast,  // by podcast id, ordered by podcast title
    Playlist, // every playlist, ordered by name; items filtered by the predicates
};

// A group of items.
struct MediaItemCollection {
    quint64 persistentID = 0;         // the id of the artist, album, podcast or playlist
    QString name;                      // the playlist's name; for other groups the representative item's value
    quint32 mediaTypes = 0;            // every MediaType bit of its items
    MediaItemPtr representativeItem;   // its first item; null for an empty playlist
    QList<MediaItemPtr> items;         // in query order
};

} // namespace library
