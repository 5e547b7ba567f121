#pragma once

#include "platform/upnp/XmlLimits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

namespace upnp {

// The most header bytes (status line, header lines, chunk trailers) an HTTP
// answer from a device may carry.
constexpr qsizetype kMaxHttpHeaderBytes = 16 * 1024;

// Reads one HTTP/1.x answer as its bytes arrive, in any split: the status
// line, the header lines, then a body sized by Content-Length, sent in
// chunks, or running to the end of the connection. Interim 1xx answers are
// skipped. A body over `maxBody` bytes or headers over `maxHeader` bytes are
// refused as soon as they are seen, as is anything that is not HTTP/1.x, a
// transfer coding other than chunked, or a malformed length.
class HttpResponseParser {
public:
    enum class Result { NeedMore, Complete, Failed };

    explicit HttpResponseParser(qsizetype maxHeader = kMaxHttpHeaderBytes, qsizetype maxBody = kMaxXmlBytes);

    // Ready for the next answer on the same connection.
    void reset();
    // Takes the next bytes of the connection. Once Complete or Failed, more
    // bytes change nothing.
    Result feed(QByteArrayView data);
    // The peer closed the connection: completes a body that runs to the end,
    // fails anything else not yet complete.
    Result finish();

    Result result() const { return m_result; }
    // Whether any byte of the answer arrived.
    bool started() const { return m_started; }
    int status() const { return m_status; }
    // The first value of a header, by case-insensitive name.
    QByteArray header(QByteArrayView name) const;
    const QByteArray& body() const { return m_body; }
    // The connection may carry another request once the answer is complete.
    bool keepAlive() const;
    // The answer's headers say the peer closes the connection after it
    // (Connection: close, or HTTP/1.0 without keep-alive).
    bool closeAnnounced() const;
    // Why the answer was refused.
    QString errorString() const { return m_error; }
    bool tooLarge() const { return m_tooLarge; }

private:
    enum class Stage { StatusLine, Headers, FixedBody, ChunkSize, ChunkData, ChunkEnd, Trailers, UntilClose, Done };

    Result fail(const QString& why);
    bool takeLine(QByteArrayView& data, QByteArray& line, bool& complete);
    Result statusLine(const QByteArray& line);
    Result headerLine(const QByteArray& line);
    Result headersDone();
    Result appendBody(QByteArrayView bytes);

    qsizetype m_maxHeader;
    qsizetype m_maxBody;
    Stage m_stage = Stage::StatusLine;
    Result m_result = Result::NeedMore;
    bool m_started = false;
    bool m_http10 = false;
    bool m_mustClose = false;
    bool m_tooLarge = false;
    int m_status = 0;
    qsizetype m_headerBytes = 0;
    qint64 m_remaining = 0; // of the fixed body or the current chunk
    QByteArray m_line;       // an incomplete line
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    QString m_error;
};

} // namespace upnp
