#pragma once

#include <memory>

// A television sign-in flow as its screens see it: the flow that owns the
// screens, asked to close them (Cancel) or to tell the user that nothing
// reached the television. The flows are KDATVBaseFlowController's kinds.
class KDATVFlowController {
public:
    virtual ~KDATVFlowController() = default;
    // Asks the presenting controller to dismiss the flow's navigation
    // controller, animated.
    virtual void dismiss() = 0;
    // The alert "Could not send data to Apple TV", after dismissing a sign-in
    // page still shown over the flow's screens.
    virtual void showSendError() = 0;
};

using KDATVFlowControllerPtr = std::shared_ptr<KDATVFlowController>;
