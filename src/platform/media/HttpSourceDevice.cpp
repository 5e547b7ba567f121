#include "platform/media/HttpSourceDevice.h"

#include "platform/foundation/SecureReadReasons.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <cstring>

namespace media {

namespace {

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(-1) == b.port(-1);
}

bool isCredential(const QByteArray& field)
{
    for (const char* name : {"authorization", "proxy-authorization", "cookie"}) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isRedirect(int status)
{
    return status >= 300 && status < 400 && status != 304;
}

// Whether a Content-Range field gives the resource's size ("bytes 0-99/1234").
bool statesTotal(const QByteArray& contentRange)
{
    return QRegularExpression(QStringLiteral("/(\\d+)$")).match(QString::fromLatin1(contentRange.trimmed())).hasMatch();
}

} // namespace

HttpSourceDevice::HttpSourceDevice(const QUrl& url, const QMap<QByteArray, QByteArray>& headerFields, QObject* parent)
    : QIODevice(parent), m_url(url), m_headerFields(headerFields), m_manager(new QNetworkAccessManager(this))
{
}

HttpSourceDevice::~HttpSourceDevice()
{
    dropReply();
}

void HttpSourceDevice::dropReply()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void HttpSourceDevice::openWhenReady(std::function<void(bool ok)> done)
{
    m_openDone = std::move(done);
    request(0);
}

void HttpSourceDevice::request(qint64 from)
{
    m_buffer.clear();
    m_bufferStart = from;
    ask(from);
}

void HttpSourceDevice::ask(qint64 from)
{
    m_redirects = 0;
    m_askedFrom = from;
    send(m_url);
}

qint64 resourceSizeFromHeaders(const QByteArray& contentRange, const QByteArray& contentLength)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("/(\\d+)$")).match(QString::fromLatin1(contentRange));
    if (m.hasMatch())
        return m.captured(1).toLongLong();
    // As Qt reads the field for QNetworkRequest::ContentLengthHeader.
    bool ok = false;
    const qint64 length = contentLength.trimmed().toLongLong(&ok);
    return ok ? length : 0;
}

void HttpSourceDevice::send(const QUrl& target)
{
    dropReply();
    m_replyStarted = false;
    m_replyGave = false;
    m_ranged = false;
    QNetworkRequest req(target);
    const bool ownOrigin = sameOrigin(target, m_url);
    for (auto it = m_headerFields.cbegin(); it != m_headerFields.cend(); ++it) {
        if (ownOrigin || !isCredential(it.key()))
            req.setRawHeader(it.key(), it.value());
    }
    QByteArray range = "bytes=" + QByteArray::number(m_askedFrom) + "-";
    if (!m_openEnded)
        range += QByteArray::number(m_sizeKnown ? qMin(m_askedFrom + kRangeSpan, m_size) - 1
                                                : m_askedFrom + kRangeSpan - 1);
    req.setRawHeader("Range", range);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    ++m_requestCount;
    m_reply = m_manager->get(req);
    m_certificateRefused = false;
    requestSent();
    // Qt passes this limit to its network thread after the request started
    // there, and reads without one until it arrives: only the range bounds a
    // reply for sure. The limit still holds back a server that sends the
    // whole resource instead of the range.
    m_reply->setReadBufferSize(kReplyBuffer);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpSourceDevice::received);
    connect(m_reply, &QNetworkReply::finished, this, &HttpSourceDevice::finished);
    // Certificate errors come before the handshake fails on them.
    connect(m_reply, &QNetworkReply::sslErrors, this, [this] { m_certificateRefused = true; });
}

void HttpSourceDevice::received()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        return; // no answer yet (a take queued for an earlier reply)
    const int status = statusValue.toInt();
    if (status >= 400 || isRedirect(status))
        return; // followed or reported when the reply finishes
    if (!m_replyStarted) {
        m_replyStarted = true;
        m_ranged = status == 206;
        if (!m_sizeKnown && m_ranged && !m_openEnded && !statesTotal(reply->rawHeader("Content-Range"))) {
            // The server does not say the resource's size ("bytes 0-99/*",
            // or no Content-Range at all): the length of a bounded range
            // would pass for it. Asked again to the end, where the length is
            // the rest of the resource, and read as one reply.
            m_openEnded = true;
            ask(m_askedFrom);
            return;
        }
        if (!m_sizeKnown) {
            m_size = resourceSizeFromHeaders(reply->rawHeader("Content-Range"), reply->rawHeader("Content-Length"));
            m_sizeKnown = true;
        }
        if (!m_ranged && (m_bufferStart != 0 || !m_buffer.isEmpty())) {
            // The server ignored the range: the body is the whole resource.
            m_buffer.clear();
            m_bufferStart = 0;
        }
    }
    const qint64 endBefore = heldEnd();
    take(reply);
    if (m_ranged && reply->isFinished() && reply->bytesAvailable() == 0 && !m_replyGave && heldEnd() < m_size) {
        // A range answered with nothing would be asked again for ever.
        fail(QStringLiteral("Empty range"));
        return;
    }
    if (nextRangeDue())
        ask(heldEnd());
    if (m_openDone) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        auto done = std::move(m_openDone);
        m_openDone = nullptr;
        done(true);
    } else if (heldEnd() == endBefore) {
        return; // nothing new
    }
    emit readyRead();
}

void HttpSourceDevice::take(QNetworkReply* reply)
{
    trimBehind();
    // A whole resource sent for a range is read past what lies behind the
    // kept bytes.
    if (m_buffer.isEmpty() && isOpen()) {
        const qint64 behind = qMin(pos() - kKeepBehind - m_bufferStart, reply->bytesAvailable());
        if (behind > 0)
            m_bufferStart += qMax<qint64>(reply->skip(behind), 0);
    }
    // What the window ahead of the read position still has room for; the
    // rest stays in the reply.
    const qint64 count = qMin(room(), reply->bytesAvailable());
    if (count > 0) {
        const qsizetype at = m_buffer.size();
        m_buffer.resize(at + count);
        const qint64 got = reply->read(m_buffer.data() + at, count);
        m_buffer.resize(at + qMax<qint64>(got, 0));
        m_replyGave = m_replyGave || got > 0;
    }
    trimBehind();
}

void HttpSourceDevice::trimBehind()
{
    // Drop what lies well behind the read position.
    const qint64 behind = pos() - m_bufferStart - kKeepBehind;
    if (isOpen() && behind > 0) {
        const qint64 drop = qMin<qint64>(behind, m_buffer.size());
        m_buffer.remove(0, drop);
        m_bufferStart += drop;
    }
}

qint64 HttpSourceDevice::heldEnd() const
{
    return m_bufferStart + m_buffer.size();
}

qint64 HttpSourceDevice::room() const
{
    return qMax(pos(), m_bufferStart) + kReadAhead - heldEnd();
}

bool HttpSourceDevice::replyGoesOn() const
{
    return m_reply && m_reply->error() == QNetworkReply::NoError
           && (!m_reply->isFinished() || m_reply->bytesAvailable() > 0 || (m_ranged && heldEnd() < m_size));
}

bool HttpSourceDevice::nextRangeDue() const
{
    return m_reply && m_reply->isFinished() && m_reply->error() == QNetworkReply::NoError && m_ranged
           && m_reply->bytesAvailable() == 0 && heldEnd() < m_size && room() > 0;
}

void HttpSourceDevice::takeLater()
{
    if (m_takeQueued || !m_reply || (m_reply->bytesAvailable() <= 0 && !nextRangeDue()))
        return;
    m_takeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_takeQueued = false;
            received();
        },
        Qt::QueuedConnection);
}

void HttpSourceDevice::finished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray location = reply->rawHeader("Location");
    if (isRedirect(status) && !location.isEmpty()) {
        const QUrl from = reply->url();
        const QUrl target = from.resolved(QUrl::fromEncoded(location));
        const QString scheme = target.scheme();
        if (++m_redirects > kMaxRedirects) {
            fail(QStringLiteral("Too many redirects"));
            return;
        }
        const bool fromSecure = from.scheme() == QLatin1String("https");
        if (target.isValid() && !target.host().isEmpty() && fromSecure && scheme == QLatin1String("http")) {
            fail(foundation::insecureRedirectReason());
            return;
        }
        if (!target.isValid() || target.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || (fromSecure && scheme != QLatin1String("https"))) {
            fail(QStringLiteral("Redirect refused"));
            return;
        }
        send(target);
        return;
    }
    const bool ok = reply->error() == QNetworkReply::NoError && status < 300;
    if (ok) {
        received();
        return;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return;
    // A handshake that failed on the server's certificate names its server.
    if (reply->error() == QNetworkReply::SslHandshakeFailedError && m_certificateRefused) {
        fail(foundation::untrustedCertificateReason(reply->url().host()));
        return;
    }
    fail(status >= 300 ? QStringLiteral("HTTP %1").arg(status) : reply->errorString());
}

void HttpSourceDevice::fail(const QString& error)
{
    if (m_openDone) {
        auto done = std::move(m_openDone);
        m_openDone = nullptr;
        emit failed(error);
        done(false);
        return;
    }
    emit failed(error);
}

bool HttpSourceDevice::seek(qint64 pos)
{
    if (pos < 0 || (m_sizeKnown && pos > m_size))
        return false;
    QIODevice::seek(pos);
    const qint64 end = heldEnd();
    // Within what arrived, or a little ahead of it on what is still coming
    // (the running reply or the next range): the window moves with the
    // position.
    if (pos >= m_bufferStart && (pos <= end || (pos <= end + (256 << 10) && replyGoesOn()))) {
        takeLater();
        return true;
    }
    if (pos < m_size)
        request(pos);
    return true;
}

bool HttpSourceDevice::atEnd() const
{
    return m_sizeKnown && pos() >= m_size;
}

qint64 HttpSourceDevice::bytesAvailable() const
{
    const qint64 end = heldEnd();
    const qint64 p = pos();
    return p >= m_bufferStart && p < end ? end - p : 0;
}

qint64 HttpSourceDevice::bufferedBytes() const
{
    return m_buffer.size() + (m_reply ? m_reply->bytesAvailable() : 0);
}

qint64 HttpSourceDevice::readData(char* data, qint64 maxSize)
{
    const qint64 available = bytesAvailable();
    if (available <= 0) {
        takeLater();
        return atEnd() ? -1 : 0;
    }
    const qint64 n = qMin(available, maxSize);
    std::memcpy(data, m_buffer.constData() + (pos() - m_bufferStart), size_t(n));
    // The window moves on: what the reply holds back, or the next range, is
    // taken after this read.
    takeLater();
    return n;
}

} // namespace media
