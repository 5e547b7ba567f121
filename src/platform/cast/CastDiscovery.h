#pragma once

#include "platform/cast/CastDevice.h"

#include <QObject>

namespace net {
class MdnsBrowser;
struct MdnsService;
} // namespace net

namespace cast {

// Finds Cast receivers ("_googlecast._tcp.local") through the mDNS querier
// of platform/net. One entry per device id, in the order found: a device
// announced again (or under a second instance name) stays one entry, updated
// in place. A device leaves when its instance is withdrawn or stops
// answering. Main thread; signals arrive there.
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
    void removed(const QString& instance);

    net::MdnsBrowser* m_browser = nullptr;
    QList<Device> m_devices;
};

} // namespace cast
