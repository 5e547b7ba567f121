/*
 * Holds the displayed information of one account and keeps it in step with the info cache. Loading
 * first tries the cache, which fills the record at once; without an entry it asks the Graph client
 * for the user and applies the answer later on the main thread. Both a changed description and a
 * received user write the complete name, details and description to the cache and then post the
 * same update notification, so observers find the cache already current.
 */
#include "access/cloud/onedrive/KDOneDriveServer.h"

#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveServersCache.h"
#include "access/cloud/onedrive/KNOneDriveGraphManager.h"
#include "platform/cloud/GraphWire.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

KDOneDriveServer::KDOneDriveServer(const QString& identifier, const QString& name)
    : m_identifier(identifier)
    , m_name(name)
    // Made with the record, so that other threads only ever read it.
    , m_graphManager(std::make_shared<KNOneDriveGraphManager>(
          KDOneDriveAuthenticationManager::shared().tokenProvider(identifier)))
{
}

void KDOneDriveServer::setServerDescription(const QString& v)
{
    const QString previous = m_serverDescription;
    m_serverDescription = v;
    serverDescriptionDidChange(previous);
}

void KDOneDriveServer::serverDescriptionDidChange(const QString& previous)
{
    // QString compares null and empty text as equal, so nullness is compared separately. Going
    // from null to "" gives true against false and counts as a change, while "" to "" returns
    // here.
    if (previous.isNull() == m_serverDescription.isNull() && previous == m_serverDescription)
        return;
    KDOneDriveServersCache::shared().setInfo({m_name, m_details, m_serverDescription}, m_identifier);
    foundation::NotificationCenter::defaultCenter().postNotification(
        KDOneDriveManager::oneDriveServerInfoUpdatedNotification());
}

std::shared_ptr<KNOneDriveGraphManager> KDOneDriveServer::graphManager() const
{
    return m_graphManager;
}

void KDOneDriveServer::loadInfo()
{
    if (const auto info = KDOneDriveServersCache::shared().info(m_identifier)) {
        m_name = info->name;
        m_details = info->details;
        // This comes after the name and details are assigned, because the setter may write all
        // three back to the cache. On a new record the earlier description is null, so a cached
        // text counts as a change and is announced; a null one passes silently.
        setServerDescription(info->serverDescription);
        return;
    }
    // A reload may drop this record while the request is running; the weak pointer then fails to
    // lock and the answer is discarded. It can be obtained only once a shared_ptr owns the record,
    // so loadInfo() has no use inside the constructor.
    std::weak_ptr<KDOneDriveServer> weak = weak_from_this();
    graphManager()->getUser([weak](const std::optional<cloud::GraphUser>& user, KNOneDriveGraphManager::GraphError) {
        if (!user)
            return;
        // Copied because the closure runs later, when the referenced answer may be gone.
        const cloud::GraphUser value = *user;
        foundation::Dispatch::mainAsync([weak, value] {
            if (const auto self = weak.lock())
                self->updateFromUser(value);
        });
    });
}

void KDOneDriveServer::updateFromUser(const cloud::GraphUser& user)
{
    QString name = user.displayName.value_or(QString());
    // Tests for empty text, so a display name that is present but blank also falls back to the
    // principal name.
    if (name.isEmpty())
        name = user.userPrincipalName.value_or(QString());
    if (!name.isEmpty()) {
        // The old name must move to the details before it is overwritten. With the name
        // "OneDrive", the display name "Team A" and no mail, the result is "Team A" with the
        // details "OneDrive"; a mail then takes the place of those details. With neither name
        // present, only a mail changes anything.
        m_details = m_name;
        m_name = name;
    }
    if (user.mail)
        m_details = *user.mail;
    KDOneDriveServersCache::shared().setInfo({m_name, m_details, m_serverDescription}, m_identifier);
    foundation::NotificationCenter::defaultCenter().postNotification(
        KDOneDriveManager::oneDriveServerInfoUpdatedNotification());
}
