/*
 * Keeps the handlers behind the desktop's media commands and runs them when a command is fired,
 * and holds the details of what is playing. The command center makes a command when it is first
 * asked for, and starts the MPRIS service when a session bus is connected. New playing details are
 * stored first, and the service is told after that.
 */
#include "platform/media/RemoteCommands.h"

#include "platform/media/MprisService.h"

#include <QDBusConnection>
#include <QHash>

#include <memory>

namespace media {

void RemoteCommand::addTarget(QObject* target, Handler handler)
{
    if (!handler)
        return;
    m_entries.append({QPointer<QObject>(target), std::move(handler)});
}

void RemoteCommand::removeTarget(QObject* target)
{
    // Entries whose target has been deleted go as well, since their guarded pointer then reads as
    // null.
    m_entries.removeIf([target](const Entry& e) { return e.target.data() == target || e.target.isNull(); });
}

bool RemoteCommand::hasTargets() const
{
    for (const Entry& e : m_entries)
        if (!e.target.isNull())
            return true;
    return false;
}

bool RemoteCommand::fire(const QVariantMap& event)
{
    if (!m_enabled)
        return false;
    // A handler may add or remove targets: run over a copy.
    const QList<Entry> entries = m_entries;
    // With A added before B, B is asked first, and A gets the event when B answers false.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->target.isNull())
            continue;
        if (it->handler(event))
            return true;
    }
    return false;
}

struct RemoteCommandCenter::Private {
    QHash<int, std::shared_ptr<RemoteCommand>> commands;
    MprisService* mpris = nullptr;
};

RemoteCommandCenter::RemoteCommandCenter() : d(new Private)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        d->mpris = new MprisService(bus, this);
        if (!d->mpris->isRegistered()) {
            delete d->mpris;
            d->mpris = nullptr;
        }
    }
}

RemoteCommandCenter* RemoteCommandCenter::shared()
{
    static RemoteCommandCenter* center = new RemoteCommandCenter;
    return center;
}

RemoteCommand* RemoteCommandCenter::command(RemoteCommand::Kind kind)
{
    // The hash holds shared pointers, so a command's address stays the same when the hash grows.
    std::shared_ptr<RemoteCommand>& command = d->commands[int(kind)];
    if (!command)
        command = std::make_shared<RemoteCommand>();
    return command.get();
}

NowPlayingInfoCenter* NowPlayingInfoCenter::shared()
{
    static NowPlayingInfoCenter* center = new NowPlayingInfoCenter;
    return center;
}

void NowPlayingInfoCenter::setNowPlayingInfo(const std::optional<QVariantMap>& info)
{
    m_info = info;
    MprisService::nowPlayingInfoChanged();
}

} // namespace media
