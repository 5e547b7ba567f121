#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace ftp {

// Entry kinds, in the directory-entry type codes of the system.
enum ListingEntryType : int {
    ListingEntryFolder = 4,
    ListingEntryFile = 8,
    ListingEntryLink = 10,
};

// One entry of a directory listing as the server sent it: the name is the raw
// bytes (servers send UTF-8, Latin-1 or anything else), the size 0 when the
// line gives none.
struct ListingEntry {
    QByteArray name;
    int type = ListingEntryFile;
    qint64 size = 0;
    QByteArray linkTarget; // for links, what follows " -> "
};

// Reads the first line of `data`, a LIST answer in one of the `ls -l` forms
// (Unix, with numeric or named owners, with or without a group, a time or a
// year, names with spaces, links "name -> target") or the DOS/IIS form
// ("01-15-20  03:04PM  <DIR>  name"). Lines end with LF or CRLF.
//
// Returns the number of bytes the line takes (its end of line included) and
// sets *entry when the line describes an entry; lines that do not ("total 12",
// empty lines, lines of no known form) are consumed without one. Returns 0
// when `data` holds no complete line, and -1 when the line cannot be part of
// a listing (it holds a NUL byte). Never reads outside `data`.
qsizetype parseListingLine(QByteArrayView data, std::optional<ListingEntry>* entry);

} // namespace ftp
