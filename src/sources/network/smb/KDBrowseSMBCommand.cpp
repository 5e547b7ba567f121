/*
 * Turns a host, a manual server's uuid or a ready address into a command that shows one SMB folder
 * as a list. The host and uuid factories both end in commandWithUrl, which separates the address
 * from the credentials. controllerWithFrame then copies the collected values into a new
 * KDBrowseSMBLoader, so the list does not depend on the command staying alive.
 */
#include "sources/network/smb/KDBrowseSMBCommand.h"

#include "access/KDCustomServersList.h"
#include "access/smb/KNSMBURL.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KDMediaInfo.h"
#include "model/KNAnalytics.h"
#include "platform/foundation/Localization.h"
#include "sources/network/smb/KDBrowseSMBLoader.h"

KDBrowseSMBCommand::KDBrowseSMBCommand()
{
    setType(KDCommandTypeOpen);
    setName(foundation::localized("Open"));
}

std::shared_ptr<KDBrowseSMBCommand> KDBrowseSMBCommand::commandWithUrl(const QUrl& url, const QString& user,
                                                                       const QString& password, qint32 location,
                                                                       const QString& serverId,
                                                                       qint64 numberOfPathComponentsInHost)
{
    auto command = KDCommand::command<KDBrowseSMBCommand>();
    command->m_url = url;
    // Drops any login inside the address; the user and password are kept only in their own fields.
    command->m_url.setUserInfo(QString());
    command->m_user = user;
    command->m_password = password;
    command->m_location = location;
    command->m_serverId = serverId;
    command->m_numberOfPathComponentsInHost = numberOfPathComponentsInHost;
    return command;
}

std::shared_ptr<KDBrowseSMBCommand> KDBrowseSMBCommand::commandWithHost(const QString& host, const QString& folder,
                                                                        const QString& user,
                                                                        const QString& password)
{
    const auto address = KNSMBURL::initWithHost(host, QString(), QString(), folder, QString());
    // With 0 host components, record paths keep the share name as their first part.
    return commandWithUrl(address ? address->url() : QUrl(), user, password, KDMediaLocationSMBHost, host, 0);
}

std::shared_ptr<KDBrowseSMBCommand> KDBrowseSMBCommand::commandWithServerUuid(const QString& uuid,
                                                                              const QString& folder)
{
    const KDCustomServerPtr server = KDCustomServersList::shared().serverWithUUID(uuid);
    // An unknown uuid gives null, so callers must check the result before using it.
    if (!server)
        return nullptr;
    const auto address = KNSMBURL::initWithHost(server->host(), QString(), QString(), folder, QString());
    const qint64 components = server->host().trimmed().split(u'/', Qt::SkipEmptyParts).size() - 1;
    return commandWithUrl(address ? address->url() : QUrl(), server->user(), server->password(),
                          KDMediaLocationSMBManual, uuid, components);
}

QWidget* KDBrowseSMBCommand::controllerWithFrame(const QRectF& frame)
{
    KNAnalytics::logEventWithName(QStringLiteral("browse_server"), QStringLiteral("smb"));
    return new KDPlainCollectionViewHolder(
        frame, KDBrowseSMBLoader::loaderWithUrl(m_url, m_user, m_password, m_location, m_serverId,
                                                m_numberOfPathComponentsInHost));
}
