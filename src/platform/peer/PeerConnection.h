#pragma once

#include "platform/peer/PeerID.h"
#include "platform/peer/PeerWire.h"

#include <QHostAddress>
#include <QObject>

#include <memory>

class QSslSocket;
class QTimer;

namespace peer {

class PeerIdentity;

// The inviting side of one link (see PeerWire.h): connects, runs TLS 1.3
// and the commitment exchange, and becomes Connected once the receiver
// accepted and the user confirmed the code. It ends (NotConnected, once) on
// a decline, the time-out, a closed socket, a failed commitment, a frame
// out of order or above its cap, or anything the receiver sends after its
// acceptance; an ended connection does nothing more. Main thread.
class PeerConnection : public QObject {
    Q_OBJECT
public:
    PeerConnection(const PeerID& peer, const QString& myName, std::shared_ptr<PeerIdentity> identity,
                   QObject* parent = nullptr);
    ~PeerConnection() override;

    PeerID peer() const { return m_peer; }
    int state() const { return m_state; }
    QString pairingCode() const { return m_code; }

    void open(const QList<QHostAddress>& addresses, quint16 port, int timeoutMs);
    void confirm();
    // Writes one message; false with `*error` when not connected or too large.
    bool sendMessage(const QByteArray& data, QString* error);
    // Ends the connection without a report. A connected link first writes
    // what sendMessage took, then closes (abandoned after kDrainMs).
    void close();

    static constexpr int kDrainMs = 30000;

signals:
    void stateChanged(int state);
    void codeChanged(const QString& code);
    // The receiver sent something after its acceptance (the link then ends).
    void receivedData();

private:
    friend struct PeerConnectionAccess; // the fuzz target's way to the exchange

    void encrypted();
    void read();
    // What the receiver sent, as read from the socket.
    void take(const QByteArray& bytes);
    void handle(const wire::FrameReader::Frame& frame);
    void maybeConnected();
    void fail(const char* why);
    // Ends the link; `deliverWritten`: let the socket finish writing first.
    void end(bool deliverWritten);

    enum class Step { Connecting, AwaitCommit, AwaitNonce, AwaitAccept, Connected, Ended };

    PeerID m_peer;
    QString m_myName;
    std::shared_ptr<PeerIdentity> m_identity;
    QSslSocket* m_socket = nullptr;
    QTimer* m_timer = nullptr;
    wire::FrameReader m_reader;
    Step m_step = Step::Connecting;
    int m_state = 0;
    QByteArray m_receiverCertificate;
    QByteArray m_commitment;
    QByteArray m_nonce;
    QString m_code;
    bool m_accepted = false;
    bool m_confirmed = false;
};

} // namespace peer
