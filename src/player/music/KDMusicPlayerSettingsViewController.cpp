/*
 * Adds a taller row to the common settings table and registers a factory under the class name,
 * through which the screen can be created from a title and a command.
 */
#include "player/music/KDMusicPlayerSettingsViewController.h"

#include "settings/KDSettingsViewClasses.h"

KDMusicPlayerSettingsViewController::KDMusicPlayerSettingsViewController(const QString& title,
                                                                         const KDSettingsCommandPtr& command,
                                                                         QObject* parent)
    : KDSettingsTableViewController(title, command, parent)
{
}

void KDMusicPlayerSettingsViewController::registerClass()
{
    // The static's initializer does the registering, so it runs on the first call only, however
    // many commands are constructed.
    static const bool registered = [] {
        KDSettingsViewClasses::registerClass(
            QStringLiteral("KDMusicPlayerSettingsViewController"),
            [](const QString& title, const KDSettingsCommandPtr& command) -> ui::ViewController* {
                return new KDMusicPlayerSettingsViewController(title, command);
            });
        return true;
    }();
    Q_UNUSED(registered);
}

void KDMusicPlayerSettingsViewController::viewDidLoad()
{
    KDSettingsTableViewController::viewDidLoad();
    // Set after the base class has loaded its view, so this height is the last one applied.
    tableView()->setRowHeight(52);
}
