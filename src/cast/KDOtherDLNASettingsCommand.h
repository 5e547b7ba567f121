#pragma once

#include "settings/KDSettingsCommand.h"

// "Other" of the DLNA settings: the "DMR Check" switch (dmrCheck of
// KDDLNASettings: remote playback targets must declare support for an
// item's MIME type).
class KDOtherDLNASettingsCommand : public KDSettingsCommand {
public:
    explicit KDOtherDLNASettingsCommand(Type type = Type::Load, const QString& uiClass = QString());

    QList<KDSettingsSectionPtr> sections() override;
};

// The "DMR Check" switch; writes only a changed value (the store then tells
// the playback targets).
class KDDLNADMRCheckSwitchCommand : public KDSettingsCommand {
public:
    explicit KDDLNADMRCheckSwitchCommand(Type type = Type::Switch, const QString& uiClass = QString());

    bool switchValue() override;
    void setSwitchValue(bool value) override;
};
