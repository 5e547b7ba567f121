#pragma once

#include <QHashFunctions>
#include <QString>

namespace peer {

// One device of the peer link. The display name is what people read; the
// identifier tells devices apart: for a found peer it is its announced
// service instance ("Living Room._vantroc-auth._tcp.local", lower case),
// followed by "@" and the announcing address when another address announced
// that name first (see NearbyServiceBrowser); for our own identity a value
// made once per client. Two identities are equal
// when their identifiers are.
class PeerID {
public:
    PeerID() = default;
    PeerID(const QString& displayName, const QString& identifier)
        : m_displayName(displayName), m_identifier(identifier)
    {
    }

    QString displayName() const { return m_displayName; }
    QString identifier() const { return m_identifier; }
    bool isNull() const { return m_identifier.isEmpty(); }

    friend bool operator==(const PeerID& a, const PeerID& b) { return a.m_identifier == b.m_identifier; }
    friend bool operator!=(const PeerID& a, const PeerID& b) { return !(a == b); }
    friend size_t qHash(const PeerID& id, size_t seed = 0) { return qHash(id.m_identifier, seed); }

private:
    QString m_displayName;
    QString m_identifier;
};

} // namespace peer
