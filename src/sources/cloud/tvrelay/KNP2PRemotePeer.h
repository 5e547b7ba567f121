#pragma once

#include "platform/peer/PeerID.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class KNP2PClient;

// One television found by a KNP2PClient, with its last connection state
// (0 not connected, 1 connecting, 2 connected) and the handlers a screen
// installs. Always held by shared_ptr (the client's list); the client is
// held weakly. Equal when the peer identities are.
//
// Pairing: while connecting, once the link is encrypted, both devices show
// the same 6-digit code; pairingCodeHandler receives it (on the main queue)
// and receives an empty code when that attempt ended without a connection.
// State 2 comes only after the television accepted and the user confirmed the
// code with confirmPairingCode().
class KNP2PRemotePeer : public std::enable_shared_from_this<KNP2PRemotePeer> {
public:
    KNP2PRemotePeer(KNP2PClient* parent, const peer::PeerID& peerID);

    KNP2PClient* parent() const { return m_parent.data(); }
    const peer::PeerID& peerID() const { return m_peerID; }

    int state() const { return m_state; }
    // Stores the state; 2 schedules the success handler on the main queue:
    // it runs once, if set then, and is cleared.
    void setState(int state);

    const std::function<void()>& successHandler() const { return m_successHandler; }
    void setSuccessHandler(std::function<void()> handler) { m_successHandler = std::move(handler); }

    // The code of the pending connection; empty while there is none.
    QString pairingCode() const { return m_pairingCode; }
    void setPairingCode(const QString& code);
    const std::function<void(const QString&)>& pairingCodeHandler() const { return m_pairingCodeHandler; }
    void setPairingCodeHandler(std::function<void(const QString& code)> handler)
    {
        m_pairingCodeHandler = std::move(handler);
    }
    // The user saw the same code on the television.
    void confirmPairingCode();

    friend bool operator==(const KNP2PRemotePeer& a, const KNP2PRemotePeer& b) { return a.m_peerID == b.m_peerID; }

private:
    QPointer<KNP2PClient> m_parent;
    peer::PeerID m_peerID;
    int m_state = 0;
    std::function<void()> m_successHandler;
    QString m_pairingCode;
    std::function<void(const QString&)> m_pairingCodeHandler;
};

using KNP2PRemotePeerPtr = std::shared_ptr<KNP2PRemotePeer>;
