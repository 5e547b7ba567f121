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

void DiscoveryManager::added(const net::MdnsService& service)
{
    const std::optional<Device> device = Device::fromService(service);
    if (!device) {
        qInfo().noquote() << "[Cast] ignoring" << service.instance << "(no device id)";
        return;
    }
    for (int i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].deviceID == device->deviceID) {
            m_devices[i] = *device;
            emit deviceUpdated(i);
            emit deviceListUpdated();
            return;
        }
    }
    qInfo().noquote() << "[Cast] found" << device->friendlyName << device->address.toString() << device->port;
    m_devices.append(*device);
    emit deviceInserted(int(m_devices.size() - 1));
    emit deviceListUpdated();
}

void DiscoveryManager::removed(const QString& instance)
{
    for (int i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].instance.compare(instance, Qt::CaseInsensitive) == 0) {
            qInfo().noquote() << "[Cast] lost" << m_devices[i].friendlyName;
            m_devices.removeAt(i);
            emit deviceRemoved(i);
            emit deviceListUpdated();
            return;
        }
    }
}

} // namespace cast
