#pragma once
#include <QByteArray>
#include <QList>
#include <QUrl>
#include <optional>

namespace vlc {

// The playlists the engine reads by address and whose entries it then opens
// itself: HLS and other M3U lists, PLS, and DASH manifests.
enum class PlaylistKind { None, M3U, PLS, DASH };

// What an answer is, by its "Content-Type" value, its first bytes (`head`,
// some hundreds are enough) or, failing those, its address's suffix.
PlaylistKind playlistKind(const QUrl& address, const QByteArray& contentType, const QByteArray& head);

// One address a playlist names, resolved against the playlist's own (a DASH
// BaseURL below another too: what is asked of an entry here is its scheme,
// which a relative reference takes from whichever base it meets).
struct PlaylistEntry {
    QUrl address;
    // A playlist the engine reads in turn (an HLS master's variant, rendition
    // and I-frame playlists).
    bool playlist = false;
};

// Every address `body` names as a playlist of `kind` read from `address`: M3U
// entry lines and the URI attributes of its tags (keys, maps, renditions);
// PLS "FileN" values; DASH BaseURL, Location and PatchLocation texts and the
// media, initialization, index, sourceURL, bitstreamSwitching and xlink:href
// attributes. Empty for PlaylistKind::None; no value when a DASH manifest is
// not well-formed XML (its entries cannot all be known). External entities
// are never read.
std::optional<QList<PlaylistEntry>> playlistEntries(PlaylistKind kind, const QUrl& address, const QByteArray& body);

} // namespace vlc
