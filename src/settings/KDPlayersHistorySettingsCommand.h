#pragma once

#include "settings/KDSettingsCommand.h"

// "History": the "Save History" switch and the "Clear History" action.
class KDPlayersHistorySettingsCommand : public KDSettingsCommand {
public:
    explicit KDPlayersHistorySettingsCommand(Type type = Type::Load, const QString& uiClass = QString());

    QList<KDSettingsSectionPtr> sections() override;
};
