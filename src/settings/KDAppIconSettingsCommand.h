#pragma once

#include "settings/KDSettingsCommand.h"

#include <QStringList>

// "App Icon": a grid of the application icons, the primary one first; the
// icon in use is selected. Opens in a grid of KDAppIconSettingsCell.
class KDAppIconSettingsCommand : public KDSettingsCommand {
public:
    explicit KDAppIconSettingsCommand(Type type = Type::Load,
                                      const QString& uiClass = QStringLiteral(
                                          "KDGridSettingsViewController<KDAppIconSettingsCell>"));

    // The alternate icons offered after the primary one, in order.
    static QStringList alternateIconNames();

    QList<KDSettingsSectionPtr> sections() override;
};
