/*
 * Turns a failed-save notification into one logged line and one warning alert. The constructor
 * subscribes, the handler pulls three strings out of the notification, and messageFor picks the
 * wording from them.
 */
#include "app/KDSaveFailureAlert.h"

#include "app/KDSetAsideAlert.h"

#include "model/KNAlertUtils.h"
#include "platform/foundation/FailedSaves.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"

using foundation::FailedSaves;

KDSaveFailureAlert::KDSaveFailureAlert()
{
    // The handler captures nothing; this is passed only as the key by which the destructor removes
    // it.
    foundation::NotificationCenter::defaultCenter().addObserver(
        FailedSaves::saveFailedNotification(), nullptr,
        [](const foundation::Notification& notification) {
            const QString message = messageFor(notification.userInfo.value(FailedSaves::whatKey()).toString(),
                                               notification.userInfo.value(FailedSaves::reasonKey()).toString(),
                                               notification.userInfo.value(FailedSaves::fileKey()).toString());
            // The log gets a copy without the zero-width spaces that shownPath puts into file
            // names, so a logged path can be searched for; the alert keeps them.
            qWarning().noquote() << "[KDSaveFailureAlert]" << QString(message).remove(QChar(0x200B));
            KNAlertUtils::showWarning(message);
        },
        this);
}

KDSaveFailureAlert::~KDSaveFailureAlert()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

QString KDSaveFailureAlert::messageFor(const QString& what, const QString& reason, const QString& unreadFile)
{
    // A named file takes precedence, and what is then ignored.
    if (!unreadFile.isEmpty()) {
        // Both values go in with a single arg call, so a "%2" inside a file name is not taken for
        // a placeholder.
        return foundation::localized("Vantroc cannot read the file %1: %2. It leaves the file as it is and starts "
                                     "without what it holds; what you change is not saved until the file can be read.")
            .arg(KDSetAsideAlert::shownPath(unreadFile), reason);
    }
    QString message;
    if (what == FailedSaves::what(FailedSaves::Kind::Secrets))
        message = foundation::localized("Vantroc cannot save its passwords: %@");
    else if (what == FailedSaves::what(FailedSaves::Kind::MusicQueue))
        message = foundation::localized("Vantroc cannot save the music queue: %@");
    else
        message = foundation::localized("Vantroc cannot save its settings: %@");
    // A translation has to keep "%@", or the reason is silently dropped. Kinds not matched above
    // get the settings wording.
    message.replace(QLatin1String("%@"), reason);
    return message;
}
