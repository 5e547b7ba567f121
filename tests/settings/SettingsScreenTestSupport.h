#pragma once

// Shared by the tests of settings screens: the application window with a
// root screen presenting the settings in a navigation controller (as the
// toolbar does), row access by index, taps, and a per-name notification count.
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"
#include "settings/KDSettingsTableViewController.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace settingstest {

// Counts the notifications posted under each of the given names.
class NotificationCounter {
public:
    explicit NotificationCounter(const QStringList& names)
    {
        for (const QString& name : names) {
            foundation::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const foundation::Notification& n) { ++m_counts[n.name]; }, this);
        }
    }
    ~NotificationCounter() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }

    int count(const QString& name) const { return m_counts.value(name); }
    void clear() { m_counts.clear(); }

private:
    QHash<QString, int> m_counts;
};

inline QString reloadNotification()
{
    return QStringLiteral("settingsViewControllerReloadNotification");
}

// The names of the rows of a section.
inline QStringList rowNames(const KDSettingsSectionPtr& section)
{
    QStringList names;
    for (const KDSettingsListElementPtr& element : section->items)
        names << element->name;
    return names;
}

// Rows whose element is selected, by index.
inline QList<int> selectedRows(const KDSettingsSectionPtr& section)
{
    QList<int> rows;
    for (int i = 0; i < section->items.size(); ++i) {
        if (section->items.at(i)->selected)
            rows << i;
    }
    return rows;
}

class SettingsScreenTest : public ::testing::Test {
protected:
    SettingsScreenTest()
    {
        ui::Animation::setAnimationsEnabled(false);
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(home);
        window.widget()->resize(1024, 768);
        window.widget()->show();
    }
    ~SettingsScreenTest() override
    {
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        ui::Application::setKeyWindow(nullptr);
        ui::Animation::setAnimationsEnabled(true);
    }

    // Presents `screen` as the root of a navigation controller, tall enough
    // to show every row.
    template <class Screen>
    Screen* present(Screen* screen)
    {
        nav = new ui::NavigationController(screen);
        nav->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
        home->presentViewController(nav);
        resize(screen);
        return screen;
    }

    static void resize(KDSettingsTableViewController* table)
    {
        table->tableView()->resize(340, 1600);
        table->tableView()->layoutIfNeeded();
    }

    // The screen on top of the navigation stack, as a settings table.
    KDSettingsTableViewController* top() const
    {
        auto* table = qobject_cast<KDSettingsTableViewController*>(nav->topViewController());
        if (table)
            resize(table);
        return table;
    }

    static ui::TableViewCell* cell(KDSettingsTableViewController* table, int section, int row)
    {
        table->tableView()->layoutIfNeeded();
        return table->tableView()->cellForRowAtIndexPath(ui::IndexPath{section, row});
    }

    static void tap(KDSettingsTableViewController* table, int section, int row)
    {
        ui::TableViewCell* c = cell(table, section, row);
        ASSERT_NE(c, nullptr) << section << "/" << row;
        QTest::mouseClick(c, Qt::LeftButton, {}, c->rect().center());
    }

    static ui::Switch* switchAt(KDSettingsTableViewController* table, int section, int row)
    {
        ui::TableViewCell* c = cell(table, section, row);
        return c ? qobject_cast<ui::Switch*>(c->accessoryView()) : nullptr;
    }

    static void click(ui::Switch* control) { QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center()); }

    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    testsupport::TestHome m_home;
    ui::Window window;
    ui::ViewController* home = new ui::ViewController;
    ui::NavigationController* nav = nullptr;
};

} // namespace settingstest
