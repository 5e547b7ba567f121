/*
 * Supplies the service-specific parts of a television sign-in flow: a localized service name, and
 * a sign-in that runs through the shared manager and wraps the resulting archive as a message.
 */
#include "sources/cloud/tvrelay/KDATVOneDriveAuthFlowController.h"

#include "platform/foundation/Localization.h"
#include "sources/cloud/tvrelay/KNP2PUtils.h"
#include "sources/cloud/tvrelay/KTVOneDriveManager.h"

std::shared_ptr<KDATVOneDriveAuthFlowController> KDATVOneDriveAuthFlowController::create()
{
    return std::shared_ptr<KDATVOneDriveAuthFlowController>(new KDATVOneDriveAuthFlowController);
}

QString KDATVOneDriveAuthFlowController::serviceName() const
{
    return foundation::localized("OneDrive");
}

void KDATVOneDriveAuthFlowController::signIn(ui::ViewController* presenting, SignInCompletion done)
{
    // The callback captures `done` alone, not this flow, so waiting for the browser does not by
    // itself keep the flow alive.
    KTVOneDriveManager::shared().signIn(presenting, [done](const QByteArray& archive) {
        done({false, KNP2PUtils::oneDriveMessage(archive)});
    });
}
