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
// "Authorization" field). A seek outside what has arrived starts a new request
// at the new position. Redirects are followed here, not by Qt (which forwards
// every raw header to any host): up to kMaxRedirects, to http and https
// addresses only, never from https to http; the credential fields
// ("Authorization", "Proxy-Authorization", "Cookie") go only to the scheme,
// host and port of the device's own address, the other fields everywhere.
// At most kReadAhead bytes past the read position are taken from the network
// (and kKeepBehind bytes behind it kept): beyond them the reply is left
// unread, with a read buffer of kReplyBuffer bytes, so Qt stops reading its
// socket until the consumer reads or seeks on.
// Main thread only.
class HttpSourceDevice : public QIODevice {
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 10;
    static constexpr qint64 kReadAhead = 16 << 20;
    static constexpr qint64 kKeepBehind = 1 << 20;
    static constexpr qint64 kReplyBuffer = 1 << 20;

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
    void request(qint64 from);
    void send(const QUrl& target, qint64 from);
    void received();
    void take(QNetworkReply* reply);
    void trimBehind();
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
    bool m_takeQueued = false;
    std::function<void(bool)> m_openDone;
};

} // namespace media
