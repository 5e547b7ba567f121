/*
 * Turns header lines, handed over one at a time, into one URLResponse. A status line empties the
 * block under way, field lines fill it, and a blank line completes it if the status is 200 or
 * more, so a later block replaces an earlier one. The header budget is not reset with the block:
 * it spans the whole transfer.
 */
#include "platform/net/HTTPAnswerHeaders.h"

namespace net {

HTTPAnswerHeaders::HTTPAnswerHeaders(const QUrl& url) : m_url(url)
{
    m_response.url = url;
    m_response.cacheStorageAllowed = false;
}

void HTTPAnswerHeaders::beginBlock(QByteArrayView statusLine)
{
    m_response = URLResponse{};
    m_response.url = m_url;
    m_response.cacheStorageAllowed = false;
    // "HTTP/1.1 200 OK": the status follows the first space.
    const qsizetype space = statusLine.indexOf(' ');
    // Without a reason phrase ("HTTP/2 404") the whole rest is the number. A status that cannot be
    // read becomes 0, so the blank line does not complete that block.
    const QByteArrayView rest = space < 0 ? QByteArrayView() : statusLine.sliced(space + 1).trimmed();
    const qsizetype end = rest.indexOf(' ');
    bool ok = false;
    const int status = (end < 0 ? rest : rest.first(end)).toInt(&ok);
    m_response.statusCode = ok ? status : 0;
    m_fieldIndex.clear();
    m_complete = false;
    m_chunked = false;
}

bool HTTPAnswerHeaders::take(QByteArrayView line)
{
    if (!m_budget.take(size_t(line.size())))
        return false;
    const QByteArrayView trimmed = line.trimmed();
    if (trimmed.startsWith("HTTP/")) {
        beginBlock(trimmed);
        return true;
    }
    if (trimmed.isEmpty()) {
        // Informational blocks are not the answer.
        if (m_response.statusCode >= 200) {
            m_complete = true;
            // Decided at the block's end because the two fields may come in either order: chunked
            // coding overrides a given length.
            if (m_chunked)
                m_response.expectedContentLength = -1;
        }
        return true;
    }
    const qsizetype colon = trimmed.indexOf(':');
    // A line without a field name is skipped but still counts as taken, as false would end the
    // transfer.
    if (colon <= 0)
        return true;
    const QByteArray name = trimmed.first(colon).trimmed().toByteArray();
    const QByteArray value = trimmed.sliced(colon + 1).trimmed().toByteArray();
    const QByteArray lower = name.toLower();
    const auto same = m_fieldIndex.constFind(lower);
    // Lines "Vary: a" and "vary: b" become one field "Vary" with the value "a, b".
    if (same == m_fieldIndex.cend()) {
        m_fieldIndex.insert(lower, m_response.headers.size());
        m_response.headers.append({name, value});
    } else {
        QByteArray& kept = m_response.headers[*same].second;
        kept += (lower == "set-cookie" ? QByteArrayView("\n") : QByteArrayView(", "));
        kept += value;
    }
    if (lower == "content-length") {
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        m_response.expectedContentLength = ok && length >= 0 ? length : -1;
    } else if (lower == "transfer-encoding" && value.toLower().contains("chunked")) {
        m_chunked = true;
    }
    return true;
}

} // namespace net
