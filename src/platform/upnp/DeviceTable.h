#pragma once

#include "platform/upnp/DeviceDescription.h"
#include "platform/upnp/SsdpMessage.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace upnp {

// The root devices a control point knows, and the rules that keep them: who
// renews, ends or brings a device, how long a lease lasts, and how many
// devices a host may bring. Nothing here touches the network: the control
// point hands in what it read and does what it is told. Not thread-safe.
//
// Identity: a device is the UUID its description gives together with the
// host that serves the description. The first host to give a UUID has its
// device known by that UUID (its id); a device that another host gives
// later with the same UUID is known as "UUID@host". So a host that answers
// first with another's UUID can neither take that device's place nor keep it
// out. A UUID that contains '@' is refused wherever it comes.
//
// Leases: an announcement or search answer gives its max-age (at most a day;
// 1800 s when it gives none). Only the device's own host renews or ends it,
// and only a description from that host renews it too.
//
// Room: at most 16 devices (a root with every device embedded in it) per
// host and 128 in all. When all are taken, a host holding none still gets
// room, taken from the host holding the most (its newest root device); a
// host holding some gets room so only while it then holds fewer than that
// host did, so that two hosts never take turns over one place.
class DeviceTable {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kMaxDevicesPerHost = 16;
    static constexpr int kMaxDevices = 128;
    static constexpr int kDefaultLeaseSeconds = 1800;
    static constexpr int kMaxLeaseSeconds = 86400;

    struct Root {
        DeviceInfo device;   // as handed out: ids in place of UUIDs (see above)
        QString uuid;        // the root's UUID as its description gives it
        QString host;        // hostOf() the description's address
        QSet<QString> uuids; // every UUID its description gives, the root's included
        int size = 1;        // the root and every device embedded in it
        Clock::time_point expiry;
        quint64 serial = 0;  // order of arrival
        bool injected = false;
        bool refreshing = false;
    };

    // A host as the table keys it: an address written one way (an IPv4
    // address mapped into IPv6 as IPv4, without a scope), a name in lower
    // case.
    static QString hostOf(const QUrl& url);
    static QString hostOf(const QHostAddress& address);
    // The UUID a device gave, from its id.
    static QString uuidOf(const QString& id);
    // The lease an announcement or search answer gives, in seconds.
    static int leaseOf(const SsdpMessage& message);

    // What the control point does with an SSDP message from `sender`.
    struct Verdict {
        enum class Action { Ignore, Renewed, Remove, Fetch };
        Action action = Action::Ignore;
        QString id;          // Remove: the root device that leaves
        QUrl location;       // Fetch: the sender's description
        int leaseSeconds = 0;
    };
    // A byebye of a device from its own host removes it; an announcement or
    // answer from its own host renews it; one that names a device the
    // sender's host has not given, with the sender's own http(s)
    // description address, has that description fetched while the host has
    // room. Everything else is ignored.
    Verdict judge(const SsdpMessage& message, const QHostAddress& sender, Clock::time_point now);

    // Whether a description from `host` could bring one more device now.
    bool hasRoomFor(const QString& host) const;

    // A description read from its address (device.descriptionUrl). A root
    // device its host already gave has its lease renewed; a new one is added
    // when there is room, the roots that made room for it moved to
    // `removed`. Returns the root device added, as handed out.
    std::optional<DeviceInfo> add(const DeviceInfo& device, int leaseSeconds, bool injected, Clock::time_point now,
                                  QList<Root>& removed);

    // Whose lease has ended at `now`: discovered devices are `expired`;
    // devices brought in by their address are asked again (`recheck`, once
    // until rechecked() answers) and expire once `grace` has passed too.
    struct Due {
        QStringList expired;
        QList<QUrl> recheck;
    };
    Due due(Clock::time_point now, std::chrono::milliseconds grace);
    // The answer to a recheck of `url`: the description read then (none when
    // it could not be). The id of the root that has to go, if any.
    QString rechecked(const QUrl& url, const std::optional<DeviceInfo>& device, int leaseSeconds,
                      Clock::time_point now);

    std::optional<Root> take(const QString& id);
    QStringList ids() const { return m_roots.keys(); }
    int size() const;
    // A device (root or embedded) by id.
    const DeviceInfo* find(const QString& id) const;
    const QHash<QString, Root>& roots() const { return m_roots; }

private:
    bool makeRoom(const QString& host, int size, QList<Root>& removed);
    QHash<QString, int> shares() const;
    bool givenElsewhere(const QString& uuid, const QString& host) const;
    void assignIds(DeviceInfo& device, const QString& host) const;

    QHash<QString, Root> m_roots; // by id
    quint64 m_serial = 0;
};

} // namespace upnp
