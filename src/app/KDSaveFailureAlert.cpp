#include "app/KDSaveFailureAlert.h"

#include "model/KNAlertUtils.h"
#include "platform/foundation/FailedSaves.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"

using foundation::FailedSaves;

KDSaveFailureAlert::KDSaveFailureAlert()
{
    foundation::NotificationCenter::defaultCenter().addObserver(
        FailedSaves::saveFailedNotification(), nullptr,
        [](const foundation::Notification& notification) {
            const QString message = messageFor(notification.userInfo.value(FailedSaves::whatKey()).toString(),
                                               notification.userInfo.value(FailedSaves::reasonKey()).toString());
            qWarning().noquote() << "[KDSaveFailureAlert]" << message;
            KNAlertUtils::showWarning(message);
        },
        this);
}

KDSaveFailureAlert::~KDSaveFailureAlert()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

QString KDSaveFailureAlert::messageFor(const QString& what, const QString& reason)
{
    QString message = what == FailedSaves::what(FailedSaves::Kind::Secrets)
                          ? foundation::localized("Vantroc cannot save its passwords: %@")
                          : foundation::localized("Vantroc cannot save its settings: %@");
    message.replace(QLatin1String("%@"), reason);
    return message;
}
