#pragma once

#include "sources/cloud/tvrelay/KDATVBaseFlowController.h"

// The television sign-in for Google Drive: the archived authorization of a
// television-mode Google Drive sign-in goes to the television as the Google
// Drive message. A failed sign-in reports nothing.
class KDATVGoogleDriveAuthFlowController : public KDATVBaseFlowController {
public:
    static std::shared_ptr<KDATVGoogleDriveAuthFlowController> create();

protected:
    QString serviceName() const override;
    void signIn(ui::ViewController* presenting, SignInCompletion done) override;
};
