#include "platform/foundation/UbiquitousStore.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace foundation {

namespace {

const QString kSharedFileName = QStringLiteral("UbiquitousKeyValueStore.plist");
const QString kLockFileName = QStringLiteral(".UbiquitousKeyValueStore.lock");

// Keys of the files' property lists.
const QString kFormatKey = QStringLiteral("format");
const QString kEntriesKey = QStringLiteral("entries");
const QString kDeviceKey = QStringLiteral("device");
const QString kValueKey = QStringLiteral("value");
const QString kModifiedKey = QStringLiteral("modified");
const QString kRemovedKey = QStringLiteral("removed");
constexpr qint64 kFormat = 1;

// Local changes reach the shared file this long after the last of them.
constexpr int kUploadDelayMs = 1500;
// After a failed upload the next try waits longer.
constexpr int kRetryDelayMs = 10000;
// Outside changes come in bursts (temporary file, rename); they are read once
// the burst is over.
constexpr int kReadDelayMs = 100;
// How long a writer waits for another writer's lock.
constexpr int kLockWaitMs = 5000;

// Why a lock file could not be made in `folder` when no other writer holds it
// (a full disk, a read-only or closed folder): a small file is made, written
// and removed there, and the system's words for the first step that fails are
// returned. Null when that works.
QString folderWriteError(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".UbiquitousKeyValueStore.probe-"))
                                              + QString::number(QCoreApplication::applicationPid()));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    QString error;
    if (::write(fd, "probe\n", 6) != 6)
        error = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
    ::close(fd);
    ::unlink(path.constData());
    return error;
}
// A lock older than this whose owner cannot be checked is taken over.
constexpr int kStaleLockMs = 15000;
// Removal marks are kept this long, then dropped when a file is written, so
// that the files do not grow without bound. A copy of the store that has not
// been synchronised for longer may bring such a removed key back.
constexpr qint64 kRemovalMarkLifetimeMs = qint64(90) * 24 * 60 * 60 * 1000;

// One key's state: its value or its removal, when it was made and by whom.
struct Entry {
    QVariant value;
    bool removed = false;
    qint64 modified = 0; // milliseconds since 1970, UTC
    QString device;

    QVariant visible() const { return removed ? QVariant() : value; }

    // Last writer wins; equal times fall to the device name so that every
    // machine reaches the same answer.
    bool isNewerThan(const Entry& other) const
    {
        if (modified != other.modified)
            return modified > other.modified;
        return device > other.device;
    }

    QVariantMap toMap() const
    {
        QVariantMap m;
        m.insert(kModifiedKey, modified);
        m.insert(kDeviceKey, device);
        if (removed)
            m.insert(kRemovedKey, true);
        else
            m.insert(kValueKey, value);
        return m;
    }

    static bool fromMap(const QVariant& v, Entry* out)
    {
        if (v.typeId() != QMetaType::QVariantMap)
            return false;
        const QVariantMap m = v.toMap();
        const QVariant modified = m.value(kModifiedKey);
        if (modified.typeId() != QMetaType::LongLong)
            return false;
        Entry e;
        e.modified = modified.toLongLong();
        e.device = m.value(kDeviceKey).toString();
        e.removed = m.value(kRemovedKey).toBool();
        if (!e.removed) {
            e.value = m.value(kValueKey);
            if (!e.value.isValid())
                return false;
        }
        *out = e;
        return true;
    }
};

using Entries = std::map<QString, Entry>;

bool isExpiredRemoval(const Entry& e, qint64 now)
{
    return e.removed && e.modified < now - kRemovalMarkLifetimeMs;
}

// Returns how many were dropped.
size_t dropExpiredRemovals(Entries& entries)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    return std::erase_if(entries, [now](const auto& item) { return isExpiredRemoval(item.second, now); });
}

QVariantMap entriesToMap(const Entries& entries)
{
    QVariantMap m;
    for (const auto& [key, entry] : entries)
        m.insert(key, entry.toMap());
    return m;
}

// Reads the entries of a property-list root; false when the root is not one
// of our files. Single damaged entries are skipped.
bool entriesFromRoot(const QVariant& root, Entries* out, int* skipped)
{
    if (root.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariant entries = root.toMap().value(kEntriesKey);
    if (entries.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap m = entries.toMap();
    for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
        Entry e;
        if (Entry::fromMap(it.value(), &e))
            (*out)[it.key()] = e;
        else
            ++*skipped;
    }
    return true;
}

UbiquitousStore*& sharedInstance()
{
    static UbiquitousStore* instance = nullptr;
    return instance;
}

} // namespace

struct UbiquitousStore::Private {
    UbiquitousStore* q = nullptr;
    QString folder;
    QString sharedPath;
    QString lockPath;
    QString localPath;
    QString device;

    Entries local;
    bool localDirty = false;
    // Hash of the shared file as last read or written: a watcher event for a
    // file we already know is not read again.
    QByteArray lastSharedHash;

    // Owns the timers and the watcher; its connections end with it.
    std::unique_ptr<QObject> context;
    QTimer* uploadTimer = nullptr;
    QTimer* readTimer = nullptr;
    QFileSystemWatcher* watcher = nullptr;

    void loadLocal();
    bool saveLocal();
    void startWatching();
    void rewatch();
    void scheduleUpload(int delayMs);

    // With `skipHash`, a file whose hash equals it is not parsed (Unchanged).
    enum class ReadResult { Missing, Read, Damaged, Unreadable, Unchanged };
    ReadResult readShared(Entries* out, QByteArray* hash, const QByteArray& skipHash = QByteArray());
    // Whether the local view holds an entry that `shared` lacks or holds older.
    bool hasNewerThan(const Entries& shared) const;
    // Takes the shared entries that are newer than ours into the local view;
    // returns the keys whose visible value changed.
    QStringList takeIn(const Entries& shared);
    void announce(const QStringList& changedKeys);
    // Reads the shared file without writing it (a watcher event).
    void pull();
    void change(const QString& key, const QVariant& value, bool removed);
};

void UbiquitousStore::Private::loadLocal()
{
    QFile file(localPath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[UbiquitousStore] Cannot read the local state" << localPath << ":"
                             << file.errorString();
        return;
    }
    bool ok = false;
    const QVariant root = PropertyList::fromData(file.readAll(), &ok);
    int skipped = 0;
    Entries entries;
    if (!ok || !entriesFromRoot(root, &entries, &skipped)) {
        qWarning().noquote() << "[UbiquitousStore] Damaged local state" << localPath
                             << "- starting from the shared file";
        return;
    }
    if (skipped)
        qWarning().noquote() << "[UbiquitousStore] Skipped" << skipped << "damaged entries of the local state";
    local = std::move(entries);
    if (device.isEmpty())
        device = root.toMap().value(kDeviceKey).toString();
}

bool UbiquitousStore::Private::saveLocal()
{
    dropExpiredRemovals(local);
    QVariantMap root;
    root.insert(kFormatKey, kFormat);
    root.insert(kDeviceKey, device);
    root.insert(kEntriesKey, entriesToMap(local));
    const QByteArray bytes = PropertyList::toBinary(root);
    if (bytes.isEmpty() || !PrivateFiles::makeFolder(QFileInfo(localPath).absolutePath())) {
        qWarning().noquote() << "[UbiquitousStore] Cannot save the local state" << localPath;
        return false;
    }
    if (!AtomicFile::write(localPath, bytes, "[UbiquitousStore]"))
        return false;
    localDirty = false;
    return true;
}

void UbiquitousStore::Private::startWatching()
{
    context = std::make_unique<QObject>();
    uploadTimer = new QTimer(context.get());
    uploadTimer->setSingleShot(true);
    QObject::connect(uploadTimer, &QTimer::timeout, context.get(), [this] {
        if (!q->synchronize())
            scheduleUpload(kRetryDelayMs);
    });
    readTimer = new QTimer(context.get());
    readTimer->setSingleShot(true);
    readTimer->setInterval(kReadDelayMs);
    QObject::connect(readTimer, &QTimer::timeout, context.get(), [this] { pull(); });

    watcher = new QFileSystemWatcher(context.get());
    auto onEvent = [this](const QString&) {
        rewatch();
        readTimer->start();
    };
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, context.get(), onEvent);
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, context.get(), onEvent);
    rewatch();

    if (auto* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, context.get(), [this] {
            if (localDirty || uploadTimer->isActive())
                q->synchronize();
        });
    }
}

// Watches the folder and the file again: an atomic save replaces the file,
// and the watch on the old one ends with it.
void UbiquitousStore::Private::rewatch()
{
    if (!watcher)
        return;
    if (QFileInfo(folder).isDir() && !watcher->directories().contains(folder))
        watcher->addPath(folder);
    if (QFileInfo::exists(sharedPath) && !watcher->files().contains(sharedPath))
        watcher->addPath(sharedPath);
}

void UbiquitousStore::Private::scheduleUpload(int delayMs)
{
    if (uploadTimer)
        uploadTimer->start(delayMs);
}

UbiquitousStore::Private::ReadResult UbiquitousStore::Private::readShared(Entries* out, QByteArray* hash,
                                                                         const QByteArray& skipHash)
{
    QFile file(sharedPath);
    if (!file.exists())
        return ReadResult::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[UbiquitousStore] Cannot read" << sharedPath << ":" << file.errorString();
        return ReadResult::Unreadable;
    }
    const QByteArray bytes = file.readAll();
    *hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    if (!skipHash.isEmpty() && *hash == skipHash)
        return ReadResult::Unchanged;
    bool ok = false;
    const QVariant root = PropertyList::fromData(bytes, &ok);
    int skipped = 0;
    if (!ok || !entriesFromRoot(root, out, &skipped)) {
        qWarning().noquote() << "[UbiquitousStore] Damaged shared file" << sharedPath << "(" << bytes.size()
                             << "bytes) - ignored; the next write replaces it";
        return ReadResult::Damaged;
    }
    if (skipped)
        qWarning().noquote() << "[UbiquitousStore] Skipped" << skipped << "damaged entries of" << sharedPath;
    return ReadResult::Read;
}

bool UbiquitousStore::Private::hasNewerThan(const Entries& shared) const
{
    for (const auto& [key, mine] : local) {
        auto it = shared.find(key);
        if (it == shared.end() || mine.isNewerThan(it->second))
            return true;
    }
    return false;
}

QStringList UbiquitousStore::Private::takeIn(const Entries& shared)
{
    QStringList changed;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const auto& [key, theirs] : shared) {
        auto it = local.find(key);
        // An old removal mark still removes an older value here, but is not
        // taken in for its own sake: our files drop it.
        if (isExpiredRemoval(theirs, now) && (it == local.end() || it->second.removed))
            continue;
        if (it != local.end() && !theirs.isNewerThan(it->second))
            continue;
        const QVariant before = it != local.end() ? it->second.visible() : QVariant();
        local[key] = theirs;
        localDirty = true;
        if (before != theirs.visible())
            changed.append(key);
    }
    return changed;
}

void UbiquitousStore::Private::announce(const QStringList& changedKeys)
{
    if (changedKeys.isEmpty())
        return;
    if (localDirty)
        saveLocal();
    qInfo().noquote() << "[UbiquitousStore] Took in" << changedKeys.size() << "changed keys from" << sharedPath;
    QVariantMap info;
    info.insert(QStringLiteral("NSUbiquitousKeyValueStoreChangeReasonKey"), qint64(0)); // a change from elsewhere
    info.insert(QStringLiteral("NSUbiquitousKeyValueStoreChangedKeysKey"), QVariant(changedKeys));
    NotificationCenter::defaultCenter().postNotification(didChangeExternallyNotification(), q, info);
}

void UbiquitousStore::Private::pull()
{
    Entries shared;
    QByteArray hash;
    const ReadResult read = readShared(&shared, &hash, lastSharedHash);
    if (read == ReadResult::Read || read == ReadResult::Damaged)
        lastSharedHash = hash;
    if (read == ReadResult::Read)
        announce(takeIn(shared));
}

void UbiquitousStore::Private::change(const QString& key, const QVariant& value, bool removed)
{
    Entry e;
    e.value = value;
    e.removed = removed;
    e.device = device;
    e.modified = QDateTime::currentMSecsSinceEpoch();
    auto it = local.find(key);
    if (it != local.end()) {
        // A change always supersedes the value it replaces, even one written
        // by a machine whose clock runs ahead.
        if (e.modified <= it->second.modified)
            e.modified = it->second.modified + 1;
        if (it->second.removed && removed)
            return;
    }
    // Removing a key never seen here still leaves a mark: another machine may
    // hold it.
    local[key] = e;
    localDirty = true;
    scheduleUpload(kUploadDelayMs);
}

UbiquitousStore& UbiquitousStore::defaultStore()
{
    VT_MAIN_THREAD_ONLY("UbiquitousStore");
    UbiquitousStore*& instance = sharedInstance();
    if (!instance) {
        QString folder = UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("UbiquitousStoreFolder"));
        if (folder.trimmed().isEmpty())
            folder = AppHome::libraryPath() + QStringLiteral("/Sync");
        instance = new UbiquitousStore(folder,
                                       AppHome::applicationSupportPath()
                                           + QStringLiteral("/UbiquitousKeyValueStore-local.plist"));
    }
    return *instance;
}

void UbiquitousStore::resetDefaultStore()
{
    VT_MAIN_THREAD_ONLY("UbiquitousStore");
    UbiquitousStore*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

QString UbiquitousStore::didChangeExternallyNotification()
{
    return QStringLiteral("NSUbiquitousKeyValueStoreDidChangeExternallyNotification");
}

UbiquitousStore::UbiquitousStore(const QString& syncFolder, const QString& localStatePath, const QString& deviceId)
    : d(new Private)
{
    d->q = this;
    d->folder = QDir::cleanPath(QFileInfo(syncFolder).absoluteFilePath());
    d->sharedPath = d->folder + QLatin1Char('/') + kSharedFileName;
    d->lockPath = d->folder + QLatin1Char('/') + kLockFileName;
    d->localPath = localStatePath;
    d->device = deviceId;
    d->loadLocal();
    if (d->device.isEmpty()) {
        d->device = QUuid::createUuid().toString(QUuid::WithoutBraces);
        d->localDirty = true;
    }
    if (!PrivateFiles::makeFolder(d->folder))
        qWarning().noquote() << "[UbiquitousStore] Cannot create the sync folder" << d->folder;
    d->startWatching();
    // Whatever arrived while the program was not running is read once the
    // event loop runs, and reported like any other outside change.
    d->readTimer->start();
}

UbiquitousStore::~UbiquitousStore()
{
    d->context.reset();
    if (d->localDirty)
        d->saveLocal();
    delete d;
}

QVariant UbiquitousStore::objectForKey(const QString& key) const
{
    auto it = d->local.find(key);
    return it != d->local.end() ? it->second.visible() : QVariant();
}

void UbiquitousStore::setObject(const QVariant& value, const QString& key)
{
    if (!value.isValid() || value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    const QVariant normalized = PropertyList::normalized(value);
    if (!normalized.isValid()) {
        qWarning().noquote() << "[UbiquitousStore] Not a property-list value for key" << key << "- ignored";
        return;
    }
    d->change(key, normalized, false);
}

void UbiquitousStore::removeObjectForKey(const QString& key)
{
    d->change(key, QVariant(), true);
}

QVariantMap UbiquitousStore::dictionaryRepresentation() const
{
    QVariantMap m;
    for (const auto& [key, entry] : d->local)
        if (!entry.removed)
            m.insert(key, entry.value);
    return m;
}

bool UbiquitousStore::synchronize()
{
    if (d->uploadTimer)
        d->uploadTimer->stop();
    if (!PrivateFiles::makeFolder(d->folder)) {
        qWarning().noquote() << "[UbiquitousStore] Cannot create the sync folder" << d->folder;
        if (d->localDirty)
            d->saveLocal();
        return false;
    }
    d->rewatch();

    // Most calls have nothing to add: the shared file is read without the
    // lock (writers replace it whole), and the lock, which a writer holds
    // from its read to its write, is taken only when something goes out.
    {
        Entries shared;
        QByteArray hash;
        const Private::ReadResult read = d->readShared(&shared, &hash);
        const bool nothingToAdd = (read == Private::ReadResult::Read
                                   || (read == Private::ReadResult::Missing && d->local.empty()))
                                  && !d->hasNewerThan(shared);
        if (nothingToAdd) {
            if (read == Private::ReadResult::Read)
                d->lastSharedHash = hash;
            const QStringList changed = d->takeIn(shared);
            if (dropExpiredRemovals(d->local) > 0)
                d->localDirty = true;
            if (d->localDirty)
                d->saveLocal();
            d->announce(changed);
            return true;
        }
    }

    QLockFile lock(d->lockPath);
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kLockWaitMs)) {
        if (lock.error() == QLockFile::LockFailedError) {
            qWarning().noquote() << "[UbiquitousStore] The sync folder is locked by another writer:" << d->lockPath;
        } else {
            QString cause = folderWriteError(d->folder);
            if (cause.isEmpty())
                cause = lock.error() == QLockFile::PermissionError ? QStringLiteral("Permission denied")
                                                                    : QStringLiteral("the lock file cannot be made");
            qWarning().noquote() << "[UbiquitousStore] The sync folder cannot be written:" << d->folder << "-" << cause;
        }
        d->pull();
        if (d->localDirty)
            d->saveLocal();
        return false;
    }

    Entries shared;
    QByteArray hash;
    const Private::ReadResult read = d->readShared(&shared, &hash);
    if (read == Private::ReadResult::Unreadable) {
        // Writing over a file we cannot read would destroy what it holds.
        if (d->localDirty)
            d->saveLocal();
        return false;
    }
    const QStringList changed = d->takeIn(shared);
    if (dropExpiredRemovals(d->local) > 0)
        d->localDirty = true;

    // Our entries that the shared file lacks or holds older.
    bool write = read != Private::ReadResult::Read;
    for (const auto& [key, mine] : d->local) {
        auto it = shared.find(key);
        if (it == shared.end() || mine.isNewerThan(it->second)) {
            shared[key] = mine;
            write = true;
        }
    }
    if (read == Private::ReadResult::Missing && shared.empty())
        write = false;

    if (write)
        dropExpiredRemovals(shared);

    bool ok = true;
    if (write) {
        QVariantMap root;
        root.insert(kFormatKey, kFormat);
        root.insert(kEntriesKey, entriesToMap(shared));
        const QByteArray bytes = PropertyList::toBinary(root);
        if (bytes.isEmpty()) {
            qWarning().noquote() << "[UbiquitousStore] Cannot encode" << d->sharedPath;
            ok = false;
        } else if (!AtomicFile::write(d->sharedPath, bytes, "[UbiquitousStore]")) {
            ok = false;
        } else {
            d->lastSharedHash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        }
    } else if (read == Private::ReadResult::Read) {
        d->lastSharedHash = hash;
    }
    lock.unlock();
    d->rewatch();

    if (d->localDirty)
        d->saveLocal();
    d->announce(changed);
    return ok;
}

QString UbiquitousStore::syncFolder() const
{
    return d->folder;
}

QString UbiquitousStore::sharedFilePath() const
{
    return d->sharedPath;
}

} // namespace foundation
