/*
 * Starts a Dropbox sign-in from a settings screen and acts on its result when that arrives.
 * Success closes the navigation stack around the screen, if both still exist.
 */
#include "sources/cloud/dropbox/KDAddDropboxServerSettingsCommand.h"

#include "access/cloud/dropbox/KNDropboxManager.h"
#include "model/KNAlertUtils.h"
#include "platform/ui/NavigationController.h"

#include <QPointer>

namespace {

ui::NavigationController* navigationControllerOf(ui::ViewController* screen)
{
    // The search starts at the screen itself, so a navigation controller passed in is its own
    // answer; a null screen gives null.
    for (ui::ViewController* p = screen; p; p = p->parentViewController()) {
        if (auto* navigation = qobject_cast<ui::NavigationController*>(p))
            return navigation;
    }
    return nullptr;
}

} // namespace

KDAddDropboxServerSettingsCommand::KDAddDropboxServerSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

void KDAddDropboxServerSettingsCommand::execute(ui::ViewController* screen)
{
    // The screen may be destroyed before the sign-in answers; the QPointer then reads null and the
    // dismissal is skipped. The error alert doesn't use the screen, so it shows regardless.
    QPointer<ui::ViewController> presenting(screen);
    KNDropboxManager::shared().authorize(screen, [presenting](const cloud::DropboxAuthResult& result) {
        switch (result.kind) {
        case cloud::DropboxAuthResult::Kind::Success:
            if (presenting) {
                if (ui::NavigationController* navigation = navigationControllerOf(presenting))
                    navigation->dismissViewControllerAnimated(true);
            }
            break;
        case cloud::DropboxAuthResult::Kind::Error:
            KNAlertUtils::showError(QStringLiteral("%1").arg(result.error.description));
            break;
        case cloud::DropboxAuthResult::Kind::Cancel:
            break;
        }
    });
}
