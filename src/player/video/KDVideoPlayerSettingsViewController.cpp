/*
 * Supplies the screen of the video settings command, which finds it by class name through
 * KDSettingsViewClasses, and gives its first section taller rows.
 */
#include "player/video/KDVideoPlayerSettingsViewController.h"

#include "settings/KDSettingsViewClasses.h"

KDVideoPlayerSettingsViewController::KDVideoPlayerSettingsViewController(const QString& title,
                                                                         const KDSettingsCommandPtr& command,
                                                                         QObject* parent)
    : KDSettingsTableViewController(title, command, parent)
{
}

void KDVideoPlayerSettingsViewController::registerClass()
{
    // The static's initialiser runs once per process, even with several callers, so later calls
    // add no second registration.
    static const bool registered = [] {
        KDSettingsViewClasses::registerClass(
            QStringLiteral("KDVideoPlayerSettingsViewController"),
            [](const QString& title, const KDSettingsCommandPtr& command) -> ui::ViewController* {
                return new KDVideoPlayerSettingsViewController(title, command);
            });
        return true;
    }();
    Q_UNUSED(registered);
}

qreal KDVideoPlayerSettingsViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    // The choice goes by position, so it relies on the command listing the player rows first.
    return indexPath.section == 0 ? FirstSectionRowHeight : RowHeight;
}
