#pragma once

#include "platform/ui/AlertController.h"

// An alert that can carry a custom content controller.
class KDAlertController : public ui::AlertController {
    Q_OBJECT
public:
    using ui::AlertController::AlertController;

    // Shows `vc`'s view as the alert's content.
    void setCustomController(ui::ViewController* vc);
};
