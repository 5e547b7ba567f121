/*
 * Shows one table row built from the stored caching setting, and a pushed list that changes it.
 * The settings store is the only state: updateModel() rebuilds the whole model from it, and the
 * row's handler opens the list. A choice made there is written to the store, then updateModel()
 * runs again so the row shows the new name.
 */
#include "player/video/KDVLCNetworkSettingsViewController.h"

#include "platform/ui/NavigationController.h"
#include "player/video/KDVLCSettingsSwitchViewController.h"
#include "player/video/KNVideoPlayerSettings.h"

#include <QPointer>

KDVLCNetworkSettingsViewController::KDVLCNetworkSettingsViewController(QObject* parent)
    : KDVLCSettingsTableViewController(parent)
{
    const QString title = tr("Network", "Title for a screen where a user can change network settings for a video player");
    setTitle(title);
    setTabBarItem(title, QStringLiteral("network"));
}

void KDVLCNetworkSettingsViewController::viewDidLoad()
{
    KDVLCSettingsTableViewController::viewDidLoad();
    // Screens pushed from here show the navigation controller's "Back".
    setDoneButton();
    updateModel();
}

void KDVLCNetworkSettingsViewController::updateModel()
{
    // The handler outlives this call inside the model, so it holds a QPointer, which turns null
    // when the controller is destroyed.
    QPointer<KDVLCNetworkSettingsViewController> self(this);
    CellModel row;
    row.type = CellType::load();
    row.icon = symbol(QStringLiteral("network"), 20);
    row.title = tr("Network Caching");
    // The second half of the pair is the name for display; the first is the number the playback
    // session passes to the engine.
    row.details = KNVideoPlayerSettings::valueAndName(KNVideoPlayerSettings::networkCaching()).second;
    row.actionHandler = [self](std::optional<bool>) {
        if (self)
            self->showNetworkCachingChoices();
    };
    SectionModel section;
    section.title = tr("Network");
    section.cells.append(row);
    Model model;
    model.sections.append(section);
    setModel(model);
}

void KDVLCNetworkSettingsViewController::showNetworkCachingChoices()
{
    ui::NavigationController* nav = KDVLCSettingsPanelChrome::navigationController(this);
    if (!nav)
        return;
    // Names are built in the order of `cases`, so the index the list reports can be mapped back to
    // its value.
    const QList<KNVideoPlayerSettings::NetworkCaching> cases = KNVideoPlayerSettings::allNetworkCachings();
    QStringList names;
    for (auto caching : cases)
        names.append(KNVideoPlayerSettings::valueAndName(caching).second);
    const int current = int(cases.indexOf(KNVideoPlayerSettings::networkCaching()));

    QPointer<KDVLCNetworkSettingsViewController> self(this);
    // `cases` is copied into the callback. The choice is stored even if this screen is gone; only
    // the refresh of the row needs it alive.
    auto* choices = new KDVLCSettingsSwitchViewController(names, current, [self, cases](int index) {
        if (index < 0 || index >= cases.size())
            return;
        KNVideoPlayerSettings::setNetworkCaching(cases.at(index));
        if (self)
            self->updateModel();
    });
    choices->setTitle(tr("Network Caching"));
    choices->updateModel();
    nav->pushViewController(choices, true);
}
