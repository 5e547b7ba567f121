#pragma once
#include <QString>

namespace vlc {

// A message fit to show or to log: what may carry a password, a token or a
// session goes, in every form the engine and its libraries write addresses in.
// The one cleaning both the program's log (the engine's messages, every
// level) and the reasons a player shows.
//
// - Addresses with a scheme ("http://...") lose their user information (a
//   password may hold a space, a "/" or an "@"), their query and fragment, and
//   every "name=value" path parameter (";token=...").
// - Addresses without a scheme, as the engine names a location, a request
//   target or a file ("user:pass@host/x?token=y", "TOKEN@host:8080/x",
//   "GET /x?token=y", "seg.ts;token=y"), lose the same: user information at
//   the start of a word when it holds a password or comes before a host with
//   a port or a path, a query or fragment that holds a "name=", and
//   "name=value" path parameters.
// - An address taken for a local path, whose "//" path cleaning collapsed
//   ("/cwd/smb:/user:pa ss@host/x", "/cwd/smb%3A/user%3Apass%40host/x", also
//   in a "file://" address), loses its user information as an address does:
//   a path segment that is a scheme of two letters or more and ":" (or
//   "%3A") starts one.
// - Header lines lose their value's secret ("Authorization: Basic ...",
//   "Proxy-Authorization", "Cookie", "Set-Cookie"), and values given as
//   user='...', password=..., token=... are emptied.
// Otherwise a word with an "@" is left as it is: a file named "party@home.mkv"
// or "/media/me@home/film.mkv" keeps its name, and so does "me@example.com".
// Text without any of these is unchanged.
QString withoutSecrets(const QString& text);

} // namespace vlc
