#pragma once

#include "browser/KDCommand.h"

#include <QString>

// The "🗑️ Delete" command of a cloud account's row: one alert titled
// "Delete "<name>"?" with "Cancel" and a destructive "Delete", which removes
// the account through its manager. Subclasses give the name and the removal.
class KDDeleteCloudServerCommand : public KDCommand {
public:
    KDDeleteCloudServerCommand(); // type 2, isDelete

    void executeWithMedia(const KDMediaInfoPtr& media) override;
    using KDCommand::executeWithMedia;

    // The name the confirmation shows.
    virtual QString confirmationName() const = 0;
    // What "Delete" does.
    virtual void deleteServer() = 0;
};

namespace ui {
class AlertController;
}
// Presents `alert` animated from the top screen; false (and the alert
// deleted) when there is none.
bool presentCloudAlert(ui::AlertController* alert);
