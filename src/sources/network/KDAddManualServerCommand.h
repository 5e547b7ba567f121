#pragma once

#include "browser/KDCommand.h"

// The "Add" row of the servers screen: opens the "Add Server" list
// (KDAddServerSettingsViewController) in a navigation popover anchored on the
// row.
class KDAddManualServerCommand : public KDCommand {
public:
    KDAddManualServerCommand(); // type 3, "Add"

    void executeWithMedia(const KDMediaInfoPtr& media, QWidget* popoverView) override;
    using KDCommand::executeWithMedia;
};
