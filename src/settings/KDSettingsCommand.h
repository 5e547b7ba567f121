#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace ui {
class ViewController;
}

class KDSettingsSection;
using KDSettingsSectionPtr = std::shared_ptr<KDSettingsSection>;

// One entry of a settings screen: an action run on a tap (an option that
// stores a value, a mail, a page to open), a further screen listing its own
// sections, or the value behind a switch. Subclasses add their own values and
// override the operations they need; every operation has a do-nothing base.
// Main thread only.
class KDSettingsCommand {
public:
    // How a tap treats the entry (see KDSettingsTableViewController and
    // KDGridSettingsViewController).
    enum class Type : quint8 {
        Execute = 0, // the tap runs execute() with the screen
        Edit = 1,    // offered as "Edit" in an extra-commands sheet
        Delete = 2,  // offered as "Delete" in an extra-commands sheet
        Load = 3,    // the tap opens a screen of uiClass() for the entry
        Switch = 4,  // the row carries a switch bound to switchValue()
    };

    explicit KDSettingsCommand(Type type = Type::Execute, const QString& uiClass = QString());
    virtual ~KDSettingsCommand();

    Type type() const { return m_type; }
    void setType(Type type) { m_type = type; }

    // The name of the screen class (see KDSettingsViewClasses) that a Load
    // entry opens; KDSettingsTableViewController when none was given.
    QString uiClass() const;
    void setUiClass(const QString& uiClass) { m_uiClass = uiClass; }

    // Runs the entry from `screen`, the settings screen to present from. Base: nothing.
    virtual void execute(ui::ViewController* screen);
    // The sections the entry's screen lists, built afresh from the current
    // stored values at every call. Base: none.
    virtual QList<KDSettingsSectionPtr> sections();
    // The state shown by the switch of a Switch entry. Base: false.
    virtual bool switchValue();
    // The state the user switched to. Base: nothing.
    virtual void setSwitchValue(bool value);

    // "settingsViewControllerReloadNotification": every open settings screen
    // re-reads its sections from its command. Posted without object.
    static QString settingsViewControllerReloadNotification();
    static void postReloadNotification();

private:
    Type m_type;
    QString m_uiClass;
};

using KDSettingsCommandPtr = std::shared_ptr<KDSettingsCommand>;
