#include "library/KDCheckedDLNAPlayCommand.h"

#include "access/dlna/KDDLNABrowser.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/upnp/Didl.h"

#include <QDebug>

std::shared_ptr<KDCheckedDLNAPlayCommand> KDCheckedDLNAPlayCommand::commandWithCommand(const KDCommandPtr& command)
{
    auto checked = KDCommand::command<KDCheckedDLNAPlayCommand>();
    checked->m_command = command;
    if (command) {
        checked->setType(command->type());
        checked->setName(command->name());
        checked->setIsDelete(command->isDelete());
    }
    return checked;
}

QString KDCheckedDLNAPlayCommand::itemIDOfDidl(const QString& didl)
{
    if (didl.isEmpty())
        return QString();
    const std::optional<QList<upnp::MediaObject>> objects = upnp::parseDidl(didl);
    if (!objects || objects->size() != 1 || objects->first().isContainer)
        return QString();
    return objects->first().id;
}

void KDCheckedDLNAPlayCommand::checkThen(const KDMediaInfoPtr& record, std::function<void()> play)
{
    const QString itemID = record ? itemIDOfDidl(record->didl()) : QString();
    const QString uuid = itemID.isEmpty() ? QString() : KDDLNABrowser::shared().uuidForServerWithName(record->serverID());
    if (uuid.isEmpty()) {
        play();
        return;
    }
    const QString ip = KDDLNABrowser::shared().ipAddressForServerWithUUID(uuid);
    const QString name = record->filename();
    const qint32 type = record->type();
    foundation::Dispatch::globalAsync([uuid, itemID, ip, name, type, play = std::move(play)] {
        KNDLNAMediaItemPtr item;
        const KDDLNABrowser::ObjectAnswer answer = KDDLNABrowser::shared().objectWithID(uuid, itemID, item, ip);
        const bool sameKind = item
                              && ((type == KDMediaTypeMusic && item->type == KNDLNAMediaItemTypeMusic)
                                  || (type == KDMediaTypeVideo && item->type == KNDLNAMediaItemTypeVideo)
                                  || (type == KDMediaTypeImage && item->type == KNDLNAMediaItemTypeImage));
        const bool moved = answer == KDDLNABrowser::ObjectAnswer::noSuchObject
                           || (answer == KDDLNABrowser::ObjectAnswer::found && (!sameKind || item->name != name));
        foundation::Dispatch::mainAsync([moved, name, itemID, play] {
            if (!moved) {
                play();
                return;
            }
            qInfo().noquote() << "[KDCheckedDLNAPlayCommand] the stored item id" << itemID
                              << "names another object on the server now";
            KNAlertUtils::showError(foundation::localized("\"%1\" has moved on the server; use \"Fix Alias...\"").arg(name));
        });
    });
}

void KDCheckedDLNAPlayCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    const KDCommandPtr inner = m_command;
    if (inner)
        checkThen(media, [inner, media] { inner->executeWithMedia(media); });
}

void KDCheckedDLNAPlayCommand::executeWithArray(const QList<KDMediaInfoPtr>& array)
{
    const KDCommandPtr inner = m_command;
    if (inner)
        checkThen(array.value(0), [inner, array] { inner->executeWithArray(array); });
}

void KDCheckedDLNAPlayCommand::playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start)
{
    const KDCommandPtr inner = m_command;
    if (inner)
        checkThen(array.value(start), [inner, array, start] { inner->playMediaArray(array, start); });
}

void KDCheckedDLNAPlayCommand::addToMediaArray(const QList<KDMediaInfoPtr>& array)
{
    if (m_command)
        m_command->addToMediaArray(array);
}
