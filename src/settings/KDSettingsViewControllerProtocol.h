#pragma once

#include <QList>

#include <memory>

class KDSettingsCommand;
class KDSettingsSection;
using KDSettingsCommandPtr = std::shared_ptr<KDSettingsCommand>;
using KDSettingsSectionPtr = std::shared_ptr<KDSettingsSection>;

// A settings screen: made with a title and the command whose sections it
// lists (through KDSettingsViewClasses::create), which it keeps.
// KDSettingsTableViewController with its subclasses and
// KDGridSettingsViewController conform.
class KDSettingsViewControllerProtocol {
public:
    virtual ~KDSettingsViewControllerProtocol() = default;

    virtual KDSettingsCommandPtr command() const = 0;
    // The sections last read from the command.
    virtual QList<KDSettingsSectionPtr> sections() const = 0;
};
