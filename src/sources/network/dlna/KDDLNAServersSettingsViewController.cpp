#include "sources/network/dlna/KDDLNAServersSettingsViewController.h"

#include "settings/KDSettingsViewClasses.h"

KDDLNAServersSettingsViewController::KDDLNAServersSettingsViewController(const QString& title,
                                                                         const KDSettingsCommandPtr& command,
                                                                         QObject* parent)
    : KDSettingsTableViewController(title, command, parent)
{
}

void KDDLNAServersSettingsViewController::registerClass()
{
    static const bool registered = [] {
        KDSettingsViewClasses::registerClass(
            QStringLiteral("KDDLNAServersSettingsViewController"),
            [](const QString& title, const KDSettingsCommandPtr& command) -> ui::ViewController* {
                return new KDDLNAServersSettingsViewController(title, command);
            });
        return true;
    }();
    Q_UNUSED(registered);
}
