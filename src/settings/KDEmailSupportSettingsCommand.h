#pragma once

#include "settings/KDSettingsCommand.h"

// "Email Support": one row per mail subject ("Bug Report", "Feature Request",
// "Help"); a tap writes a mail to the support address with that subject.
class KDEmailSupportSettingsCommand : public KDSettingsCommand {
public:
    explicit KDEmailSupportSettingsCommand(Type type = Type::Load, const QString& uiClass = QString());

    QList<KDSettingsSectionPtr> sections() override;
};
