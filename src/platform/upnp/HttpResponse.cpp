/*
 * Turns the bytes of a connection into one HTTP/1.x answer through a state machine that feed()
 * drives. The line stages gather text with takeLine() and pass it to statusLine() or headerLine();
 * the empty line after the headers leads to headersDone(), which picks how the body ends. The
 * outcome lives in m_result, and parsing stops once that leaves NeedMore. finish() has to be
 * called when the peer closes, since a body without a length completes only there, and reset()
 * before another answer is read.
 */
#include "platform/upnp/HttpResponse.h"

#include <algorithm>

namespace upnp {

namespace {

constexpr qsizetype kMaxChunkSizeLine = 1024;

bool isDigits(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool hasToken(const QByteArray& list, QByteArrayView token)
{
    for (const QByteArray& part : list.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

HttpResponseParser::HttpResponseParser(qsizetype maxHeader, qsizetype maxBody)
    : m_maxHeader(maxHeader)
    , m_maxBody(maxBody)
{
}

void HttpResponseParser::reset()
{
    *this = HttpResponseParser(m_maxHeader, m_maxBody);
}

HttpResponseParser::Result HttpResponseParser::fail(const QString& why)
{
    m_result = Result::Failed;
    m_error = why;
    m_body.clear();
    return m_result;
}

// Takes one line (its end "\n" or "\r\n" cut off) from `data`, keeping an
// incomplete one for the next bytes. Header lines share one budget; a chunk
// size line has its own.
bool HttpResponseParser::takeLine(QByteArrayView& data, QByteArray& line, bool& complete)
{
    const bool chunkLine = m_stage == Stage::ChunkSize || m_stage == Stage::ChunkEnd;
    const qsizetype budget = chunkLine ? kMaxChunkSizeLine : m_maxHeader - m_headerBytes;
    const qsizetype newline = data.indexOf('\n');
    const qsizetype taken = newline < 0 ? data.size() : newline + 1;
    // Checked before anything is stored, so a peer that never sends a line end can't make m_line
    // grow without bound.
    if (m_line.size() + taken > budget)
        return false;
    m_line.append(data.first(taken));
    data = data.sliced(taken);
    // Chunk lines stay out of the header budget, or a long body in many small chunks would use it
    // up.
    if (!chunkLine)
        m_headerBytes += taken;
    complete = newline >= 0;
    if (!complete)
        return true;
    line = std::move(m_line);
    m_line = QByteArray();
    line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

// The length test comes first because the fixed positions rely on it. "HTTP/1.1 200" is exactly 12
// characters and passes without a reason; "HTTP/1.1 2000" fails, its 13th character not being a
// space.
HttpResponseParser::Result HttpResponseParser::statusLine(const QByteArray& line)
{
    if (line.isEmpty())
        return Result::NeedMore; // a stray line end before the answer
    // "HTTP/1.x SSS reason"
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || (line[7] != '0' && line[7] != '1') || line[8] != ' '
        || !isDigits(QByteArrayView(line).sliced(9, 3)) || (line.size() > 12 && line[12] != ' '))
        return fail(QStringLiteral("Malformed HTTP answer"));
    m_http10 = line[7] == '0';
    m_status = QByteArrayView(line).sliced(9, 3).toInt();
    if (m_status < 100 || m_status > 599)
        return fail(QStringLiteral("Malformed HTTP answer"));
    m_stage = Stage::Headers;
    return Result::NeedMore;
}

HttpResponseParser::Result HttpResponseParser::headerLine(const QByteArray& line)
{
    if (line.isEmpty())
        return headersDone();
    // Refuses a line without a colon (-1), one with an empty name (0), and a folded line, which
    // starts with a space or tab.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || line[0] == ' ' || line[0] == '\t')
        return fail(QStringLiteral("Malformed HTTP header"));
    const QByteArray name = line.left(colon);
    if (name.contains(' ') || name.contains('\t'))
        return fail(QStringLiteral("Malformed HTTP header"));
    // Trailer fields pass the same checks but are dropped, so they can't change what header() or
    // closeAnnounced() report.
    if (m_stage == Stage::Headers)
        m_headers.append({name, line.mid(colon + 1).trimmed()});
    return Result::NeedMore;
}

HttpResponseParser::Result HttpResponseParser::headersDone()
{
    if (m_status < 200) {
        if (m_status == 101)
            return fail(QStringLiteral("Unexpected protocol switch"));
        // An interim answer (100 Continue): the real one follows.
        m_headers.clear();
        // m_headerBytes is not set back, so a run of interim answers shares one header budget and
        // can't go on forever.
        m_stage = Stage::StatusLine;
        return Result::NeedMore;
    }
    bool chunked = false;
    QByteArray length;
    for (const auto& [name, value] : std::as_const(m_headers)) {
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // The value has to be exactly "chunked", and only once: "gzip, chunked" or a second
            // such header fails.
            if (value.compare("chunked", Qt::CaseInsensitive) != 0 || chunked)
                return fail(QStringLiteral("Unsupported transfer coding"));
            chunked = true;
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // Eighteen digits always fit a qint64. Repeated lengths must match as text, so "10"
            // followed by "010" fails.
            if (!isDigits(value) || value.size() > 18 || (!length.isNull() && value != length))
                return fail(QStringLiteral("Malformed content length"));
            length = value;
        }
    }
    // These answers have no body, whatever length they announce; waiting for one would stall the
    // connection.
    if (m_status == 204 || m_status == 304) {
        m_stage = Stage::Done;
        return m_result = Result::Complete;
    }
    if (chunked) {
        // A length beside the coding is ignored, and the connection not trusted after.
        m_mustClose = m_mustClose || !length.isNull();
        m_stage = Stage::ChunkSize;
        return Result::NeedMore;
    }
    if (length.isNull()) {
        m_mustClose = true;
        m_stage = Stage::UntilClose;
        return Result::NeedMore;
    }
    m_remaining = length.toLongLong();
    if (m_remaining > m_maxBody) {
        m_tooLarge = true;
        return fail(QStringLiteral("Response too large"));
    }
    // An empty body has to complete here: feed() acts only on incoming bytes, and none may come.
    if (m_remaining == 0) {
        m_stage = Stage::Done;
        return m_result = Result::Complete;
    }
    m_body.reserve(m_remaining);
    m_stage = Stage::FixedBody;
    return Result::NeedMore;
}

// Returns NeedMore even for the last bytes of a body; feed() decides when it is complete. A body
// running to the close has its size checked nowhere else.
HttpResponseParser::Result HttpResponseParser::appendBody(QByteArrayView bytes)
{
    if (m_body.size() + bytes.size() > m_maxBody) {
        m_tooLarge = true;
        return fail(QStringLiteral("Response too large"));
    }
    m_body.append(bytes);
    return Result::NeedMore;
}

HttpResponseParser::Result HttpResponseParser::feed(QByteArrayView data)
{
    if (m_result != Result::NeedMore)
        return m_result;
    m_started = m_started || !data.isEmpty();
    while (!data.isEmpty() && m_result == Result::NeedMore) {
        switch (m_stage) {
        case Stage::StatusLine:
        case Stage::Headers:
        case Stage::Trailers:
        case Stage::ChunkSize:
        case Stage::ChunkEnd: {
            QByteArray line;
            bool complete = false;
            if (!takeLine(data, line, complete)) {
                if (m_stage == Stage::ChunkSize || m_stage == Stage::ChunkEnd)
                    return fail(QStringLiteral("Malformed chunk"));
                return fail(QStringLiteral("HTTP headers too large"));
            }
            if (!complete)
                break;
            // The return values can be ignored: the helpers record a failure or completion in
            // m_result, which the loop tests.
            if (m_stage == Stage::StatusLine) {
                statusLine(line);
            } else if (m_stage == Stage::Headers) {
                headerLine(line);
            } else if (m_stage == Stage::Trailers) {
                if (line.isEmpty()) {
                    m_stage = Stage::Done;
                    m_result = Result::Complete;
                } else {
                    headerLine(line);
                }
            } else if (m_stage == Stage::ChunkEnd) {
                if (!line.isEmpty())
                    return fail(QStringLiteral("Malformed chunk"));
                m_stage = Stage::ChunkSize;
            } else {
                // Anything after a semicolon is a chunk extension and is ignored: "1A;x=y" gives
                // 26 bytes.
                const qsizetype semicolon = line.indexOf(';');
                const QByteArray size = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
                bool ok = false;
                // Fifteen hex digits stay within 60 bits, so the value can't overflow. The digit
                // test below catches what the conversion lets through, such as a leading sign.
                const qint64 bytes = size.size() <= 15 ? size.toLongLong(&ok, 16) : -1;
                if (!ok || bytes < 0 || !std::all_of(size.begin(), size.end(), isHexDigit))
                    return fail(QStringLiteral("Malformed chunk"));
                // Subtracting avoids an overflowing sum. With a limit of 100 and 60 bytes held,
                // size "28" (40) fits and "29" (41) is refused before its data arrives.
                if (bytes > m_maxBody - m_body.size()) {
                    m_tooLarge = true;
                    return fail(QStringLiteral("Response too large"));
                }
                m_remaining = bytes;
                m_stage = bytes == 0 ? Stage::Trailers : Stage::ChunkData;
            }
            break;
        }
        case Stage::FixedBody:
        case Stage::ChunkData: {
            // Takes no more than the body or chunk still lacks: with 10 remaining and 25 bytes at
            // hand, 10 are copied and 15 stay in data.
            const qsizetype n = qsizetype(std::min<qint64>(m_remaining, data.size()));
            if (appendBody(data.first(n)) != Result::NeedMore)
                return m_result;
            data = data.sliced(n);
            m_remaining -= n;
            if (m_remaining == 0) {
                if (m_stage == Stage::FixedBody) {
                    m_stage = Stage::Done;
                    m_result = Result::Complete;
                } else {
                    m_stage = Stage::ChunkEnd;
                }
            }
            break;
        }
        case Stage::UntilClose:
            if (appendBody(data) != Result::NeedMore)
                return m_result;
            data = {};
            break;
        case Stage::Done:
            break;
        }
    }
    // Bytes past the end of the answer: the connection is out of step.
    if (m_result == Result::Complete && !data.isEmpty())
        m_mustClose = true;
    return m_result;
}

HttpResponseParser::Result HttpResponseParser::finish()
{
    if (m_result != Result::NeedMore)
        return m_result;
    if (m_stage == Stage::UntilClose) {
        m_stage = Stage::Done;
        return m_result = Result::Complete;
    }
    return fail(m_started ? QStringLiteral("Connection closed before the answer was complete")
                          : QStringLiteral("Connection closed"));
}

QByteArray HttpResponseParser::header(QByteArrayView name) const
{
    for (const auto& [key, value] : m_headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

bool HttpResponseParser::keepAlive() const
{
    return m_result == Result::Complete && !m_mustClose && !closeAnnounced();
}

bool HttpResponseParser::closeAnnounced() const
{
    QByteArray connection;
    // Several Connection headers act as one list; the comma added after each value keeps
    // neighbours from running together.
    for (const auto& [key, value] : m_headers)
        if (key.compare("Connection", Qt::CaseInsensitive) == 0)
            connection += value + ',';
    // Tested first, so "close" wins when both tokens are sent. Without either, HTTP/1.0 closes and
    // HTTP/1.1 stays open.
    if (hasToken(connection, "close"))
        return true;
    return m_http10 && !hasToken(connection, "keep-alive");
}

} // namespace upnp
