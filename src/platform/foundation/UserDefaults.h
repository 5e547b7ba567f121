#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace foundation {

// The user's settings: one binary property list per application at
// <home>/Library/Preferences/<suite>.plist. Values are QVariants of the
// property-list kinds: bool, integer (qint64), double, QString, QByteArray,
// QDateTime, QVariantList and QVariantMap. Reads fall back to the registered
// defaults; an absent key reads as NO, 0, 0.0 or empty.
// Every instance lives on the main thread (checked: see MainThread.h).
//
// The file is written off the main thread, through FileWriteQueue: a store
// created on a path first waits for what is still being saved there, and a
// store waits for its own writes when it is destroyed (the shared one at
// resetStandardUserDefaults()). Writes still queued go out when the
// application object is destroyed. Someone else reading the file in this
// process calls FileWriteQueue::flush(filePath()) first.
//
// A file that is not a property-list dictionary is moved aside and listed
// with SetAsideFiles; the store starts empty. A file that cannot be opened
// (no permission), or a damaged one that cannot be moved aside, is left as it
// is and never written over: the store starts empty and is listed with
// FailedSaves::unread() from then on, with what is changed meanwhile. The
// file is read again at each synchronize() and each retry; once it can be,
// the changes go over what it holds and the whole is saved. Where the file
// holds a value of its own for a key changed meanwhile, that value is kept
// beside the key as keepUnreadValue() keeps one (nobody has read it).
class UserDefaults {
public:
    // The application's defaults ("com.vantroc.Vantroc"), loaded from the
    // current home on first use.
    static UserDefaults& standardUserDefaults();
    // Drops the shared instance so that the next standardUserDefaults() loads
    // again from the current home (tests and a changed home).
    static void resetStandardUserDefaults();

    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QVariant objectForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QStringList stringArrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;

    void setObject(const QVariant& value, const QString& key); // a null value removes the key
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void setDouble(double value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Registration defaults: values read when the key was never set.
    void registerDefaults(const QVariantMap& defaults);
    // Loads and registers a property list named like "DefaultSettings-General"
    // from the application's resources (Resources::pathForResource(name,
    // "plist"), XML or binary); a missing or unreadable resource is skipped with
    // a log line. Returns whether one was loaded.
    bool registerDefaultsFromResource(const QString& name);

    // Keeps the value under `key`, which its owner could not read (or read
    // only in part), under "<key>.damaged-<UTC time>" in these defaults, so
    // that the owner's next save does not destroy it, and synchronizes; logs
    // that and lists it with SetAsideFiles as `what` (the user's name for it,
    // "favourites"), to be told once. A value already kept with the same
    // contents is not kept or told again. Returns the key it is kept under
    // (empty when there is no value).
    QString keepUnreadValue(const QString& key, const QString& what, const QString& why);
    // The keys under which earlier values of `key` are kept, oldest first.
    QStringList keptUnreadValues(const QString& key) const;

    // Hands the whole store to the write queue, which saves it as one binary
    // property list, atomically, unless the file already holds exactly that;
    // returns at once. A store that has not changed since its last
    // synchronize() (and whose last write did not fail) queues nothing.
    // A failed write is logged and listed with FailedSaves: the store's
    // contents are written again every few seconds while the program runs,
    // at the next synchronize() and at quit, until a write lands or the store
    // goes. Returns false when the contents are known not to be in the file:
    // the file could not be read and is kept as it is, or the last write
    // failed (this call queues it again). A true answer means only that no
    // write is known to have failed: the write it queues may still fail.
    bool synchronize();

    // Every stored key with its value (not the registered defaults).
    QVariantMap dictionaryRepresentation() const;
    QString filePath() const;

private:
    struct Private;
    Private* d;
};

} // namespace foundation
