/*
 * Runs the browser sign-in and refreshes the account list when it ends. The token only tells
 * success from failure here; it is not kept or passed on.
 */
#include "sources/cloud/onedrive/KDMicrosoftOneDriveServerSettingsCommand.h"

#include "access/cloud/CloudSettingsStack.h"
#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

KDMicrosoftOneDriveServerSettingsCommand::KDMicrosoftOneDriveServerSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

void KDMicrosoftOneDriveServerSettingsCommand::execute(ui::ViewController* screen)
{
    // The screen can be destroyed while the sign-in is still running; the guarded pointer then
    // reads as null.
    QPointer<ui::ViewController> presenting(screen);
    KDOneDriveAuthenticationManager::shared().signIn(screen, [presenting](const QString& token, const QString& error) {
        const bool signedIn = !token.isEmpty() && error.isNull();
        foundation::Dispatch::mainAsync([presenting, signedIn] {
            dismissSettingsStackOf(presenting);
            if (!signedIn)
                return;
            // The list is rebuilt before the notification, so observers that read it already find
            // the new account.
            KDOneDriveManager::shared().reloadServers();
            foundation::NotificationCenter::defaultCenter().postNotification(
                KDOneDriveManager::oneDriveServerAddedNotification());
        });
    });
}
