#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace ui {
class ViewController;
}

class KDSettingsCommand;
using KDSettingsCommandPtr = std::shared_ptr<KDSettingsCommand>;

// Settings screens by class name: a Load entry names the screen it opens
// (KDSettingsCommand::uiClass) and the table screen creates it through this
// registry with the entry's name as title and the entry's command. The
// framework's own screens are registered on first use:
//   "KDSettingsTableViewController"
//   "KDIconsSettingsViewController"
//   "KDGridSettingsViewController<KDBackgroundSettingsCell>"
//   "KDGridSettingsViewController<KDAppIconSettingsCell>"
// other areas register theirs. Every factory returns a ui::ViewController
// that also derives from KDSettingsViewControllerProtocol. Main thread only.
class KDSettingsViewClasses {
public:
    using Factory = std::function<ui::ViewController*(const QString& title, const KDSettingsCommandPtr& command)>;

    static QString tableViewController();       // "KDSettingsTableViewController"
    static QString backgroundGridViewController(); // "KDGridSettingsViewController<KDBackgroundSettingsCell>"
    static QString appIconGridViewController();    // "KDGridSettingsViewController<KDAppIconSettingsCell>"

    // A later registration of a name replaces the earlier one.
    static void registerClass(const QString& name, Factory factory);
    static bool isClass(const QString& name);
    // A new screen of that class (no parent); nullptr for an unknown name.
    static ui::ViewController* create(const QString& name, const QString& title, const KDSettingsCommandPtr& command);
};
