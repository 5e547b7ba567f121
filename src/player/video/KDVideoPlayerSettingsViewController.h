#pragma once

#include "settings/KDSettingsTableViewController.h"

// The video settings screen: a settings table whose first section has
// 52-point rows (its first row shows its detail under its name); the other
// sections have 44-point rows.
class KDVideoPlayerSettingsViewController : public KDSettingsTableViewController {
    Q_OBJECT
public:
    static constexpr qreal FirstSectionRowHeight = 52;

    KDVideoPlayerSettingsViewController(const QString& title, const KDSettingsCommandPtr& command,
                                        QObject* parent = nullptr);

    // Registers "KDVideoPlayerSettingsViewController" with KDSettingsViewClasses (once).
    static void registerClass();

    qreal heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
};
