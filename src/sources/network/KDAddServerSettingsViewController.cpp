/*
 * Sets up a settings table titled "Add Server" that is filled by KDAddServerSettingsCommand, with
 * its own content size and row height.
 */
#include "sources/network/KDAddServerSettingsViewController.h"

#include "platform/foundation/Localization.h"
#include "sources/network/KDAddServerSettingsCommand.h"

KDAddServerSettingsViewController::KDAddServerSettingsViewController(QObject* parent)
    : KDSettingsTableViewController(foundation::localized("Add Server"), std::make_shared<KDAddServerSettingsCommand>(),
                                    parent)
{
}

void KDAddServerSettingsViewController::viewDidLoad()
{
    setPreferredContentSize(QSizeF(340, 440));
    KDSettingsTableViewController::viewDidLoad();
    // Set after the base class has loaded, so a height chosen there cannot replace this one.
    tableView()->setRowHeight(54);
}
