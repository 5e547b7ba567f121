/*
 * Keeps secrets in a map loaded once at construction and writes the whole map to a JSON file on
 * each change. Setting and deleting first get an unreadable file out of the way, then edit a copy
 * of the newest contents and hand it to change(), which makes it the readable map only once the
 * write succeeds. A failed write leaves the copy in m_unsaved for retry(), which is reached
 * through FailedSaves. The entry points take m_mutex, which is not recursive, so change() and
 * setAsideUnreadableFile() expect it held and must not lock it again.
 */
#include "platform/security/KeychainFileStore.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FailedSaves.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/SetAsideFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace security {

namespace {

const QString kItems = QStringLiteral("items");
const QString kService = QStringLiteral("service");
const QString kAccount = QStringLiteral("account");
const QString kSecret = QStringLiteral("secret");

constexpr QFileDevice::Permissions kFilePermissions = foundation::PrivateFiles::kFilePermissions;
constexpr QFileDevice::Permissions kFolderPermissions = foundation::PrivateFiles::kFolderPermissions;

// False also when either file cannot be opened, so in doubt the caller moves the original aside
// instead of removing it. Sizes are compared first, which avoids reading files that differ in
// length.
bool sameContents(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    return first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly) && first.size() == second.size()
        && first.readAll() == second.readAll();
}

} // namespace

QString KeychainFileStore::folderIn(const QString& libraryPath)
{
    return libraryPath + QStringLiteral("/Keychain");
}

KeychainFileStore::KeychainFileStore(const QString& folder)
    : m_folder(folder)
    , m_filePath(folder + QStringLiteral("/secrets.json"))
    , m_self(std::make_shared<KeychainFileStore*>(this))
{
    load();
}

KeychainFileStore::~KeychainFileStore()
{
    QMutexLocker lock(&m_mutex);
    if (m_unsaved)
        foundation::FailedSaves::forget(m_filePath);
}

void KeychainFileStore::load()
{
    m_items.clear();
    m_unreadable = false;
    m_unreadableReason.clear();
    m_keptCopy.clear();
    QFile file(m_filePath);
    // No file yet means an empty store that reads normally, not a failed one.
    if (!file.exists())
        return;
    QJsonDocument doc;
    if (!file.open(QIODevice::ReadOnly)) {
        m_unreadableReason = file.errorString();
    } else {
        QJsonParseError error{};
        // A read cut short would also fail to parse, so the file's own error is checked first to
        // report the real cause.
        doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (file.error() != QFileDevice::NoError)
            m_unreadableReason = file.errorString();
        else if (error.error != QJsonParseError::NoError || !doc.isObject() || !doc.object().value(kItems).isArray())
            m_unreadableReason = QStringLiteral("not a secrets file");
    }
    if (!m_unreadableReason.isEmpty()) {
        qWarning().noquote() << "[Keychain] the secrets file cannot be read (" + m_unreadableReason
                + "); reads fail until the next change moves it aside:"
                             << m_filePath;
        m_unreadable = true;
        m_keptCopy = foundation::SetAsideFiles::keepCopy(m_filePath, foundation::localized("saved passwords"),
                                                         m_unreadableReason);
        return;
    }
    const QJsonArray items = doc.object().value(kItems).toArray();
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        const QJsonValue service = item.value(kService);
        const QJsonValue account = item.value(kAccount);
        const QJsonValue secret = item.value(kSecret);
        if (!service.isString() || !account.isString() || !secret.isString())
            continue; // a damaged entry is dropped, the others stay readable
        // Two entries with the same service and account collapse into one: the later replaces the
        // earlier.
        m_items.insert(Key(service.toString(), account.toString()), secret.toString());
    }
}

bool KeychainFileStore::isUnreadable() const
{
    QMutexLocker lock(&m_mutex);
    return m_unreadable;
}

bool KeychainFileStore::setAsideUnreadableFile()
{
    // Needs the lock held. On failure m_unreadable stays set, so reads keep failing and the next
    // change tries again.
    if (!m_unreadable)
        return true;
    // Copied aside and told when it was loaded: the copy is what is kept.
    if (!m_keptCopy.isEmpty() && sameContents(m_filePath, m_keptCopy) && QFile::remove(m_filePath)) {
        qWarning().noquote() << "[Keychain] the damaged secrets file is kept as" << m_keptCopy << "; a new one is started";
        m_items.clear();
        m_unreadable = false;
        return true;
    }
    // Reached when there is no copy, the file differs from it or removing it failed; renaming
    // keeps the current bytes. QFile::rename refuses to overwrite an existing file.
    const QString aside = foundation::SetAsideFiles::damagedName(m_filePath);
    if (!QFile::rename(m_filePath, aside)) {
        qWarning().noquote() << "[Keychain] cannot move the damaged secrets file aside; it is left unchanged:"
                             << m_filePath;
        return false;
    }
    if (!QFile::setPermissions(aside, kFilePermissions))
        qWarning().noquote() << "[Keychain] cannot restrict the damaged secrets file" << aside;
    qWarning().noquote() << "[Keychain] the damaged secrets file was moved to" << aside << "; a new one is started";
    foundation::SetAsideFiles::record(m_filePath, aside, m_unreadableReason);
    m_items.clear();
    m_unreadable = false;
    return true;
}

bool KeychainFileStore::write(const QMap<Key, QString>& items, QString* error)
{
    // mkpath() also succeeds on an existing folder, so its permissions are set again on every
    // write.
    if (!QDir().mkpath(m_folder) || !QFile::setPermissions(m_folder, kFolderPermissions)) {
        qWarning().noquote() << "[Keychain] cannot prepare the secrets folder" << m_folder;
        *error = QStringLiteral("cannot create %1").arg(m_folder);
        return false;
    }
    QJsonArray array;
    // QMap iterates in key order, service first and then account, so the same items give the same
    // array.
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        QJsonObject item;
        item.insert(kService, it.key().first);
        item.insert(kAccount, it.key().second);
        item.insert(kSecret, it.value());
        array.append(item);
    }
    QJsonObject root;
    root.insert(kItems, array);

    // The new file is the owner's alone from its first byte; a failed save
    // keeps the earlier file whole.
    return foundation::AtomicFile::write(m_filePath, QJsonDocument(root).toJson(QJsonDocument::Compact),
                                         "[Keychain]", foundation::AtomicFile::Kind::Stored, error);
}

bool KeychainFileStore::change(const QMap<Key, QString>& items)
{
    QString error;
    if (write(items, &error)) {
        m_items = items;
        m_unsaved.reset();
        foundation::FailedSaves::succeeded(m_filePath);
        return true;
    }
    // m_items keeps matching the file. With A on disk, a failed save of B leaves m_items {A} and
    // m_unsaved {A, B}; a later save of C writes {A, B, C} and, if it lands, clears m_unsaved.
    m_unsaved = items;
    foundation::FailedSaves::failed(m_filePath, foundation::FailedSaves::Kind::Secrets, error,
                                    [self = std::weak_ptr<KeychainFileStore*>(m_self)] {
                                        // The weak pointer expires with the store, so a retry that
                                        // comes later finds nothing to call.
                                        if (const std::shared_ptr<KeychainFileStore*> store = self.lock())
                                            (*store)->retry();
                                    });
    return false;
}

void KeychainFileStore::retry()
{
    QMutexLocker lock(&m_mutex);
    // change() takes a reference and itself replaces or clears m_unsaved, so it is given a copy.
    if (m_unsaved)
        change(QMap<Key, QString>(*m_unsaved));
}

bool KeychainFileStore::setPassword(const QString& service, const QString& account, const QString& secret)
{
    QMutexLocker lock(&m_mutex);
    if (!setAsideUnreadableFile())
        return false;
    QMap<Key, QString> items = m_unsaved ? *m_unsaved : m_items;
    // A null secret would read back as "absent"; store the empty text instead.
    items.insert(Key(service, account), secret.isNull() ? QStringLiteral("") : secret);
    return change(items);
}

QString KeychainFileStore::password(const QString& service, const QString& account, bool* failed)
{
    QMutexLocker lock(&m_mutex);
    if (failed)
        *failed = m_unreadable;
    if (m_unreadable)
        return QString();
    const auto it = m_items.constFind(Key(service, account));
    return it == m_items.cend() ? QString() : it.value();
}

bool KeychainFileStore::deletePassword(const QString& service, const QString& account)
{
    QMutexLocker lock(&m_mutex);
    // Deleting from an unreadable file sets it aside too; the items are then empty, so the answer
    // is true and nothing is written.
    if (!setAsideUnreadableFile())
        return false;
    QMap<Key, QString> items = m_unsaved ? *m_unsaved : m_items;
    // Nothing is written when the key is already gone from the newest contents. With {A} in the
    // file and its removal unsaved, deleting A again answers false until a retry lands, then true.
    if (!items.contains(Key(service, account)))
        return !m_items.contains(Key(service, account)); // false while its removal is not in the file
    items.remove(Key(service, account));
    return change(items);
}

} // namespace security
