#pragma once

#include "model/KNURL.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class KDMediaInfo;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;

// The extended-M3U form of music records, both ways.
//
// Written: "#EXTM3U", then per record its tag lines, its address line and an
// empty line, in UTF-8 with LF line ends. An address is never written with a
// user name or password in it: smb and ftp entries are written without
// credentials whatever their location, and reading rebuilds their log-on
// (manual servers by "#EXTSERVERID:", discovered SMB hosts from the
// remembered credentials). Text values escape "%" as "%25" (and "-", ",",
// "/" where they separate parts) so that reading decodes them back exactly.
//
// Read: any M3U or extended M3U; unknown tags and comments are skipped, a
// line that no URL class accepts loses its entry, numbers that do not parse
// read as 0. ".m3u" files are tried as strict UTF-8 first, then in the
// legacy code page; ".m3u8" files are UTF-8 only. Nothing here logs the
// addresses it reads.
//
// Main thread (rebuilding reads the servers store and the keychain layer).

// --- One record ---

// The entry's text (tag lines, address line, closing empty line); null when
// the record has no URL object.
QString m3uEntry(const KDMediaInfo& media);
// "#EXTINF:<duration>,<artist>-<title>" with its line feed.
QString m3uExtInfLine(const KDMediaInfo& media);
// The record's stored address with user name, password, query and fragment
// dropped; the stored address itself when it does not parse.
QString m3uURLStringWithoutCredentials(const KDMediaInfo& media);
// Stores what one trimmed "#EXT..." line says into the record.
void applyM3UTagLine(KDMediaInfo& media, const QString& line);
// Completes a record whose URL object was just read; true when it belongs in
// the playlist.
bool finishM3UEntry(KDMediaInfo& media);
// The record's smb or ftp file at `host` (null: the address's own host) with
// the given log-on; the record's own URL object otherwise.
KNURLPtr m3uURLWithHost(const KDMediaInfo& media, const QString& host, const QString& user,
                        const QString& password);
// The DIDL-Lite document a renderer gets with the record's address.
QString m3uDIDL(const KDMediaInfo& media);

// --- Whole playlists ---

// The file's bytes for the music records of `items` that have a URL object.
QByteArray playlistDataWithItems(const QList<KDMediaInfoPtr>& items);
// The playlist file `name` (with its extension) of the Documents folder,
// decoded and split into lines; empty when it cannot be read or decoded.
QStringList linesOfPlaylistWithName(const QString& name);
// The same for a file's bytes; `legacyFile` for a ".m3u" file.
QStringList linesOfPlaylistData(const QByteArray& data, bool legacyFile);
// The records the lines describe, in order.
QList<KDMediaInfoPtr> mediaItemsWithPlaylistLines(const QStringList& lines);

// Percent-decoding as the reader does it: every "%XX" replaced by its byte,
// the result read as UTF-8; the text unchanged when it holds an invalid
// escape or the bytes are not UTF-8.
QString m3uDecoded(const QString& text);
