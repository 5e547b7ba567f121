/*
 * Keeps the record of one Dropbox account and fills in its name and e-mail once a client is
 * attached. setClient() triggers the request; its answer sets both fields, posts the info
 * notification and has the manager save its list. A changed description is announced and saved the
 * same way. Decoding restores the texts alone, so a restored account has no client until
 * setClient() is called.
 */
#include "access/cloud/dropbox/KDDropboxServer.h"

#include "access/cloud/dropbox/KNDropboxManager.h"
#include "platform/cloud/DropboxClient.h"
#include "platform/foundation/NotificationCenter.h"

KDDropboxServer::KDDropboxServer(const QString& tokenUid) : m_tokenUid(tokenUid) {}

void KDDropboxServer::setServerDescription(const QString& v)
{
    // Null and "" compare equal in QString, so nullness is checked separately.
    if (v.isNull() == m_serverDescription.isNull() && v == m_serverDescription)
        return;
    m_serverDescription = v;
    foundation::NotificationCenter::defaultCenter().postNotification(KNDropboxManager::dropboxServerInfoUpdatedNotification());
    KNDropboxManager::shared().saveServers();
}

void KDDropboxServer::setClient(std::shared_ptr<cloud::DropboxUserClient> client)
{
    m_client = std::move(client);
    updateAccountInfo();
}

void KDDropboxServer::updateAccountInfo()
{
    // The answer does not reset m_updateInProgress, so an object asks once unless
    // setUpdateInProgress(false) is called.
    if (m_updateInProgress || !m_client || !m_name.isNull() || !m_email.isNull())
        return;
    m_updateInProgress = true;
    // Held weakly so that a pending request does not keep a discarded account alive. The object
    // must be owned by a shared_ptr: otherwise weak_from_this() is empty and the answer is
    // dropped.
    std::weak_ptr<KDDropboxServer> weak = weak_from_this();
    m_client->getCurrentAccount([weak](const std::optional<cloud::DropboxAccount>& account, const cloud::DropboxError&) {
        auto self = weak.lock();
        if (!self || !account)
            return;
        self->m_name = account->displayName;
        self->m_email = account->email;
        foundation::NotificationCenter::defaultCenter().postNotification(
            KNDropboxManager::dropboxServerInfoUpdatedNotification());
        KNDropboxManager::shared().saveServers();
    });
}

QStringList KDDropboxServer::archiveClassChain() const
{
    return {QStringLiteral("KDDropboxServer"), QStringLiteral("NSObject")};
}

void KDDropboxServer::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeString(m_tokenUid, QStringLiteral("tokenUid"));
    coder.encodeString(m_name, QStringLiteral("name"));
    coder.encodeString(m_email, QStringLiteral("email"));
    coder.encodeString(m_serverDescription, QStringLiteral("serverDescription"));
}

std::shared_ptr<KDDropboxServer> KDDropboxServer::initWithCoder(foundation::KeyedUnarchiver& coder)
{
    const QString tokenUid = coder.decodeString(QStringLiteral("tokenUid"));
    if (tokenUid.isNull())
        return nullptr;
    auto server = std::make_shared<KDDropboxServer>(tokenUid);
    server->m_name = coder.decodeString(QStringLiteral("name"));
    server->m_email = coder.decodeString(QStringLiteral("email"));
    server->m_serverDescription = coder.decodeString(QStringLiteral("serverDescription"));
    return server;
}

void KDDropboxServer::registerArchiveClass()
{
    // A static local is initialised once, also across threads, so repeated calls register nothing
    // more.
    static const bool done = [] {
        foundation::KeyedUnarchiver::registerClass(QStringLiteral("KDDropboxServer"),
                                                   [](foundation::KeyedUnarchiver& coder) -> foundation::CodingPtr {
                                                       return initWithCoder(coder);
                                                   });
        return true;
    }();
    (void)done;
}
