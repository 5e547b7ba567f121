/*
 * Builds a settings page of one untitled section with one switch, which reads and writes the
 * stored dmrCheck value directly.
 */
#include "cast/KDOtherDLNASettingsCommand.h"

#include "platform/foundation/Localization.h"
#include "settings/KDDLNASettings.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

KDOtherDLNASettingsCommand::KDOtherDLNASettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QList<KDSettingsSectionPtr> KDOtherDLNASettingsCommand::sections()
{
    // Every call makes a new element with its own switch command. They need no link to each other,
    // as the value lives in KDDLNASettings, where KDDLNARenderer::canPlayElement reads it too.
    auto element = std::make_shared<KDSettingsListElement>(
        foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "DMR Check")), QString(),
        QStringLiteral("%ResourcesNamed%/Toolbar/Settings/CheckFile"), std::make_shared<KDDLNADMRCheckSwitchCommand>());
    return {std::make_shared<KDSettingsSection>(QString(), QList<KDSettingsListElementPtr>{element})};
}

KDDLNADMRCheckSwitchCommand::KDDLNADMRCheckSwitchCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

bool KDDLNADMRCheckSwitchCommand::switchValue()
{
    return KDDLNASettings::shared().dmrCheck();
}

void KDDLNADMRCheckSwitchCommand::setSwitchValue(bool value)
{
    KDDLNASettings& settings = KDDLNASettings::shared();
    if (settings.dmrCheck() != value)
        settings.setDmrCheck(value);
}
