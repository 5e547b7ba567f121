#pragma once
#include "platform/ftp/ListingParser.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace ftp {

// Reads the entries of a LIST answer as its bytes arrive, in parts cut
// anywhere (inside a line, between a CR and its LF): each complete line goes
// through parseListingLine() and every entry it describes is handed to
// `entryRead`, in the listing's order, before add() returns. Only the start
// of the line still arriving is kept; what was read is let go. A line cut
// off at the end of the listing is never read.
class ListingReader {
public:
    using EntryRead = std::function<void(ListingEntry&&)>;

    explicit ListingReader(EntryRead entryRead);

    // Reads the lines that `bytes`, the next part of the listing, completes.
    // False, and nothing more is read or kept, once a line cannot be part of
    // a listing (parseListingLine() refused it).
    bool add(QByteArrayView bytes);

    bool isReadable() const { return !m_unreadable; }
    // The start of the line still arriving: all that is kept of the bytes.
    QByteArrayView pending() const { return m_pending; }

private:
    qsizetype read(QByteArrayView data);

    EntryRead m_entryRead;
    QByteArray m_pending;
    bool m_unreadable = false;
};

} // namespace ftp
