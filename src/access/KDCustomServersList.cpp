/*
 * Loads, edits and saves the hand-entered servers, splitting each between two stores: the record
 * goes into a user-defaults archive, the password into the keychain under the server's uuid. The
 * first shared() call loads both; add, update and delete then change the list in memory, call
 * save() and post a notification, in that order, so observers run after the save. Credential
 * changes only mark a password as pending, and save() carries it over. Accounts seen at load or
 * save are remembered, so that the password of a server gone from the list can be deleted later.
 */
#include "access/KDCustomServersList.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"

#include <QUuid>

namespace {
std::unique_ptr<KDCustomServersList> sharedList;
} // namespace

QString KDCustomServersList::serverAddedNotification()
{
    return QStringLiteral("KDCustomServerAddedNotification");
}

QString KDCustomServersList::serverUpdatedNotification()
{
    return QStringLiteral("KDCustomServerUpdatedNotification");
}

QString KDCustomServersList::serverRemovedNotification()
{
    return QStringLiteral("KDCustomServerRemovedNotification");
}

QString KDCustomServersList::userDefaultsKey()
{
    return QStringLiteral("KDCustomServersList");
}

QString KDCustomServersList::keychainService()
{
    return QStringLiteral("Vantroc Servers");
}

KDCustomServersList& KDCustomServersList::shared()
{
    if (!sharedList)
        sharedList.reset(new KDCustomServersList());
    return *sharedList;
}

void KDCustomServersList::resetShared()
{
    sharedList.reset();
}

KDCustomServersList::KDCustomServersList()
{
    load();
}

KDCustomServersList::~KDCustomServersList() = default;

void KDCustomServersList::load()
{
    m_servers.clear();
    m_keychainAccounts.clear();
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // Counts for the early return below, when nothing is stored: a copy kept at an earlier start
    // still marks the list incomplete. Otherwise the value is replaced further down.
    m_complete = defaults.keptUnreadValues(userDefaultsKey()).isEmpty();
    const QVariant stored = defaults.objectForKey(userDefaultsKey());
    if (stored.isNull())
        return;
    KDCustomServer::registerArchiveClass();
    bool complete = false;
    const QVariant root = stored.typeId() == QMetaType::QByteArray
                              ? foundation::KeyedUnarchiver::unarchiveObjectWithData(stored.toByteArray(), &complete)
                              : QVariant();
    if (root.typeId() != QMetaType::QVariantList) {
        qWarning() << "[KDCustomServersList] the stored servers cannot be read; the list starts empty";
        // Must happen before any save(), which writes over the same key with a list that started
        // from nothing.
        defaults.keepUnreadValue(userDefaultsKey(), foundation::localized("servers added by hand"),
                                 QStringLiteral("not a server list archive"));
        m_complete = false;
        return;
    }
    m_complete = complete;
    // Fetched at the first record that needs it, so a load without password lookups never opens
    // the keychain.
    security::Keychain* keychain = nullptr;
    for (const QVariant& item : root.toList()) {
        KDCustomServerPtr server = foundation::archivedObjectCast<KDCustomServer>(item);
        if (!server) {
            qWarning() << "[KDCustomServersList] a stored entry is not a server; it is left out";
            m_complete = false;
            continue;
        }
        // Remembered with or without a user name, so that a later removal also clears an entry
        // left under this uuid.
        if (!server->uuid().isEmpty())
            m_keychainAccounts.insert(server->uuid());
        // Passwords of older archives come with the record and move to the
        // keychain at the next save; all others are in the keychain.
        if (!server->hasLegacyArchivedPassword() && !server->user().isEmpty() && !server->uuid().isEmpty()) {
            if (!keychain)
                keychain = &security::Keychain::shared();
            bool failed = false;
            const QString password = keychain->password(keychainService(), server->uuid(), &failed);
            if (failed)
                qWarning().noquote() << "[KDCustomServersList] the keychain cannot be read; server" << server->uuid()
                                     << "has no password this time and keeps the stored one";
            server->setPassword(password.isEmpty() ? QString() : password);
            // Nothing to store: the keychain keeps what it has, also after a failed read.
            server->setPasswordNeedsStoring(false);
            server->setPasswordUnreadable(failed);
        }
        m_servers.append(server);
    }
    // A record that cannot be read is not a removed server: the whole stored
    // value is kept aside before a save writes the list without it, its
    // password stays in the keychain (its account is not known here), and
    // while that copy is kept the list counts as incomplete.
    if (!m_complete)
        defaults.keepUnreadValue(userDefaultsKey(), foundation::localized("servers added by hand"),
                                 QStringLiteral("server records that cannot be read"));
    // Asked again rather than left true: a copy kept at an earlier start keeps the list incomplete
    // even when every record was readable this time.
    m_complete = defaults.keptUnreadValues(userDefaultsKey()).isEmpty();
}

KDCustomServerPtr KDCustomServersList::serverWithUUID(const QString& uuid) const
{
    for (const KDCustomServerPtr& server : m_servers) {
        if (server->uuid() == uuid)
            return server;
    }
    return nullptr;
}

QSet<QString> KDCustomServersList::allUUIDs() const
{
    QSet<QString> uuids;
    for (const KDCustomServerPtr& server : m_servers)
        uuids.insert(server->uuid());
    return uuids;
}

std::optional<QList<KDCustomServerPtr>> KDCustomServersList::serversWithType(qint32 type) const
{
    QList<KDCustomServerPtr> result;
    for (const KDCustomServerPtr& server : m_servers) {
        if (server->type() == type)
            result.append(server);
    }
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

QString KDCustomServersList::fixHostString(const QString& host)
{
    const QString lower = host.toLower();
    if (lower.startsWith(QLatin1String("//")) || lower.startsWith(QLatin1String("\\\\")))
        return host.mid(2);
    for (const char* scheme : {"smb://", "smb:\\\\", "ftp://", "ftp:\\\\"}) {
        // All four prefixes are six characters long, which is why mid(6) fits each; a prefix of
        // another length needs its own cut.
        if (lower.startsWith(QLatin1String(scheme)))
            return host.mid(6);
    }
    return host;
}

void KDCustomServersList::applyCredentials(KDCustomServer& server, const QString& user, const QString& password)
{
    server.setUser(user.isEmpty() ? QString() : user);
    // After a failed keychain read, user "anna" with an empty password leaves password and marks
    // as they are, "anna" with "x" stores "x" at the next save, and an empty user deletes the
    // entry.
    if (server.isPasswordUnreadable()) {
        // The keychain may hold a password that could not be read: an empty
        // password field keeps it, unless the user name goes too.
        if (!user.isEmpty() && password.isEmpty())
            return;
        server.setPasswordUnreadable(false);
        server.setPassword(user.isEmpty() || password.isEmpty() ? QString() : password);
        // The password may already be null in memory, and null over null is no change to
        // setPassword(); without this mark the keychain entry would then survive the save.
        server.setPasswordNeedsStoring(true);
        return;
    }
    // For a new server without a login this sets null over null, which marks nothing, so save()
    // stores or deletes no password for it.
    server.setPassword(user.isEmpty() || password.isEmpty() ? QString() : password);
}

void KDCustomServersList::addServerWithType(qint32 type, const QString& host, const QString& name,
                                            const QString& user, const QString& password)
{
    const QString fixedHost = fixHostString(host);
    if (fixedHost.isEmpty())
        return;
    auto server = std::make_shared<KDCustomServer>();
    // Needed before save(), which uses the uuid as keychain account and skips the password of a
    // server without one. Later lookups compare it case-sensitively.
    server->setUuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    server->setType(type);
    server->setHost(fixedHost);
    server->setName(name.isNull() ? QStringLiteral("") : name);
    applyCredentials(*server, user, password);

    QList<KDCustomServerPtr> servers = m_servers;
    servers.append(server);
    m_servers = servers;
    save();
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(serverAddedNotification(),
                                                                              QVariant::fromValue(server), server.get());
}

void KDCustomServersList::updateServerWithUUID(const QString& uuid, const QString& host, const QString& name,
                                               const QString& user, const QString& password)
{
    const QString fixedHost = fixHostString(host);
    if (fixedHost.isEmpty())
        return;
    const KDCustomServerPtr server = serverWithUUID(uuid);
    if (!server)
        return;
    // Edits the shared object in place: holders of this pointer see the new values at once, and
    // the server keeps its position in the list.
    server->setHost(fixedHost);
    server->setName(name.isNull() ? QStringLiteral("") : name);
    applyCredentials(*server, user, password);
    save();
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(serverUpdatedNotification(),
                                                                              QVariant(uuid));
}

void KDCustomServersList::deleteServerWithUUID(const QString& uuid)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_servers.size(); ++i) {
        if (m_servers.at(i)->uuid() == uuid) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    QList<KDCustomServerPtr> servers = m_servers;
    // Dropping the record is enough to clear its password too: once a load or save has seen the
    // uuid, it is in m_keychainAccounts, and save() deletes the entries of accounts without a
    // server.
    servers.removeAt(index);
    m_servers = servers;
    save();
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(serverRemovedNotification(),
                                                                              QVariant(uuid));
}

void KDCustomServersList::save()
{
    // Passwords first: a record's archive holds none, except a password read
    // from an older archive that the keychain has not taken yet. The keychain
    // may wait in a local event loop that runs queued work, which can change
    // the list: walk copies.
    const QList<KDCustomServerPtr> servers = m_servers;
    const QSet<QString> keychainAccounts = m_keychainAccounts;
    QSet<QString> accounts;
    for (const KDCustomServerPtr& server : servers) {
        const QString account = server->uuid();
        if (account.isEmpty())
            continue; // a record without identity cannot be found again; its password stays in memory only
        // Noted even when nothing is pending; otherwise the loop over the known accounts would
        // take a living server for a removed one and delete its password.
        accounts.insert(account);
        if (!server->passwordNeedsStoring())
            continue;
        security::Keychain& keychain = security::Keychain::shared();
        const bool stored = server->password().isNull()
                                ? keychain.deletePassword(keychainService(), account)
                                : keychain.setPassword(keychainService(), account, server->password());
        // On failure both marks stay: the next save() tries again, and a legacy password goes on
        // being written into the archive.
        if (stored) {
            server->setPasswordNeedsStoring(false);
            server->setLegacyArchivedPassword(false);
        } else {
            qWarning().noquote() << "[KDCustomServersList] the keychain did not take the password of server" << account;
        }
    }
    for (const QString& account : keychainAccounts) {
        if (accounts.contains(account))
            continue;
        if (!security::Keychain::shared().deletePassword(keychainService(), account)) {
            qWarning().noquote() << "[KDCustomServersList] the keychain kept the password of removed server" << account;
            accounts.insert(account); // try again at the next save
        }
    }
    // A server added meanwhile (by work run during a wait) keeps its
    // keychain account known, so that its removal deletes its password.
    for (const KDCustomServerPtr& server : std::as_const(m_servers)) {
        if (!server->uuid().isEmpty())
            accounts.insert(server->uuid());
    }
    // Keeps accounts that a nested save() added during a wait. If it added server C and then
    // failed to delete C's password, C is in the member but has no server; {A, C} minus the
    // snapshot {A, B} leaves C, which is tried again at the next save.
    m_keychainAccounts = accounts.unite(m_keychainAccounts - keychainAccounts);

    KDCustomServer::registerArchiveClass();
    QVariantList list;
    // Reads the member, not the copy taken at the start, so the archive holds the list as it
    // stands after the keychain waits.
    for (const KDCustomServerPtr& server : std::as_const(m_servers))
        list.append(QVariant::fromValue(foundation::CodingPtr(server)));
    // Encoded after the keychain loop because encodeWithCoder() looks at the legacy mark cleared
    // there: a password the keychain has just taken is left out.
    const QByteArray data = foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list));
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(data, userDefaultsKey());
    defaults.synchronize();
}
