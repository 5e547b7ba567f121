#include "settings/KDGeneralSettingsViewController.h"

KDGeneralSettingsViewController::KDGeneralSettingsViewController(QObject* parent)
    : ui::ViewController(parent)
{
    setTitle(tr("Settings"));
}
