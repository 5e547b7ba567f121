/*
 * Builds the settings page whose single row carries the SMB 2/3 switch, and lets that switch read
 * and write KNSMBSettings directly, so neither command holds a copy of the value.
 */
#include "sources/network/smb/KDSMB2SettingsCommand.h"

#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBSettings.h"
#include "platform/foundation/Localization.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

KDSMB2SettingsCommand::KDSMB2SettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QList<KDSettingsSectionPtr> KDSMB2SettingsCommand::sections()
{
    auto element = std::make_shared<KDSettingsListElement>(
        foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "SMB 2/3")), QString(),
        QStringLiteral("%ResourcesNamed%/Servers/SMB"), std::make_shared<KDSMB2SwitchCommand>());
    return {std::make_shared<KDSettingsSection>(QString(), QList<KDSettingsListElementPtr>{element})};
}

KDSMB2SwitchCommand::KDSMB2SwitchCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

bool KDSMB2SwitchCommand::switchValue()
{
    return KNSMBSettings::shared().smb2();
}

void KDSMB2SwitchCommand::setSwitchValue(bool value)
{
    if (KNSMBSettings::shared().smb2() == value)
        return;
    KNSMBSettings::shared().setSmb2(value);
    // isSMB2Host() prefers a remembered generation to the switch, so without this step known hosts
    // would go on ignoring the new value.
    KNSMB::shared().resetServersCache();
}
