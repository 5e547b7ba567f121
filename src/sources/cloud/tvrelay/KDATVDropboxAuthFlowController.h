#pragma once

#include "sources/cloud/tvrelay/KDATVBaseFlowController.h"

// The television sign-in for Dropbox: the redirect of a television-mode
// Dropbox sign-in and the values kept for it go to the television as the
// Dropbox message. A redirect that says the user cancelled (one ending in
// "/cancel", or one carrying an error such as access_denied) sends nothing
// and shows the television list again.
class KDATVDropboxAuthFlowController : public KDATVBaseFlowController {
public:
    static std::shared_ptr<KDATVDropboxAuthFlowController> create();

protected:
    QString serviceName() const override;
    void signIn(ui::ViewController* presenting, SignInCompletion done) override;
};
