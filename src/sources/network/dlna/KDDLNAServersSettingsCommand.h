#pragma once

#include "settings/KDSettingsCommand.h"

// "Remote Access": the screen of the media servers entered by hand
// (KDDLNAServersSettingsViewController). It lists nothing yet.
class KDDLNAServersSettingsCommand : public KDSettingsCommand {
public:
    explicit KDDLNAServersSettingsCommand(
        Type type = Type::Load, const QString& uiClass = QStringLiteral("KDDLNAServersSettingsViewController"));
};
