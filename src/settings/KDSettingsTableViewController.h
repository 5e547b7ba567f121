#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "settings/KDSettingsViewControllerProtocol.h"

#include <QList>
#include <QPointer>
#include <QString>

class QAbstractButton;
class KDSettingsListElement;
using KDSettingsListElementPtr = std::shared_ptr<KDSettingsListElement>;

namespace ui {
class Switch;
}

// A settings screen drawn as a grouped table: the sections of its command,
// one row per element (value or subtitle style, icon, detail, a checkmark, a
// disclosure indicator or a switch by the element's command). A tap opens a
// Load entry's screen in the navigation controller, runs an Execute entry, or
// offers the row's extra commands in an action sheet. Re-reads its sections
// on every "settingsViewControllerReloadNotification" for as long as it
// lives. Its view is the table. Main thread only.
class KDSettingsTableViewController : public ui::ViewController,
                                      public KDSettingsViewControllerProtocol,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate {
    Q_OBJECT
public:
    static constexpr qreal RowHeight = 44;
    static constexpr int SwitchTagRowsPerSection = 1000;

    KDSettingsTableViewController(const QString& title, const KDSettingsCommandPtr& command, QObject* parent = nullptr);
    ~KDSettingsTableViewController() override;

    KDSettingsCommandPtr command() const override { return m_command; }
    QList<KDSettingsSectionPtr> sections() const override { return m_sections; }
    // The element at `indexPath`; nullptr outside the sections.
    KDSettingsListElementPtr elementAtIndexPath(const ui::IndexPath& indexPath) const;

    // The table (the view), created with the view.
    ui::TableView* tableView();

    // The "gnApply" button at the right of the navigation bar; runs done().
    QAbstractButton* doneButton();

    // Re-reads the sections from the command and reloads the table.
    virtual void reload();
    // Dismisses the presented settings (the whole navigation stack), animated.
    virtual void done();

    // The switch of a Switch row changed: the command of the row its tag
    // names (section * 1000 + row) gets the new state.
    void onSwitchWithSender(ui::Switch* sender);

    // Table data source and delegate.
    int numberOfSections(ui::TableView* tableView) override;
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    QString titleForHeaderInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

protected:
    QWidget* loadView() override;
    // Reads the sections; an empty preferred content size becomes 340 x 510;
    // row height 44, always bouncing vertically.
    void viewDidLoad() override;

    // The action sheet of a row without command but with extra commands.
    void showExtraCommands(const KDSettingsListElementPtr& element, const ui::IndexPath& indexPath);

    QList<KDSettingsSectionPtr> m_sections;

private:
    KDSettingsCommandPtr m_command;
    QPointer<ui::TableView> m_tableView;
    QPointer<QAbstractButton> m_doneButton;
};
