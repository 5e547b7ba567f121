#include "platform/foundation/NotificationCenter.h"

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace foundation {

namespace {

// One registration. Shared between the centre's list and any delivery that is
// under way, so a block stays alive while it runs even when it removes itself.
struct Observer {
    NotificationCenter::Token token = 0;
    QString name;
    const void* object = nullptr;
    const void* owner = nullptr;
    NotificationCenter::Block block;
    std::atomic<bool> removed{false};
};

using ObserverPtr = std::shared_ptr<Observer>;

} // namespace

struct NotificationCenter::Private {
    // Guards `observers` and `nextToken`; never held while a block runs, so
    // blocks may register, remove or post again from inside a delivery.
    QMutex mutex;
    std::vector<ObserverPtr> observers; // registration order
    Token nextToken = 1;

    // Marks every registration matching `pred` removed and drops it from the list.
    template<typename Pred>
    void removeIf(Pred pred)
    {
        QMutexLocker lock(&mutex);
        auto out = observers.begin();
        for (auto it = observers.begin(); it != observers.end(); ++it) {
            if (pred(**it)) {
                (*it)->removed.store(true, std::memory_order_release);
            } else {
                if (out != it)
                    *out = std::move(*it);
                ++out;
            }
        }
        observers.erase(out, observers.end());
    }
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: singletons that stop observing in their destructors may
    // outlive any static of this file at process exit.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter()
    : d(new Private)
{
}

NotificationCenter::~NotificationCenter()
{
    delete d;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const void* object, Block block,
                                                          const void* owner)
{
    if (!block) {
        qWarning("[NotificationCenter] observer without a block for %s ignored", qUtf8Printable(name));
        return 0;
    }
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->object = object;
    observer->owner = owner;
    observer->block = std::move(block);

    QMutexLocker lock(&d->mutex);
    observer->token = d->nextToken++;
    d->observers.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeObserver(Token token)
{
    if (token == 0)
        return;
    d->removeIf([token](const Observer& o) { return o.token == token; });
}

void NotificationCenter::removeObserver(const void* owner)
{
    // A null owner stands for "no owner given"; it must not sweep away every
    // anonymous registration.
    if (!owner)
        return;
    d->removeIf([owner](const Observer& o) { return o.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const QString& name)
{
    if (!owner)
        return;
    d->removeIf([owner, &name](const Observer& o) { return o.owner == owner && o.name == name; });
}

bool NotificationCenter::hasObserver(const void* owner, const QString& name) const
{
    if (!owner)
        return false;
    QMutexLocker lock(&d->mutex);
    return std::any_of(d->observers.cbegin(), d->observers.cend(),
                       [owner, &name](const ObserverPtr& o) { return o->owner == owner && o->name == name; });
}

void NotificationCenter::postNotification(const QString& name, const void* object, const QVariantMap& userInfo)
{
    postNotification(Notification{name, object, userInfo, QVariant()});
}

void NotificationCenter::postNotificationWithValue(const QString& name, const QVariant& value, const void* object,
                                                   const QVariantMap& userInfo)
{
    postNotification(Notification{name, object, userInfo, value});
}

void NotificationCenter::postNotification(const Notification& notification)
{
    std::vector<ObserverPtr> matching;
    {
        QMutexLocker lock(&d->mutex);
        for (const ObserverPtr& o : d->observers) {
            if (o->name == notification.name && (!o->object || o->object == notification.object))
                matching.push_back(o);
        }
    }
    for (const ObserverPtr& o : matching) {
        // Skip registrations removed since the snapshot, including by an
        // earlier observer of this same notification.
        if (o->removed.load(std::memory_order_acquire))
            continue;
        o->block(notification);
    }
}

} // namespace foundation
