#pragma once

#include "settings/KDSettingsTableViewController.h"

// The icon-set list: rows 70 points high, each with the set's folder picture
// drawn at 56 x 56 points, the set's name in bold and a checkmark on the
// current set.
class KDIconsSettingsViewController : public KDSettingsTableViewController {
    Q_OBJECT
public:
    static constexpr qreal IconRowHeight = 70;
    static constexpr qreal IconSide = 56;

    KDIconsSettingsViewController(const QString& title, const KDSettingsCommandPtr& command, QObject* parent = nullptr);

    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
};
