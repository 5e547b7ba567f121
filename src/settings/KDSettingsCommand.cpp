/*
 * Supplies the defaults of a settings entry and the notification that makes open settings screens
 * reload. Subclasses override the operations their type uses; the rest do nothing or return empty
 * values.
 */
#include "settings/KDSettingsCommand.h"

#include "platform/foundation/NotificationCenter.h"
#include "settings/KDSettingsSection.h"

KDSettingsCommand::KDSettingsCommand(Type type, const QString& uiClass)
    : m_type(type)
    , m_uiClass(uiClass)
{
}

KDSettingsCommand::~KDSettingsCommand() = default;

QString KDSettingsCommand::uiClass() const
{
    // Resolved on reading, so setUiClass() with an empty string brings the default screen back.
    return m_uiClass.isEmpty() ? QStringLiteral("KDSettingsTableViewController") : m_uiClass;
}

void KDSettingsCommand::execute(ui::ViewController*) {}

QList<KDSettingsSectionPtr> KDSettingsCommand::sections()
{
    return {};
}

bool KDSettingsCommand::switchValue()
{
    return false;
}

void KDSettingsCommand::setSwitchValue(bool) {}

QString KDSettingsCommand::settingsViewControllerReloadNotification()
{
    static const QString name = QStringLiteral("settingsViewControllerReloadNotification");
    return name;
}

void KDSettingsCommand::postReloadNotification()
{
    foundation::NotificationCenter::defaultCenter().postNotification(settingsViewControllerReloadNotification());
}
