/*
 * Holds the data of one settings row or cell; the constructor leaves selected and style at their
 * defaults.
 */
#include "settings/KDSettingsListElement.h"

#include "settings/KDSettingsCommand.h"

// In the table, extraCommands come into play only when command is null.
KDSettingsListElement::KDSettingsListElement(const QString& name, const QString& details, const QString& icon,
                                             const KDSettingsCommandPtr& command,
                                             const QList<KDSettingsCommandPtr>& extraCommands)
    : name(name)
    , details(details)
    , icon(icon)
    , command(command)
    , extraCommands(extraCommands)
{
}

KDSettingsListElement::~KDSettingsListElement() = default;
