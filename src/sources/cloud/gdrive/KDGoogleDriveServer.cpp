/*
 * Describes one linked Google Drive account and splits its storage in two: the descriptive fields
 * go into a keyed archive, the authorization into a keychain item of its own. Encoding writes both
 * halves, and decoding joins them again through the account id. Decoding tells a missing
 * authorization, which drops the account, from an unreadable keychain, which keeps it with a flag.
 * Changing the description announces the change and has the manager save.
 */
#include "sources/cloud/gdrive/KDGoogleDriveServer.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/security/Keychain.h"
#include "sources/cloud/gdrive/KNGoogleDriveManager.h"

#include <QCoreApplication>
#include <QDebug>

KDGoogleDriveServer::KDGoogleDriveServer(const QString& serverId, const QString& authorization)
    : m_serverId(serverId), m_authorization(authorization), m_name(defaultName())
{
}

QString KDGoogleDriveServer::keychainService()
{
    return QStringLiteral("Vantroc Google Drive");
}

QString KDGoogleDriveServer::keychainAccount(const QString& serverId)
{
    // The id makes the item distinct per account: "42" gives "GoogleDrive-42". A changed prefix
    // would leave saved authorizations unfound.
    return QStringLiteral("GoogleDrive-") + serverId;
}

QString KDGoogleDriveServer::defaultName()
{
    //: Google Drive server type. NON-BREAKING SPACE between words.
    return foundation::localized("Google\u00a0Drive");
}

void KDGoogleDriveServer::setServerDescription(const QString& v)
{
    // Qt treats null and empty strings as equal, so nullness is compared separately: going from
    // null to "" counts as a change, while setting the same text again neither posts nor saves.
    if (v.isNull() == m_serverDescription.isNull() && v == m_serverDescription)
        return;
    m_serverDescription = v;
    foundation::NotificationCenter::defaultCenter().postNotification(
        KNGoogleDriveManager::googleDriveServerInfoUpdatedNotification());
    KNGoogleDriveManager::shared().saveServers();
}

QStringList KDGoogleDriveServer::archiveClassChain() const
{
    // The first name must match the one given in registerArchiveClass(), under which the decoder
    // is found.
    return {QStringLiteral("KDGoogleDriveServer"), QStringLiteral("NSObject")};
}

// Archiving has a side effect on the keychain. An empty authorization is not written, so an
// account restored while the keychain was unreadable does not overwrite the saved one. The keys
// here must match those in initWithCoder().
void KDGoogleDriveServer::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeString(m_serverId, QStringLiteral("id"));
    coder.encodeString(m_name, QStringLiteral("name"));
    coder.encodeString(m_details, QStringLiteral("details"));
    coder.encodeString(m_serverDescription, QStringLiteral("serverDescription"));
    // The tokens go to the keychain, never into the archive. A failed save is
    // only logged: the account then does not come back at the next start.
    if (!m_authorization.isEmpty()
        && !security::Keychain::shared().setPassword(keychainService(), keychainAccount(m_serverId), m_authorization))
        qWarning() << "[KNGoogleDriveManager] the authorization of an account could not be saved";
}

std::shared_ptr<KDGoogleDriveServer> KDGoogleDriveServer::initWithCoder(foundation::KeyedUnarchiver& coder)
{
    const QString serverId = coder.decodeString(QStringLiteral("id"));
    // Without an id the keychain item cannot be named, so the record is rejected.
    if (serverId.isEmpty())
        return nullptr;
    bool failed = false;
    const QString authorization =
        security::Keychain::shared().password(keychainService(), keychainAccount(serverId), &failed);
    // An empty result counts as missing only if the read itself worked. Dropping the account after
    // a failed read would lose its record at the next save.
    if (authorization.isEmpty() && !failed) {
        qWarning() << "[KNGoogleDriveManager] no authorization for a stored account; it is not restored";
        return nullptr;
    }
    auto server = std::make_shared<KDGoogleDriveServer>(serverId, authorization);
    if (failed) {
        qWarning() << "[KNGoogleDriveManager] the keychain cannot be read; a stored account is kept but not listed";
        server->m_authorizationUnavailable = true;
    }
    const QString name = coder.decodeString(QStringLiteral("name"));
    // A record without a name gets the default, while an empty stored name is kept.
    server->m_name = name.isNull() ? defaultName() : name;
    server->m_details = coder.decodeString(QStringLiteral("details"));
    server->m_serverDescription = coder.decodeString(QStringLiteral("serverDescription"));
    return server;
}

void KDGoogleDriveServer::registerArchiveClass()
{
    // A local static is initialised once, so repeated calls register the class a single time.
    static const bool done = [] {
        foundation::KeyedUnarchiver::registerClass(QStringLiteral("KDGoogleDriveServer"),
                                                   [](foundation::KeyedUnarchiver& coder) -> foundation::CodingPtr {
                                                       return initWithCoder(coder);
                                                   });
        return true;
    }();
    (void)done;
}
