/*
 * Joins listing bytes that arrive in pieces into lines and passes each parsed entry to the
 * callback; once a line is refused, add() takes nothing more.
 */
#include "platform/ftp/ListingReader.h"

#include <optional>

namespace ftp {

ListingReader::ListingReader(EntryRead entryRead)
    : m_entryRead(std::move(entryRead))
{
}

bool ListingReader::add(QByteArrayView bytes)
{
    if (m_unreadable)
        return false;
    if (!bytes.contains('\n')) {
        m_pending.append(bytes);
        return true;
    }
    // With nothing pending, lines are read straight from `bytes` and only the unfinished tail is
    // copied. Otherwise read() walks m_pending itself, so the callback must not call add().
    if (m_pending.isEmpty()) {
        m_pending = bytes.sliced(read(bytes)).toByteArray();
    } else {
        m_pending.append(bytes);
        m_pending.remove(0, read(m_pending));
    }
    if (m_unreadable)
        m_pending = QByteArray();
    return !m_unreadable;
}

// Reads the complete lines at the start of `data`; the bytes they took.
qsizetype ListingReader::read(QByteArrayView data)
{
    qsizetype offset = 0;
    while (offset < data.size()) {
        std::optional<ListingEntry> parsed;
        const qsizetype used = parseListingLine(data.sliced(offset), &parsed);
        if (used == 0)
            break;
        if (used < 0) {
            m_unreadable = true;
            break;
        }
        offset += used;
        if (parsed && m_entryRead)
            m_entryRead(std::move(*parsed));
    }
    return offset;
}

} // namespace ftp
