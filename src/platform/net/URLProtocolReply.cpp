#include "platform/net/URLProtocolReply.h"

#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QThread>

#include <cstring>
#include <mutex>

namespace net {

// The protocol's start, shared by the reply and the main thread, which makes
// and starts the protocol. A reply that is done or gone before then has it
// never made; one that goes while the protocol starts has it stopped once
// startLoading() has returned.
struct URLProtocolReply::Start {
    std::mutex mutex;
    bool cancelled = false;  // the reply is done or gone: make no protocol
    bool started = false;    // startLoading() has returned
    bool stopWanted = false; // stop it once it has started
    std::shared_ptr<URLProtocol> protocol;
};

URLProtocolReply::URLProtocolReply(const URLProtocolClassPtr& protocolClass, QNetworkAccessManager::Operation operation,
                                   const QNetworkRequest& request, QObject* parent)
    : QNetworkReply(parent)
    , m_class(protocolClass)
    , m_start(std::make_shared<Start>())
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    setFinished(false);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Signals go out only after the caller has the reply in hand.
    QMetaObject::invokeMethod(this, &URLProtocolReply::startProtocol, Qt::QueuedConnection);
}

URLProtocolReply::~URLProtocolReply()
{
    releaseProtocol(!m_done);
}

void URLProtocolReply::startProtocol()
{
    if (m_done || m_startAsked)
        return;
    m_startAsked = true;
    const bool here = foundation::Dispatch::isMainThread();
    // No main thread is left to start it (and the reply's owner may be
    // waiting for it to end).
    if (!here && (!QCoreApplication::instance() || QCoreApplication::closingDown()
                  || QThread::currentThread()->isInterruptionRequested())) {
        applyFailure(URLError{QStringLiteral("net.URLProtocol"), -1});
        return;
    }
    // Protocols start on the main thread, where the stores they consult
    // live. Their messages reach this reply through its client interface,
    // queued when they come from another thread, so nothing here waits.
    const QNetworkRequest canonical = m_class->canonicalRequest(request());
    auto begin = [start = m_start, protocolClass = m_class, canonical, reply = this] {
        std::shared_ptr<URLProtocol> protocol;
        {
            // Under the lock the reply cannot go: it marks itself cancelled
            // under it first.
            std::lock_guard<std::mutex> lock(start->mutex);
            if (start->cancelled)
                return;
            protocol = protocolClass->create(canonical, reply);
            start->protocol = protocol;
            if (!protocol) {
                QMetaObject::invokeMethod(
                    reply, [reply] { reply->applyFailure(URLError{QStringLiteral("net.URLProtocol"), -1}); },
                    Qt::QueuedConnection);
                return;
            }
        }
        protocol->startLoading();
        bool stop = false;
        {
            std::lock_guard<std::mutex> lock(start->mutex);
            start->started = true;
            stop = start->stopWanted;
        }
        if (stop)
            protocol->stopLoading();
    };
    if (here)
        begin();
    else
        foundation::Dispatch::mainAsync(std::move(begin));
}

std::shared_ptr<URLProtocol> URLProtocolReply::protocol() const
{
    std::lock_guard<std::mutex> lock(m_start->mutex);
    return m_start->protocol;
}

// The protocol object itself is kept until the reply goes: this may run
// inside one of the protocol's own messages.
void URLProtocolReply::releaseProtocol(bool stop)
{
    std::shared_ptr<URLProtocol> protocol;
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(m_start->mutex);
        m_start->cancelled = true;
        protocol = m_start->protocol;
        started = m_start->started;
        if (stop && !started)
            m_start->stopWanted = true; // stopped by the main thread once started
    }
    if (!protocol)
        return;
    protocol->detachClient();
    if (stop && started)
        protocol->stopLoading();
}

void URLProtocolReply::abort()
{
    if (m_done)
        return;
    m_done = true;
    releaseProtocol(true);
    setError(QNetworkReply::OperationCanceledError, tr("Operation canceled"));
    setFinished(true);
    emit errorOccurred(QNetworkReply::OperationCanceledError);
    emit finished();
}

qint64 URLProtocolReply::bytesAvailable() const
{
    return m_buffered.load() + QNetworkReply::bytesAvailable();
}

qint64 URLProtocolReply::readData(char* data, qint64 maxSize)
{
    qint64 n = 0;
    while (n < maxSize && !m_pieces.empty()) {
        const QByteArray& first = m_pieces.front();
        const qint64 count = qMin<qint64>(maxSize - n, first.size() - m_firstOffset);
        std::memcpy(data + n, first.constData() + m_firstOffset, size_t(count));
        n += count;
        m_firstOffset += count;
        if (m_firstOffset == first.size()) {
            m_pieces.pop_front();
            m_firstOffset = 0;
        }
    }
    if (n == 0)
        return m_done ? -1 : 0;
    consumed(n);
    return n;
}

QByteArray URLProtocolReply::readPiece()
{
    if (m_pieces.empty())
        return QByteArray();
    QByteArray piece = std::move(m_pieces.front());
    m_pieces.pop_front();
    if (m_firstOffset > 0)
        piece = piece.sliced(m_firstOffset);
    m_firstOffset = 0;
    consumed(piece.size());
    return piece;
}

void URLProtocolReply::consumed(qint64 count)
{
    m_buffered -= count;
    if (const auto p = protocol(); p && p->isPaused() && m_buffered.load() + m_queued.load() <= readBufferSize())
        p->setPaused(false);
}

bool URLProtocolReply::onOwnThread() const
{
    return QThread::currentThread() == thread();
}

// Messages from another thread are queued to the reply; a queued message is
// dropped with the reply when it goes first.
void URLProtocolReply::didReceiveResponse(URLProtocol*, const URLResponse& response)
{
    if (onOwnThread())
        applyResponse(response);
    else
        QMetaObject::invokeMethod(this, [this, response] { applyResponse(response); }, Qt::QueuedConnection);
}

void URLProtocolReply::setReadBufferSize(qint64 size)
{
    m_bufferLimit.store(size);
    QNetworkReply::setReadBufferSize(size);
}

void URLProtocolReply::didLoadData(URLProtocol* protocol, const QByteArray& data)
{
    if (onOwnThread()) {
        applyData(data);
        return;
    }
    // Paused before the data is queued: what waits to be applied and what is
    // applied but unread both count, so the protocol stops one chunk past
    // the limit however far the reply's thread has got. Applying the data
    // moves it from one count to the other without a moment in neither.
    const qint64 held = (m_queued += data.size()) + m_buffered.load();
    const qint64 limit = m_bufferLimit.load();
    if (protocol && limit > 0 && held > limit)
        protocol->setPaused(true);
    QMetaObject::invokeMethod(
        this,
        [this, data] { applyData(data, data.size()); },
        Qt::QueuedConnection);
}

void URLProtocolReply::didFinishLoading(URLProtocol*)
{
    if (onOwnThread())
        applyFinished();
    else
        QMetaObject::invokeMethod(this, [this] { applyFinished(); }, Qt::QueuedConnection);
}

void URLProtocolReply::didFailWithError(URLProtocol*, const URLError& error)
{
    if (onOwnThread())
        applyFailure(error);
    else
        QMetaObject::invokeMethod(this, [this, error] { applyFailure(error); }, Qt::QueuedConnection);
}

void URLProtocolReply::applyResponse(const URLResponse& response)
{
    if (m_done || m_hasResponse)
        return;
    m_hasResponse = true;
    if (response.statusCode > 0)
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, response.statusCode);
    for (const auto& header : response.headers)
        setRawHeader(header.first, header.second);
    if (response.expectedContentLength >= 0) {
        m_expected = response.expectedContentLength;
        setHeader(QNetworkRequest::ContentLengthHeader, response.expectedContentLength);
    }
    emit metaDataChanged();
}

void URLProtocolReply::applyData(const QByteArray& data, qint64 fromQueue)
{
    if (m_done || data.isEmpty()) {
        m_queued -= fromQueue;
        return;
    }
    m_pieces.push_back(data);
    m_buffered += data.size();
    m_queued -= fromQueue;
    m_received += data.size();
    // Past the read-buffer limit the protocol waits until the reader caught up.
    if (readBufferSize() > 0 && m_buffered.load() > readBufferSize()) {
        if (const auto p = protocol())
            p->setPaused(true);
    }
    emit readyRead();
    emit downloadProgress(m_received, m_expected);
}

void URLProtocolReply::applyFinished()
{
    if (m_done)
        return;
    m_done = true;
    releaseProtocol(false);
    setFinished(true);
    emit downloadProgress(m_received, m_received);
    emit readChannelFinished();
    emit finished();
}

void URLProtocolReply::applyFailure(const URLError& error)
{
    if (m_done)
        return;
    m_done = true;
    m_protocolError = error;
    releaseProtocol(false);
    setError(QNetworkReply::ProtocolFailure, QStringLiteral("%1 error %2").arg(error.domain).arg(error.code));
    setFinished(true);
    emit errorOccurred(QNetworkReply::ProtocolFailure);
    emit finished();
}

} // namespace net
