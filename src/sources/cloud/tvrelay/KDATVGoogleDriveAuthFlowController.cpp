/*
 * Supplies the Google Drive part of the flow: it starts a television-mode authorization and turns
 * the resulting archive into the message for the television.
 */
#include "sources/cloud/tvrelay/KDATVGoogleDriveAuthFlowController.h"

#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "platform/foundation/Localization.h"
#include "sources/cloud/tvrelay/KNP2PUtils.h"

std::shared_ptr<KDATVGoogleDriveAuthFlowController> KDATVGoogleDriveAuthFlowController::create()
{
    return std::shared_ptr<KDATVGoogleDriveAuthFlowController>(new KDATVGoogleDriveAuthFlowController);
}

QString KDATVGoogleDriveAuthFlowController::serviceName() const
{
    // "Google Drive server type. NON-BREAKING SPACE between words."
    return foundation::localized("Google\u00A0Drive");
}

void KDATVGoogleDriveAuthFlowController::signIn(ui::ViewController* presenting, SignInCompletion done)
{
    KNGoogleDriveManager::shared().authorize(presenting, KNGoogleDriveManager::Mode::Television,
                                             [done](const QByteArray& archive) {
                                                 // The flag is always false here, so this service
                                                 // never takes the flow's cancel path. If the manager
                                                 // does not call back, the flow stays on its list
                                                 // screen.
                                                 done({false, KNP2PUtils::googleDriveMessage(archive)});
                                             });
}
