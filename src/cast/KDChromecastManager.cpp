/*
 * Mirrors the devices found by Cast discovery into the shared renderers list. Discovery signals
 * add and remove renderers, while m_uuids keeps the identifiers in discovery order, because a
 * removal names only an index. The manager is created on first use, which is noted in the defaults
 * so that initShared() starts it on later runs.
 */
#include "cast/KDChromecastManager.h"

#include "cast/KDChromecastRenderer.h"
#include "cast/KDRenderersList.h"
#include "platform/cast/CastDiscovery.h"
#include "platform/cast/CastSession.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDebug>
#include <QObject>

#include <memory>

namespace {

std::unique_ptr<KDChromecastManager>& sharedManager()
{
    static std::unique_ptr<KDChromecastManager> manager;
    return manager;
}

} // namespace

QString KDChromecastManager::initedKey()
{
    return QStringLiteral("KDChromecastManagerInited");
}

void KDChromecastManager::initShared()
{
    if (foundation::UserDefaults::standardUserDefaults().boolForKey(initedKey()))
        shared();
}

KDChromecastManager& KDChromecastManager::shared()
{
    auto& manager = sharedManager();
    if (!manager) {
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setBool(true, initedKey());
        defaults.synchronize();
        // The static initializer runs once, so the teardown is registered a single time even if
        // the manager is reset and created again. It runs as the application object is destroyed.
        static const bool torndownWithApplication = (qAddPostRoutine(&KDChromecastManager::resetShared), true);
        Q_UNUSED(torndownWithApplication);
        manager.reset(new KDChromecastManager);
    }
    return *manager;
}

bool KDChromecastManager::hasShared()
{
    return sharedManager() != nullptr;
}

void KDChromecastManager::resetShared()
{
    sharedManager().reset();
}

KDChromecastManager::KDChromecastManager()
{
    cast::SessionManager::shared().setApplicationID(QStringLiteral("CC1AD845"));
    m_discovery = new cast::DiscoveryManager;
    // With m_discovery as the context, deleting it in the destructor also ends these connections,
    // whose lambdas hold this.
    QObject::connect(m_discovery, &cast::DiscoveryManager::deviceInserted, m_discovery,
                     [this](int index) { deviceInserted(index); });
    QObject::connect(m_discovery, &cast::DiscoveryManager::deviceRemoved, m_discovery,
                     [this](int index) { deviceRemoved(index); });
    QObject::connect(m_discovery, &cast::DiscoveryManager::deviceListUpdated, m_discovery,
                     [this] { deviceListUpdated(); });
    addKnownDevices();
    m_discovery->startDiscovery();
    qInfo("[KDChromecastManager] started");
}

KDChromecastManager::~KDChromecastManager()
{
    delete m_discovery;
}

void KDChromecastManager::addKnownDevices()
{
    for (int i = 0; i < m_discovery->deviceCount(); ++i)
        deviceInserted(i);
    deviceListUpdated();
}

void KDChromecastManager::deviceInserted(int index)
{
    const cast::Device device = m_discovery->device(index);
    // Skips a device that is already listed. The new identifier is not added here;
    // deviceListUpdated() does that.
    if (m_uuids.contains(device.deviceID))
        return;
    const QString cover = device.icons.isEmpty() ? QString() : device.icons.first().toString();
    KDRenderersList::shared().addRenderer(KDChromecastRenderer::rendererWithUUID(
        device.deviceID, device.friendlyName, cover, device.hasCapabilities(cast::Device::VideoOut),
        device.hasCapabilities(cast::Device::AudioOut)));
}

void KDChromecastManager::deviceListUpdated()
{
    // Rebuilt as a whole so that positions match the discovery's list, on which deviceRemoved()
    // depends.
    m_uuids.clear();
    for (const cast::Device& device : m_discovery->devices())
        m_uuids.append(device.deviceID);
}

void KDChromecastManager::deviceRemoved(int index)
{
    if (index < 0 || index >= m_uuids.size())
        return;
    // Taken from our own copy, without asking discovery for the device. With A, B, C, index 1
    // removes B and C moves to 1.
    const QString uuid = m_uuids.takeAt(index);
    KDRenderersList::shared().removeRendererWithType(KDRendererTypeChromecast, uuid);
}

void KDChromecastManager::refresh()
{
    m_discovery->stopDiscovery();
    // Index 0 is enough, as the rest moves down each time. Emptying m_uuids also lets
    // deviceInserted() add the same devices again.
    while (!m_uuids.isEmpty())
        deviceRemoved(0);
    m_discovery->startDiscovery();
    addKnownDevices();
}

std::optional<cast::Device> KDChromecastManager::deviceWithUUID(const QString& uuid) const
{
    for (const cast::Device& device : m_discovery->devices())
        if (device.deviceID == uuid)
            return device;
    return std::nullopt;
}
