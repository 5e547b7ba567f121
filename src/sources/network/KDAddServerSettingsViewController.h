#pragma once

#include "settings/KDSettingsTableViewController.h"

// The "Add Server" list shown from the servers screen's "Add" row: a settings
// table of KDAddServerSettingsCommand's sections, 340 x 440 points, rows 54
// points high.
class KDAddServerSettingsViewController : public KDSettingsTableViewController {
    Q_OBJECT
public:
    explicit KDAddServerSettingsViewController(QObject* parent = nullptr);

protected:
    void viewDidLoad() override;
};
