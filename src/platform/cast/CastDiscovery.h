#pragma once

#include "platform/cast/CastDevice.h"

#include <QObject>

namespace net {
class MdnsBrowser;
struct MdnsService;
} // namespace net

namespace cast {

// Finds Cast receivers ("_googlecast._tcp.local") through the mDNS querier
// of platform/net, in the order found. A receiver is its id together with
// the responder address that announced it: announced again from that
// address (or there under a second instance name) it stays one entry,
// updated in place. The first address to give an id has its receiver known
// by that id (its deviceID); a receiver that another address gives later
// with the same id, under any instance name, is an entry of its own, known
// as "id@address", and never changes the first one's address. So a host
// that answers first with another's id can neither take that receiver's
// place nor keep it out. An id containing '@' is refused. A receiver leaves
// when its own address withdraws its instance or the instance expires; one
// that moves is found again from its new address once the old one has gone.
// Main thread; signals arrive there.
class DiscoveryManager : public QObject {
    Q_OBJECT
public:
    explicit DiscoveryManager(QObject* parent = nullptr);
    ~DiscoveryManager() override;

    void startDiscovery();
    // Stops and forgets every device, without signals.
    void stopDiscovery();
    bool isDiscovering() const;

    int deviceCount() const { return int(m_devices.size()); }
    Device device(int index) const { return m_devices.value(index); }
    QList<Device> devices() const { return m_devices; }

signals:
    void deviceInserted(int index);
    void deviceUpdated(int index);
    void deviceRemoved(int index);
    void deviceListUpdated();

private:
    void added(const net::MdnsService& service);
    void removed(const QString& instance, const QHostAddress& sender);

    net::MdnsBrowser* m_browser = nullptr;
    QList<Device> m_devices;
};

} // namespace cast
