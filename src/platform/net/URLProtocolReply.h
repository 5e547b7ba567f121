#pragma once

#include "platform/net/URLProtocol.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <atomic>
#include <deque>

namespace net {

// A QNetworkReply served by one of our URL-loading protocols. The protocol
// starts once control returns to the event loop; its response, data and end
// arrive here in the order it sent them (messages from other threads are
// queued to the reply's thread; data still queued counts against the read
// buffer, so a protocol on another thread is paused in time). The protocol is
// made and started on the main thread; a reply on another thread hands that
// to the main thread and goes on at once, it never waits for it. abort() and
// destruction stop the protocol.
class URLProtocolReply : public QNetworkReply, public URLProtocolClient {
    Q_OBJECT
public:
    URLProtocolReply(const URLProtocolClassPtr& protocolClass, QNetworkAccessManager::Operation operation,
                     const QNetworkRequest& request, QObject* parent = nullptr);
    ~URLProtocolReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    void setReadBufferSize(qint64 size) override;

    // The next unread piece of data as the protocol sent it, without copying
    // its bytes (what is left of it when read() took a part); empty when
    // none is buffered. It counts as read, as by read().
    QByteArray readPiece();

    // The error the protocol failed with; empty domain when it did not fail.
    URLError protocolError() const { return m_protocolError; }
    bool hasResponse() const { return m_hasResponse; }
    URLProtocolClassPtr protocolClass() const { return m_class; }

    void didReceiveResponse(URLProtocol* protocol, const URLResponse& response) override;
    void didLoadData(URLProtocol* protocol, const QByteArray& data) override;
    void didFinishLoading(URLProtocol* protocol) override;
    void didFailWithError(URLProtocol* protocol, const URLError& error) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    void startProtocol();
    void applyResponse(const URLResponse& response);
    // `fromQueue`: how much of `data` came through m_queued from another thread.
    void applyData(const QByteArray& data, qint64 fromQueue = 0);
    void applyFinished();
    void applyFailure(const URLError& error);
    void releaseProtocol(bool stop);
    // `count` bytes were read: the protocol goes on once the reader caught up.
    void consumed(qint64 count);
    bool onOwnThread() const;
    // The protocol once the main thread has made it; null before that.
    std::shared_ptr<URLProtocol> protocol() const;

    struct Start;

    URLProtocolClassPtr m_class;
    std::shared_ptr<Start> m_start;
    bool m_startAsked = false;
    // The data not yet read, in the pieces the protocol sent (never copied
    // into one), the first of them read up to m_firstOffset.
    std::deque<QByteArray> m_pieces;
    qsizetype m_firstOffset = 0;
    std::atomic<qint64> m_queued{0};     // data sent from another thread, not yet applied
    std::atomic<qint64> m_buffered{0};   // the unread bytes of m_pieces
    std::atomic<qint64> m_bufferLimit{0}; // readBufferSize(), for other threads
    qint64 m_received = 0;
    qint64 m_expected = -1;
    bool m_hasResponse = false;
    bool m_done = false;
    URLError m_protocolError;
};

} // namespace net
