#pragma once

#include "settings/KDSettingsCommand.h"

// "SMB 2/3": a page with the one switch of KNSMBSettings (SMB2/3 tried first).
class KDSMB2SettingsCommand : public KDSettingsCommand {
public:
    explicit KDSMB2SettingsCommand(Type type = Type::Load, const QString& uiClass = QString());

    QList<KDSettingsSectionPtr> sections() override;
};

// The SMB2/3 switch. A changed value is stored and the SMB file access
// forgets which generation each server speaks; an unchanged one does nothing.
class KDSMB2SwitchCommand : public KDSettingsCommand {
public:
    explicit KDSMB2SwitchCommand(Type type = Type::Switch, const QString& uiClass = QString());

    bool switchValue() override;
    void setSwitchValue(bool value) override;
};
