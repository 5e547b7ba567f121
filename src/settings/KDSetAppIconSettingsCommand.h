#pragma once

#include "settings/KDSettingsCommand.h"

// Switches the application icon to its alternate icon (a null name: the
// primary icon) and posts the settings reload at once.
class KDSetAppIconSettingsCommand : public KDSettingsCommand {
public:
    explicit KDSetAppIconSettingsCommand(const QString& iconName = QString());

    // Null for the primary icon.
    QString iconName() const { return m_iconName; }

    void execute(ui::ViewController* screen) override;

private:
    QString m_iconName;
};
