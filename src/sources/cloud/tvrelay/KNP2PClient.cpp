/*
 * Keeps a list of discovered televisions in step with the peer browser and routes session events
 * to the matching entry. Browser signals add or remove entries and pass the whole new list to the
 * delegate. State and pairing-code signals look the entry up by identity and are dropped when it
 * is not listed. Sending goes straight to the session without consulting the list.
 */
#include "sources/cloud/tvrelay/KNP2PClient.h"

#include "model/KNLogs.h"
#include "platform/peer/PeerBrowser.h"
#include "platform/peer/PeerSession.h"
#include "sources/cloud/tvrelay/KNP2PUtils.h"

#include <QSysInfo>
#include <QUuid>

// The readable part has the form "name (host)"; the UUID is generated anew for each client, so it
// does not survive a restart.
KNP2PClient::KNP2PClient(QObject* parent)
    : QObject(parent),
      m_myPeerID(KNP2PUtils::displayName() + QStringLiteral(" (") + QSysInfo::machineHostName() + u')',
                 QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // Session and browser are children of this object, so QObject deletes them with it.
    m_session = new peer::Session(m_myPeerID, this);
    m_browser = new peer::NearbyServiceBrowser(m_myPeerID, KNP2PUtils::serviceType(), this);
    connect(m_browser, &peer::NearbyServiceBrowser::foundPeer, this, &KNP2PClient::foundPeer);
    connect(m_browser, &peer::NearbyServiceBrowser::lostPeer, this, &KNP2PClient::lostPeer);
    connect(m_session, &peer::Session::peerChangedState, this, &KNP2PClient::peerChangedState);
    connect(m_session, &peer::Session::pairingCodeChanged, this, &KNP2PClient::pairingCodeChanged);
    // Nothing a television sends is used.
    connect(m_session, &peer::Session::didReceiveData, this,
            [] { KNLogs::log("[KNP2PClient] didReceive data", KNLogLevel::Debug, QVariantList{}); });
    // Started only after the signals are connected, so that no early discovery is missed.
    m_browser->startBrowsingForPeers();
    KNLogs::log("[KNP2PClient] started: %@", KNLogLevel::Debug, KNP2PUtils::serviceType());
}

KNP2PClient::~KNP2PClient()
{
    // The browser still exists here: children are deleted later, in QObject's own destructor.
    m_browser->stopBrowsingForPeers();
    KNLogs::log("[KNP2PClient] deinit", KNLogLevel::Debug, QVariantList{});
}

KNP2PRemotePeerPtr KNP2PClient::remotePeer(const peer::PeerID& peerID) const
{
    for (const KNP2PRemotePeerPtr& peer : m_clients)
        if (peer->peerID() == peerID)
            return peer;
    return nullptr;
}

void KNP2PClient::foundPeer(const peer::PeerID& peerID)
{
    KNLogs::log("[KNP2PClient] foundPeer %@", KNLogLevel::Debug, peerID.displayName());
    // A peer announced again keeps its entry, with the state and handlers already on it, and the
    // delegate is not called.
    if (remotePeer(peerID))
        return;
    m_clients.append(std::make_shared<KNP2PRemotePeer>(this, peerID));
    if (m_delegate)
        m_delegate->remotePeersChanged(m_clients);
}

void KNP2PClient::lostPeer(const peer::PeerID& peerID)
{
    KNLogs::log("[KNP2PClient] lostPeer %@", KNLogLevel::Debug, peerID.displayName());
    // The local shared_ptr keeps the entry alive until this method returns, even though the list
    // lets go of it. removeOne compares pointers, not identities, so the listed object itself is
    // needed.
    const KNP2PRemotePeerPtr peer = remotePeer(peerID);
    if (!peer)
        return;
    m_clients.removeOne(peer);
    if (m_delegate)
        m_delegate->remotePeersChanged(m_clients);
}

void KNP2PClient::peerChangedState(const peer::PeerID& peerID, int state)
{
    const KNP2PRemotePeerPtr peer = remotePeer(peerID);
    if (!peer)
        return;
    // This is the step with an effect, as state 2 schedules the success handler; the switch below
    // only logs.
    peer->setState(state);
    switch (state) {
    case 0:
        KNLogs::log("[KNP2PClient] Not Connected: %@", KNLogLevel::Debug, peerID.displayName());
        break;
    case 1:
        KNLogs::log("[KNP2PClient] Connecting: %@", KNLogLevel::Debug, peerID.displayName());
        break;
    case 2:
        KNLogs::log("[KNP2PClient] Connected: %@", KNLogLevel::Debug, peerID.displayName());
        break;
    default:
        break;
    }
}

void KNP2PClient::pairingCodeChanged(const peer::PeerID& peerID, const QString& code)
{
    if (const KNP2PRemotePeerPtr peer = remotePeer(peerID))
        peer->setPairingCode(code);
}

bool KNP2PClient::send(const QString& message, const peer::PeerID& peerID)
{
    const QByteArray data = message.toUtf8();
    QString error;
    // True means that the session took the data; nothing here waits for the television to receive
    // it.
    if (!m_session->send(data, {peerID}, &error)) {
        KNLogs::log("[KNP2PClient] Send error: %@", KNLogLevel::Debug, error);
        return false;
    }
    // The message holds tokens: only its length is written.
    KNLogs::log("[KNP2PClient] Send completed! %@ (%@ bytes)", KNLogLevel::Debug, peerID.displayName(),
                QString::number(data.size()));
    return true;
}
