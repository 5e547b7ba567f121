#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QMap>
#include <QPointer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace media {

// The size of a resource from the headers of an answer to a range request:
// the total after the slash of "Content-Range" ("bytes 0-99/1234"), else the
// "Content-Length" as a decimal number, else 0.
qint64 resourceSizeFromHeaders(const QByteArray& contentRange, const QByteArray& contentLength);

// The bytes of an HTTP(S) resource as a random-access device, fetched with
// range requests that carry the given header fields (for example an
// "Authorization" field). Each request asks for at most kRangeSpan bytes
// ("Range: bytes=FROM-TO"); when a reply has ended and all its bytes are
// taken, the next range is asked from where the held bytes end, as long as
// the window ahead has room and the resource goes on. A seek within what is
// held, or a little ahead of it on what is still coming, asks for nothing
// new; a seek elsewhere drops what is held and asks from the new position.
// A server that does not say the resource's size ("Content-Range: bytes
// 0-99/*", or none) is asked again to the end, and read as one reply from
// then on (only Qt's late read-buffer limit holds such a reply back). A range
// answered with no bytes fails the device.
// A server that ignores ranges answers with the whole resource (200): that
// body is read from its start, and no further range is asked while it runs.
// Every request starts at the device's own address. Redirects are followed
// here, not by Qt (which forwards every raw header to any host): up to
// kMaxRedirects, to http and https addresses only, never from https to http
// (a refusal the failure names, as it names a server whose certificate is not
// trusted); the credential fields ("Authorization", "Proxy-Authorization", "Cookie") go
// only to the scheme, host and port of the device's own address, the other
// fields everywhere.
// At most kReadAhead bytes past the read position are taken from the network
// (and kKeepBehind bytes behind it kept); beyond them bytes stay in the reply,
// which holds at most its range. (Qt's read buffer limit, kReplyBuffer, is no
// bound: Qt applies it only after the request has started on its network
// thread, and a main thread slow at that moment lets a whole body in.) So
// memory stays within kReadAhead + kKeepBehind + kRangeSpan, except for a
// server that ignores ranges, which only that read buffer limit holds back.
// Main thread only.
class HttpSourceDevice : public QIODevice {
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 10;
    static constexpr qint64 kReadAhead = 16 << 20;
    static constexpr qint64 kKeepBehind = 1 << 20;
    static constexpr qint64 kReplyBuffer = 1 << 20;
    static constexpr qint64 kRangeSpan = 2 << 20;

    HttpSourceDevice(const QUrl& url, const QMap<QByteArray, QByteArray>& headerFields, QObject* parent = nullptr);
    ~HttpSourceDevice() override;

    // Asks for the start of the resource to learn its size; opens the device
    // and calls `done` with true once the first bytes arrive, or emits
    // failed() and calls `done` with false.
    void openWhenReady(std::function<void(bool ok)> done);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

    int requestCount() const { return m_requestCount; }
    // The bytes held in memory: those kept here and those the running reply
    // holds unread.
    qint64 bufferedBytes() const;

signals:
    void failed(const QString& error);

protected:
    // Called right after a request goes to the network, before its reply is
    // set up: tests slow the main thread here, as a busy machine may.
    virtual void requestSent() {}

    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Drops what is held and asks from `from`.
    void request(qint64 from);
    // Asks for the range from `from` at the device's own address.
    void ask(qint64 from);
    void send(const QUrl& target);
    void dropReply();
    void received();
    void take(QNetworkReply* reply);
    void trimBehind();
    qint64 heldEnd() const;
    qint64 room() const; // what the window ahead can still take
    // The running reply has more to give, or a next range follows it.
    bool replyGoesOn() const;
    bool nextRangeDue() const;
    void takeLater();
    void finished();
    void fail(const QString& error);

    QUrl m_url;
    QMap<QByteArray, QByteArray> m_headerFields;
    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_buffer;     // bytes from m_bufferStart on
    qint64 m_bufferStart = 0;
    qint64 m_size = 0;
    bool m_sizeKnown = false;
    int m_requestCount = 0;
    int m_redirects = 0;     // followed for the running request
    qint64 m_askedFrom = 0;  // the first byte of the running request's range
    bool m_replyStarted = false; // the running reply's first bytes were seen
    bool m_ranged = false;   // the running reply answers with its range (206)
    bool m_openEnded = false; // ranges are asked to the end: the server does not say the size
    bool m_replyGave = false; // the running reply gave bytes
    bool m_certificateRefused = false; // the running reply's server certificate was not trusted
    bool m_takeQueued = false;
    std::function<void(bool)> m_openDone;
};

} // namespace media
