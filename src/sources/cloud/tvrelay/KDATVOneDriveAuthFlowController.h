#pragma once

#include "sources/cloud/tvrelay/KDATVBaseFlowController.h"

// The television sign-in for OneDrive (KTVOneDriveManager): its archived
// authorization goes to the television as the OneDrive message. A failed
// sign-in reports nothing.
class KDATVOneDriveAuthFlowController : public KDATVBaseFlowController {
public:
    static std::shared_ptr<KDATVOneDriveAuthFlowController> create();

protected:
    QString serviceName() const override;
    void signIn(ui::ViewController* presenting, SignInCompletion done) override;
};
