/*
 * Keeps m_devices in step with the mDNS browser and reports changes by index. added() turns a
 * service into a Device and either replaces the entry with the same receiver id and sender or
 * appends a new one; removed() takes out one entry by instance and sender. The list changes before
 * the signals go out, so handlers see the new state.
 */
#include "platform/cast/CastDiscovery.h"

#include "platform/net/MdnsBrowser.h"

#include <QDebug>

namespace cast {

DiscoveryManager::DiscoveryManager(QObject* parent) : QObject(parent)
{
    m_browser = new net::MdnsBrowser(QStringLiteral("_googlecast._tcp.local"), this);
    connect(m_browser, &net::MdnsBrowser::instanceAdded, this, &DiscoveryManager::added);
    connect(m_browser, &net::MdnsBrowser::instanceRemoved, this, &DiscoveryManager::removed);
}

DiscoveryManager::~DiscoveryManager() = default;

void DiscoveryManager::startDiscovery()
{
    if (!m_browser->isRunning())
        m_browser->start();
}

void DiscoveryManager::stopDiscovery()
{
    m_browser->stop();
    m_devices.clear();
}

bool DiscoveryManager::isDiscovering() const
{
    return m_browser->isRunning();
}

namespace {

// An address written one way: an IPv4 address mapped into IPv6 as IPv4, without a scope.
QString hostOf(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QHostAddress(ipv4).toString();
    QHostAddress unscoped(address);
    unscoped.setScopeId(QString());
    return unscoped.toString();
}

} // namespace

void DiscoveryManager::added(const net::MdnsService& service)
{
    std::optional<Device> device = Device::fromService(service);
    if (!device) {
        qInfo().noquote() << "[Cast] ignoring" << service.instance << "(no usable device id)";
        return;
    }
    bool given = false;
    // Compares receiverID, because deviceID may carry a suffix. If A announces k1 and then B does,
    // the entries are k1 and k1@B; when B announces again, the loop passes A's entry, finds B's
    // own and keeps k1@B.
    for (int i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].receiverID != device->receiverID)
            continue;
        if (m_devices[i].sender == device->sender) {
            device->deviceID = m_devices[i].deviceID;
            // The entry takes the new instance name too, so withdrawing an earlier name no longer
            // matches it.
            m_devices[i] = *device;
            emit deviceUpdated(i);
            emit deviceListUpdated();
            return;
        }
        given = true;
    }
    if (given)
        device->deviceID = device->receiverID + u'@' + hostOf(device->sender);
    qInfo().noquote() << "[Cast] found" << device->friendlyName << device->deviceID << device->address.toString()
                      << device->port;
    m_devices.append(*device);
    emit deviceInserted(int(m_devices.size() - 1));
    emit deviceListUpdated();
}

void DiscoveryManager::removed(const QString& instance, const QHostAddress& sender)
{
    for (int i = 0; i < m_devices.size(); ++i) {
        // DNS names compare without regard to case. The sender must match as well, so that a
        // withdrawal from one address leaves another's entry alone.
        if (m_devices[i].sender == sender && m_devices[i].instance.compare(instance, Qt::CaseInsensitive) == 0) {
            qInfo().noquote() << "[Cast] lost" << m_devices[i].friendlyName << m_devices[i].deviceID;
            m_devices.removeAt(i);
            // The index is the position before the removal; later entries have already moved down
            // by one.
            emit deviceRemoved(i);
            emit deviceListUpdated();
            return;
        }
    }
}

} // namespace cast
