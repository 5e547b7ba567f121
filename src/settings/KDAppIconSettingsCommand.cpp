/*
 * Builds a single section of icon choices in which each element pairs a picture path with a
 * command that applies that icon. The name in use is read once at the start of sections(), so the
 * selection marks are a snapshot and follow a later change only when sections() runs again.
 */
#include "settings/KDAppIconSettingsCommand.h"

#include "platform/app/AlternateIcons.h"
#include "settings/KDSetAppIconSettingsCommand.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

KDAppIconSettingsCommand::KDAppIconSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

// Each name serves twice: as the last part of the picture path and as the argument of the command
// that sets the icon.
QStringList KDAppIconSettingsCommand::alternateIconNames()
{
    return {QStringLiteral("AppIcon_dark"), QStringLiteral("AppIcon_lite"), QStringLiteral("AppIcon_lite_dark"),
            QStringLiteral("AppIcon_old_light"), QStringLiteral("AppIcon_old_dark"),
            QStringLiteral("AppIcon_old_Tessum")};
}

QList<KDSettingsSectionPtr> KDAppIconSettingsCommand::sections()
{
    const QString current = app::AlternateIcons::alternateIconName();
    auto section = std::make_shared<KDSettingsSection>();
    auto primary = std::make_shared<KDSettingsListElement>(QString(), QString(),
                                                           QStringLiteral("%ResourcesNamed%/AppIcon"),
                                                           std::make_shared<KDSetAppIconSettingsCommand>());
    // A null name means that no alternate icon is set. The loop below then marks nothing, since
    // none of its names is empty.
    primary->selected = current.isNull();
    section->items.append(primary);
    for (const QString& name : alternateIconNames()) {
        auto element = std::make_shared<KDSettingsListElement>(QString(), QString(),
                                                               QStringLiteral("%ResourcesNamed%/") + name,
                                                               std::make_shared<KDSetAppIconSettingsCommand>(name));
        element->selected = current == name;
        section->items.append(element);
    }
    return {section};
}
