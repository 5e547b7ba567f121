#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace foundation {

// One posted notification. `object` is compared by identity only (the poster
// passes `this` or the object concerned); it is never dereferenced here.
// `value` carries the object for receivers that read it: a string (a server's
// uuid), a number, or a shared record in a QVariant (for example a
// std::shared_ptr<KNVideoID> or a CodingPtr). Posters that pass a value pass
// the value's own address or the record's pointer as `object`, or nullptr.
struct Notification {
    QString name;
    const void* object = nullptr;
    QVariantMap userInfo;
    QVariant value;
};

// Named notifications, delivered synchronously on the poster's thread to every
// observer registered for the name (and, when the observer gave one, for the
// same object). Observers may add or remove observers, or post, from inside a
// delivery; an observer removed during a delivery is not called afterwards.
class NotificationCenter {
public:
    using Token = quint64;
    using Block = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Registers `block` for `name`. A non-null `object` limits delivery to
    // notifications posted with that object. `owner` groups registrations so
    // that removeObserver(owner) drops them all (pass the observing object).
    Token addObserver(const QString& name, const void* object, Block block, const void* owner = nullptr);

    void removeObserver(Token token);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const QString& name);
    // Whether a registration made with `owner` (not null) for `name` is still
    // in place: an object that stops observing when it goes leaves none.
    // `owner` is compared by identity only, so a deleted object may be asked about.
    bool hasObserver(const void* owner, const QString& name) const;

    void postNotification(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});
    void postNotification(const Notification& notification);
    // Posts with an object that receivers read (see Notification::value).
    void postNotificationWithValue(const QString& name, const QVariant& value, const void* object = nullptr,
                                   const QVariantMap& userInfo = {});

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    struct Private;
    Private* d;
};

} // namespace foundation
