#pragma once

#include "platform/cast/CastMessage.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>

class QSslSocket;
class QTimer;

namespace cast {

// Namespaces of the Cast v2 protocol that the sender speaks.
namespace ns {
inline const QString connection = QStringLiteral("urn:x-cast:com.google.cast.tp.connection");
inline const QString heartbeat = QStringLiteral("urn:x-cast:com.google.cast.tp.heartbeat");
inline const QString receiver = QStringLiteral("urn:x-cast:com.google.cast.receiver");
inline const QString media = QStringLiteral("urn:x-cast:com.google.cast.media");
} // namespace ns

// One TLS connection to a Cast receiver, carrying JSON messages in Cast
// frames. Receivers present self-signed certificates that are regenerated
// now and then and have no chain to check, so the channel accepts exactly
// the self-signed, untrusted-issuer and host-name errors and logs the
// certificate's SHA-256: the link is encrypted, not authenticated. The
// caller connects only to the address and port that discovery gave.
//
// Heartbeat: a PING every 5 s; the receiver's PINGs are answered. After 10 s
// without any message from the receiver `silent` is emitted once. A frame
// over 64 KiB, a malformed message or JSON that is not an object closes the
// channel (`closed`). Main thread; signals are emitted there, never from
// inside a call to send().
class Channel : public QObject {
    Q_OBJECT
public:
    static QString senderId() { return QStringLiteral("sender-0"); }
    static QString receiverId() { return QStringLiteral("receiver-0"); }

    explicit Channel(QObject* parent = nullptr);
    ~Channel() override;

    // Connects; `opened` or `closed` follows (closed also after 10 s).
    void open(const QHostAddress& address, quint16 port);
    // Closes at once (after writing what is queued); no signal.
    void close();
    bool isOpen() const { return m_open; }

    // Sends `payload` on `nameSpace` to `destination`. When the payload has
    // no "requestId" and needs one (every type but the connection and
    // heartbeat ones), a fresh one is set. Returns the request id, or 0.
    int send(const QString& nameSpace, QJsonObject payload, const QString& destination = receiverId());
    // A virtual connection to `destination` (CONNECT) or its end (CLOSE).
    void connectTo(const QString& destination);
    void closeTo(const QString& destination);

    // The receiver certificate's SHA-256 as hex, once opened.
    QByteArray certificateDigest() const { return m_digest; }

signals:
    void opened();
    void message(const QString& nameSpace, const QString& source, const QJsonObject& payload);
    void closed(const QString& reason);
    void silent();

private:
    void readBytes();
    void fail(const QString& reason);

    QSslSocket* m_socket = nullptr;
    QTimer* m_ping = nullptr;
    QTimer* m_silence = nullptr;
    QTimer* m_connectTimeout = nullptr;
    wire::FrameReader m_reader;
    bool m_open = false;
    bool m_closing = false;
    int m_nextRequestId = 1;
    QByteArray m_digest;
};

} // namespace cast
