/*
 * Holds what is known of one television and turns the client's events into handler calls. The
 * success handler runs once, later on the main queue; the pairing handler runs at once and for
 * each code. Confirming a code goes back through the client's session.
 */
#include "sources/cloud/tvrelay/KNP2PRemotePeer.h"

#include "platform/foundation/Dispatch.h"
#include "platform/peer/PeerSession.h"
#include "sources/cloud/tvrelay/KNP2PClient.h"

KNP2PRemotePeer::KNP2PRemotePeer(KNP2PClient* parent, const peer::PeerID& peerID)
    : m_parent(parent), m_peerID(peerID)
{
}

void KNP2PRemotePeer::setState(int state)
{
    m_state = state;
    if (state != 2)
        return;
    // Held weakly by the call: a peer released before it runs runs nothing.
    foundation::Dispatch::mainAsync([weak = weak_from_this()] {
        const std::shared_ptr<KNP2PRemotePeer> peer = weak.lock();
        if (!peer || !peer->m_successHandler)
            return;
        // Taken out before the call, so that a handler installed from inside it is not cleared
        // afterwards. A moved-from std::function has an unspecified value, hence the explicit
        // null.
        const std::function<void()> handler = std::move(peer->m_successHandler);
        peer->m_successHandler = nullptr;
        handler();
    });
}

void KNP2PRemotePeer::setPairingCode(const QString& code)
{
    m_pairingCode = code;
    if (m_pairingCodeHandler) {
        // Called through a copy, because the handler may replace or clear the installed one while
        // it runs.
        const std::function<void(const QString&)> handler = m_pairingCodeHandler;
        handler(code);
    }
}

void KNP2PRemotePeer::confirmPairingCode()
{
    // The QPointer is null once the client is destroyed; confirming then does nothing.
    if (m_parent && m_parent->mcSession())
        m_parent->mcSession()->confirmPairingCode(m_peerID);
}
