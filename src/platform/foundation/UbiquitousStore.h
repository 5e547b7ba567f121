#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace foundation {

// A key-value store shared between the user's machines through a sync folder.
//
// The shared state is one property-list file in a folder the user may keep in
// sync with any file-sync tool. Each machine keeps its own view in a local
// state file; setObject() and removeObjectForKey() change that view at once
// and the change reaches the shared file on synchronize() or, shortly after,
// on the store's own schedule. Changes written by another process or machine
// are taken into the local view and then reported by posting
// didChangeExternallyNotification() with the store as the object (observers
// that name no object receive it too; nobody needs to read it) and the
// changed keys in the user info; a store never reports its own writes.
//
// Keys merge one by one: the newest modification time wins, and removals are
// kept with their time so that a stale copy cannot bring a removed key back.
// Removal marks older than 90 days are dropped when the files are written.
// Writers take a lock file in the folder, read and merge the shared file and
// save it atomically, so two writers do not lose each other's keys. A
// synchronize() with nothing to add only reads: no lock, no write.
//
// Values are property-list values (see PropertyList). Lives on the main thread.
class UbiquitousStore {
public:
    // The application's store: the folder is the user-defaults string
    // "UbiquitousStoreFolder", else <home>/Library/Sync.
    static UbiquitousStore& defaultStore();
    // Drops the shared instance (it stops watching); the next defaultStore()
    // reads the settings again.
    static void resetDefaultStore();
    // "NSUbiquitousKeyValueStoreDidChangeExternallyNotification"
    static QString didChangeExternallyNotification();

    // A store on `syncFolder`, keeping this machine's view at
    // `localStatePath`. `deviceId` names this writer in the shared file; an
    // empty id makes one up and keeps it in the local state.
    UbiquitousStore(const QString& syncFolder, const QString& localStatePath, const QString& deviceId = QString());
    ~UbiquitousStore();
    UbiquitousStore(const UbiquitousStore&) = delete;
    UbiquitousStore& operator=(const UbiquitousStore&) = delete;

    QVariant objectForKey(const QString& key) const;           // null when absent
    void setObject(const QVariant& value, const QString& key); // property-list values; null removes
    void removeObjectForKey(const QString& key);
    QVariantMap dictionaryRepresentation() const;
    // Pushes local changes to the shared file and takes in others' changes.
    // False when the shared file could not be written.
    bool synchronize();

    // The shared file's path and the folder it lives in.
    QString syncFolder() const;
    QString sharedFilePath() const;

private:
    struct Private;
    Private* d;
};

} // namespace foundation
