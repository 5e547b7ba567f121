/*
 * Lists the icon sets as one untitled section, giving each set a picture and a command that
 * carries its name. The current set is read again on each call.
 */
#include "settings/KDIconsSettingsCommand.h"

#include "model/KDIconsManager.h"
#include "settings/KDSetIconsSettingsCommand.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

KDIconsSettingsCommand::KDIconsSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QStringList KDIconsSettingsCommand::iconSetNames()
{
    return {QStringLiteral("Aqua"), QStringLiteral("Doodle"), QStringLiteral("Flash"), QStringLiteral("Quillet"),
            QStringLiteral("Red"), QStringLiteral("Metro")};
}

QString KDIconsSettingsCommand::iconTemplateForSet(const QString& setName)
{
    if (setName == QLatin1String("Metro"))
        return QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Icons/Metro/Folder");
    // "Red" gives "%res%/icons/Red/folder.png"; arg() replaces only the numbered marker and leaves
    // %res% in place.
    return QStringLiteral("%res%/icons/%1/folder.png").arg(setName);
}

QList<KDSettingsSectionPtr> KDIconsSettingsCommand::sections()
{
    const QString current = KDIconsManager::iconsSetName();
    auto section = std::make_shared<KDSettingsSection>();
    for (const QString& name : iconSetNames()) {
        auto element = std::make_shared<KDSettingsListElement>(name, QString(), iconTemplateForSet(name),
                                                               std::make_shared<KDSetIconsSettingsCommand>(name));
        // An exact, case-sensitive match. If the stored name is not in the list, no row is
        // selected.
        element->selected = name == current;
        section->items.append(element);
    }
    return {section};
}
