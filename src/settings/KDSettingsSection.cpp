/*
 * Holds one section's title and its shared rows; null rows are not filtered out.
 */
#include "settings/KDSettingsSection.h"

#include "settings/KDSettingsListElement.h"

KDSettingsSection::KDSettingsSection(const QString& title, const QList<KDSettingsListElementPtr>& items)
    : title(title)
    , items(items)
{
}

KDSettingsSection::~KDSettingsSection() = default;
