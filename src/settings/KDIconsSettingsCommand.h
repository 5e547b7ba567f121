#pragma once

#include "settings/KDSettingsCommand.h"

#include <QStringList>

// "Icons": the list of icon sets, one Execute row per set with the set's
// folder picture; the row of the current set is selected. Opens in a
// KDIconsSettingsViewController.
class KDIconsSettingsCommand : public KDSettingsCommand {
public:
    explicit KDIconsSettingsCommand(Type type = Type::Load,
                                    const QString& uiClass = QStringLiteral("KDIconsSettingsViewController"));

    // The sets offered, in order: Aqua, Doodle, Flash, Quillet, Red, Metro.
    static QStringList iconSetNames();
    // The picture of a set's row: its folder icon ("%%res%%/icons/<set>/folder.png"),
    // a named picture for Metro.
    static QString iconTemplateForSet(const QString& setName);

    QList<KDSettingsSectionPtr> sections() override;
};
