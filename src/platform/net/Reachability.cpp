/*
 * Tells whether the machine is online by asking up to three sources in turn: a fixed override,
 * Qt's network-information backend, and the plain list of network interfaces. The backend is
 * loaded by the first query that reaches it on the main thread; before that, without a backend, or
 * when it answers Unknown, the interfaces decide. The override and the load flag are
 * function-local statics, so they are shared by all callers.
 */
#include "platform/net/Reachability.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QThread>

#include <atomic>

namespace net {

namespace {

QMutex& overrideMutex()
{
    static QMutex m;
    return m;
}

std::optional<Reachability::Status>& statusOverride()
{
    static std::optional<Reachability::Status> status;
    return status;
}

// Without a network-information backend: online when some interface other
// than loopback is up, running and has an address.
Reachability::Status statusFromInterfaces()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        const auto flags = i.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp)
            || !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        // Interfaces alone do not show mobile data here, so this path never answers
        // ReachableViaWWAN.
        if (!i.addressEntries().isEmpty())
            return Reachability::ReachableViaWiFi;
    }
    return Reachability::NotReachable;
}

// Loads the system's network-information backend once, on the main thread.
QNetworkInformation* information()
{
    static std::atomic<bool> tried = false;
    auto* app = QCoreApplication::instance();
    // A query from another thread leaves the flag unset, so it does not use up the single attempt.
    if (!tried && app && QThread::currentThread() == app->thread()) {
        // Set before loading: a failed load is not tried again, and instance() then stays null.
        tried = true;
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            qInfo().noquote() << "[Reachability] No network-information backend; using the network interfaces";
    }
    return tried ? QNetworkInformation::instance() : nullptr;
}

} // namespace

Reachability::Reachability() = default;

Reachability& Reachability::forInternetConnection()
{
    static Reachability instance;
    return instance;
}

Reachability::Status Reachability::currentReachabilityStatus() const
{
    {
        // The lock ends with this block, so it is not held while the system is queried.
        QMutexLocker lock(&overrideMutex());
        if (statusOverride())
            return *statusOverride();
    }
    QNetworkInformation* info = information();
    if (!info)
        return statusFromInterfaces();
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Site:
        break;
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
        return NotReachable;
    case QNetworkInformation::Reachability::Unknown:
        return statusFromInterfaces();
    }
    if (info->transportMedium() == QNetworkInformation::TransportMedium::Cellular)
        return ReachableViaWWAN;
    // Loading asked for Reachability alone, so the backend may lack this feature. A metered
    // connection counts as mobile data whatever its medium.
    if (info->supports(QNetworkInformation::Feature::Metered) && info->isMetered())
        return ReachableViaWWAN;
    return ReachableViaWiFi;
}

void Reachability::setStatusOverride(std::optional<Status> status)
{
    QMutexLocker lock(&overrideMutex());
    statusOverride() = status;
}

} // namespace net
