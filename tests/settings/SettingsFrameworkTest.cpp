// The settings screens: sections and rows drawn from their command (styles,
// details, icons, accessories, switches with their tags), taps that open a
// screen by class name, run an entry or offer its extra commands, the grid
// screen and its two cells, and the reload of every open screen on the
// settings notification.
#include "settings/KDAppIconSettingsCell.h"
#include "settings/KDBackgroundSettingsCell.h"
#include "settings/KDGridSettingsViewController.h"
#include "settings/KDSettingsCommand.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"
#include "settings/KDSettingsTableViewController.h"
#include "settings/KDSettingsViewClasses.h"

#include "model/KDIconsManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"
#include "support/TestHome.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Type = KDSettingsCommand::Type;
using Accessory = ui::TableViewCell::AccessoryType;

// An entry that records what the screens ask of it; its sections come from
// a function so that a test can change what it lists.
class RecordingCommand : public KDSettingsCommand {
public:
    explicit RecordingCommand(Type type, const QString& uiClass = QString())
        : KDSettingsCommand(type, uiClass)
    {
    }
    void execute(ui::ViewController* screen) override { executedWith.append(screen); }
    QList<KDSettingsSectionPtr> sections() override
    {
        ++sectionReads;
        return build ? build() : QList<KDSettingsSectionPtr>();
    }
    bool switchValue() override { return on; }
    void setSwitchValue(bool value) override { switched.append(value); }

    std::function<QList<KDSettingsSectionPtr>()> build;
    QList<ui::ViewController*> executedWith;
    QList<bool> switched;
    int sectionReads = 0;
    bool on = false;
};
using RecordingPtr = std::shared_ptr<RecordingCommand>;

RecordingPtr entry(Type type, const QString& uiClass = QString())
{
    return std::make_shared<RecordingCommand>(type, uiClass);
}

KDSettingsListElementPtr element(const QString& name, const KDSettingsCommandPtr& command = nullptr,
                                 const QString& details = QString(), const QString& icon = QString(),
                                 const QList<KDSettingsCommandPtr>& extra = {})
{
    return std::make_shared<KDSettingsListElement>(name, details, icon, command, extra);
}

KDSettingsSectionPtr section(const QString& title, const QList<KDSettingsListElementPtr>& items)
{
    return std::make_shared<KDSettingsSection>(title, items);
}

// A screen opened by a Load entry in the tests: records its title and command.
class OpenedScreen : public ui::ViewController, public KDSettingsViewControllerProtocol {
public:
    OpenedScreen(const QString& title, const KDSettingsCommandPtr& command)
        : m_command(command)
    {
        setTitle(title);
    }
    KDSettingsCommandPtr command() const override { return m_command; }
    QList<KDSettingsSectionPtr> sections() const override { return {}; }

private:
    KDSettingsCommandPtr m_command;
};

// The application window with a root screen that presents the settings in a
// navigation controller, as the toolbar does.
class SettingsFrameworkTest : public ::testing::Test {
protected:
    SettingsFrameworkTest()
    {
        ui::Animation::setAnimationsEnabled(false);
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(home);
        window.widget()->resize(1024, 768);
        window.widget()->show();
        KDIconsManager::resetShared();
    }
    ~SettingsFrameworkTest() override
    {
        ui::Application::setKeyWindow(nullptr);
        ui::Animation::setAnimationsEnabled(true);
    }

    // Presents a table screen for `command` inside a navigation controller.
    KDSettingsTableViewController* present(const KDSettingsCommandPtr& command, const QString& title = QStringLiteral("Settings"))
    {
        auto* table = new KDSettingsTableViewController(title, command);
        nav = new ui::NavigationController(table);
        nav->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
        home->presentViewController(nav);
        table->tableView()->resize(340, 510);
        table->tableView()->layoutIfNeeded();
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

    testsupport::TestHome m_home;
    ui::Window window;
    ui::ViewController* home = new ui::ViewController;
    ui::NavigationController* nav = nullptr;
};

} // namespace

// ------------------------------------------------------------------ drawing

TEST_F(SettingsFrameworkTest, SectionsRowsStylesAndAccessoriesFollowTheElements)
{
    auto root = entry(Type::Load);
    auto checked = element(QStringLiteral("Checked"), entry(Type::Execute));
    checked->selected = true;
    auto subtitleLoad = element(QStringLiteral("Server"), entry(Type::Load), QStringLiteral("under the name"));
    subtitleLoad->style = KDSettingsListElement::StyleSubtitle;
    auto oddStyle = element(QStringLiteral("Odd style"), entry(Type::Load), QStringLiteral("right"));
    oddStyle->style = 7;
    root->build = [&] {
        return QList<KDSettingsSectionPtr>{
            section(QStringLiteral("Interface"),
                    {element(QStringLiteral("Icons"), entry(Type::Load), QStringLiteral("Aqua"),
                             QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Folder")),
                     checked, element(QStringLiteral("Unchecked"), entry(Type::Execute)), subtitleLoad, oddStyle}),
            section(QString(), {element(QStringLiteral("Plain")), element(QStringLiteral("Edit me"), entry(Type::Edit)),
                                element(QStringLiteral("Delete me"), entry(Type::Delete))}),
        };
    };
    KDSettingsTableViewController* table = present(root);

    EXPECT_EQ(root->sectionReads, 1);
    ui::TableView* view = table->tableView();
    EXPECT_EQ(view->numberOfSections(), 2);
    EXPECT_EQ(view->numberOfItemsInSection(0), 5);
    EXPECT_EQ(view->numberOfItemsInSection(1), 3);
    EXPECT_EQ(table->titleForHeaderInSection(view, 0), QStringLiteral("Interface"));
    EXPECT_TRUE(table->titleForHeaderInSection(view, 1).isNull());
    EXPECT_EQ(view->rowHeight(), 44);
    EXPECT_TRUE(view->alwaysBounceVertical());
    EXPECT_EQ(view->style(), ui::TableViewLayout::Style::Grouped);
    EXPECT_EQ(table->preferredContentSize(), QSizeF(340, 510));
    EXPECT_EQ(table->backButtonTitle(), QStringLiteral("Back"));
    auto* done = qobject_cast<ui::Button*>(table->doneButton());
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->image().isNull());

    ui::TableViewCell* icons = cell(table, 0, 0);
    ASSERT_NE(icons, nullptr);
    EXPECT_EQ(icons->style(), ui::TableViewCell::Style::Value1);
    EXPECT_EQ(icons->reuseIdentifier(), QStringLiteral("Value1Cell"));
    EXPECT_EQ(icons->textLabel()->text(), QStringLiteral("Icons"));
    EXPECT_EQ(icons->detailTextLabel()->text(), QStringLiteral("Aqua"));
    EXPECT_FALSE(icons->imageView()->image().isNull());
    EXPECT_TRUE(icons->textLabel()->font().bold());
    EXPECT_DOUBLE_EQ(icons->textLabel()->font().pointSizeF(), ui::Label::systemFont(15).pointSizeF());
    EXPECT_EQ(icons->textLabel()->numberOfLines(), 2);
    EXPECT_DOUBLE_EQ(icons->detailTextLabel()->font().pointSizeF(), ui::Label::systemFont(15).pointSizeF());

    ui::TableViewCell* subtitle = cell(table, 0, 3);
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->style(), ui::TableViewCell::Style::Subtitle);
    EXPECT_EQ(subtitle->reuseIdentifier(), QStringLiteral("SubtitleCell"));
    EXPECT_EQ(subtitle->detailTextLabel()->text(), QStringLiteral("under the name"));
    EXPECT_DOUBLE_EQ(subtitle->detailTextLabel()->font().pointSizeF(), ui::Label::systemFont(10).pointSizeF());
    EXPECT_EQ(cell(table, 0, 4)->style(), ui::TableViewCell::Style::Value1);

    struct AccessoryCase {
        int section, row;
        Accessory accessory;
        const char* why;
    };
    const AccessoryCase cases[] = {
        {0, 0, Accessory::DisclosureIndicator, "load row"},
        {0, 1, Accessory::Checkmark, "selected execute row"},
        {0, 2, Accessory::None, "execute row not selected"},
        {0, 3, Accessory::None, "load row of subtitle style"},
        {0, 4, Accessory::DisclosureIndicator, "load row of an unknown style draws as value style"},
        {1, 0, Accessory::None, "row without command"},
        {1, 1, Accessory::None, "edit row"},
        {1, 2, Accessory::None, "delete row"},
    };
    for (const AccessoryCase& c : cases) {
        ui::TableViewCell* row = cell(table, c.section, c.row);
        ASSERT_NE(row, nullptr) << c.why;
        EXPECT_EQ(row->accessoryType(), c.accessory) << c.why;
        EXPECT_EQ(row->accessoryView(), nullptr) << c.why;
    }
    EXPECT_TRUE(cell(table, 1, 0)->detailTextLabel()->text().isEmpty());
    EXPECT_TRUE(cell(table, 1, 0)->imageView()->image().isNull());

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    QCoreApplication::processEvents();
    const QImage shot = nav->view()->grab().toImage();
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/settings_table.png")));
}

TEST_F(SettingsFrameworkTest, PreferredSizeDefaultsOnlyWhenNoneWasGiven)
{
    KDSettingsTableViewController given(QStringLiteral("Given"), entry(Type::Load));
    given.setPreferredContentSize(QSizeF(500, 300));
    given.view();
    EXPECT_EQ(given.preferredContentSize(), QSizeF(500, 300));

    KDSettingsTableViewController defaulted(QStringLiteral("Default"), entry(Type::Load));
    defaulted.view();
    EXPECT_EQ(defaulted.preferredContentSize(), QSizeF(340, 510));

    auto grid = std::unique_ptr<KDGridSettingsViewController>(
        KDGridSettingsViewController::create<KDBackgroundSettingsCell>(QStringLiteral("Grid"), entry(Type::Load)));
    grid->setPreferredContentSize(QSizeF(500, 300));
    grid->view();
    EXPECT_EQ(grid->preferredContentSize(), QSizeF(340, 510));
    EXPECT_EQ(grid->title(), QStringLiteral("Grid"));
    EXPECT_EQ(grid->backButtonTitle(), QStringLiteral("Back"));
}

// ------------------------------------------------------------------ taps

TEST_F(SettingsFrameworkTest, LoadRowPushesItsScreenClassTitledWithTheRowName)
{
    KDSettingsViewClasses::registerClass(QStringLiteral("TestOpenedScreen"),
                                         [](const QString& title, const KDSettingsCommandPtr& command) {
                                             return new OpenedScreen(title, command);
                                         });
    auto custom = entry(Type::Load, QStringLiteral("TestOpenedScreen"));
    auto plain = entry(Type::Load);
    plain->build = [] { return QList<KDSettingsSectionPtr>{section(QString(), {element(QStringLiteral("Inner"))})}; };
    auto root = entry(Type::Load);
    root->build = [&] {
        return QList<KDSettingsSectionPtr>{section(QString(), {element(QStringLiteral("Custom Page"), custom),
                                                               element(QStringLiteral("Plain Page"), plain)})};
    };
    KDSettingsTableViewController* table = present(root);

    tap(table, 0, 0);
    ASSERT_EQ(nav->viewControllers().size(), 2);
    auto* opened = dynamic_cast<OpenedScreen*>(nav->topViewController());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->title(), QStringLiteral("Custom Page"));
    EXPECT_EQ(opened->command(), custom);
    EXPECT_TRUE(table->tableView()->indexPathsForSelectedItems().isEmpty());

    nav->popViewController();
    tap(table, 0, 1);
    auto* pushed = qobject_cast<KDSettingsTableViewController*>(nav->topViewController());
    ASSERT_NE(pushed, nullptr) << "a load entry without a class opens the table screen";
    EXPECT_EQ(pushed->title(), QStringLiteral("Plain Page"));
    EXPECT_EQ(pushed->command(), plain);
    EXPECT_EQ(pushed->sections().size(), 1);
    EXPECT_TRUE(custom->executedWith.isEmpty());
}

TEST_F(SettingsFrameworkTest, LoadRowOutsideANavigationControllerDoesNothing)
{
    auto page = entry(Type::Load, QStringLiteral("KDSettingsTableViewController"));
    auto root = entry(Type::Load);
    root->build = [&] { return QList<KDSettingsSectionPtr>{section(QString(), {element(QStringLiteral("Page"), page)})}; };
    KDSettingsTableViewController table(QStringLiteral("Alone"), root);
    table.view()->resize(340, 510);
    table.didSelectRowAtIndexPath(table.tableView(), ui::IndexPath{0, 0});
    EXPECT_EQ(page->sectionReads, 0);
    EXPECT_EQ(table.presentedViewController(), nullptr);
}

TEST_F(SettingsFrameworkTest, ExecuteRowRunsWithTheTableAndOtherTypesDoNothing)
{
    auto run = entry(Type::Execute);
    auto edit = entry(Type::Edit);
    auto remove = entry(Type::Delete);
    auto toggle = entry(Type::Switch);
    auto root = entry(Type::Load);
    root->build = [&] {
        return QList<KDSettingsSectionPtr>{section(QString(), {element(QStringLiteral("Run"), run),
                                                               element(QStringLiteral("Edit"), edit),
                                                               element(QStringLiteral("Delete"), remove),
                                                               element(QStringLiteral("Toggle"), toggle),
                                                               element(QStringLiteral("Inert"))})};
    };
    KDSettingsTableViewController* table = present(root);

    for (int row = 0; row < 5; ++row)
        tap(table, 0, row);
    ASSERT_EQ(run->executedWith.size(), 1);
    EXPECT_EQ(run->executedWith.first(), table);
    EXPECT_TRUE(edit->executedWith.isEmpty());
    EXPECT_TRUE(remove->executedWith.isEmpty());
    EXPECT_TRUE(toggle->executedWith.isEmpty());
    EXPECT_TRUE(toggle->switched.isEmpty());
    EXPECT_EQ(table->presentedViewController(), nullptr);
    EXPECT_EQ(nav->viewControllers().size(), 1);
}

TEST_F(SettingsFrameworkTest, ExtraCommandsShowInASheetWithEditDeleteAndCancel)
{
    auto edit = entry(Type::Edit);
    auto remove = entry(Type::Delete);
    auto ignored = entry(Type::Execute);
    auto root = entry(Type::Load);
    root->build = [&] {
        return QList<KDSettingsSectionPtr>{section(
            QString(), {element(QStringLiteral("My Server"), nullptr, QString(), QString(), {ignored, edit, remove}),
                        element(QStringLiteral("Nothing to offer"), nullptr, QString(), QString(),
                                {entry(Type::Execute), entry(Type::Load)})})};
    };
    KDSettingsTableViewController* table = present(root);

    tap(table, 0, 0);
    auto* sheet = qobject_cast<ui::AlertController*>(table->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->preferredStyle(), ui::AlertController::StyleActionSheet);
    EXPECT_TRUE(sheet->title().isEmpty());
    EXPECT_EQ(sheet->message(), QStringLiteral("My Server"));
    EXPECT_EQ(sheet->popoverPresentationController()->sourceView(), table->tableView());
    ASSERT_EQ(sheet->actions().size(), 3);
    EXPECT_EQ(sheet->actions()[0]->title(), QStringLiteral("Edit"));
    EXPECT_EQ(sheet->actions()[0]->style(), ui::AlertAction::StyleDefault);
    EXPECT_EQ(sheet->actions()[1]->title(), QStringLiteral("Delete"));
    EXPECT_EQ(sheet->actions()[1]->style(), ui::AlertAction::StyleDestructive);
    EXPECT_EQ(sheet->actions()[2]->title(), QStringLiteral("Cancel"));
    EXPECT_EQ(sheet->actions()[2]->style(), ui::AlertAction::StyleCancel);

    sheet->performAction(1);
    ASSERT_EQ(remove->executedWith.size(), 1);
    EXPECT_EQ(remove->executedWith.first(), table);
    EXPECT_TRUE(edit->executedWith.isEmpty());
    EXPECT_TRUE(ignored->executedWith.isEmpty());
    EXPECT_EQ(table->presentedViewController(), nullptr);

    tap(table, 0, 1);
    auto* cancelOnly = qobject_cast<ui::AlertController*>(table->presentedViewController());
    ASSERT_NE(cancelOnly, nullptr);
    ASSERT_EQ(cancelOnly->actions().size(), 1);
    EXPECT_EQ(cancelOnly->actions()[0]->title(), QStringLiteral("Cancel"));
    cancelOnly->performAction(0);
    EXPECT_EQ(table->presentedViewController(), nullptr);
}

TEST_F(SettingsFrameworkTest, SwitchRowsCarryTheirTagAndToggleTheirOwnCommand)
{
    QList<RecordingPtr> toggles;
    auto root = entry(Type::Load);
    for (int i = 0; i < 6; ++i) {
        toggles.append(entry(Type::Switch));
        toggles.last()->on = i % 2 == 1;
    }
    root->build = [&] {
        QList<KDSettingsListElementPtr> third;
        for (int row = 0; row < 6; ++row)
            third.append(element(QStringLiteral("Switch %1").arg(row), toggles[row]));
        return QList<KDSettingsSectionPtr>{section(QString(), {element(QStringLiteral("a"))}),
                                           section(QString(), {element(QStringLiteral("b"))}),
                                           section(QStringLiteral("Switches"), third)};
    };
    KDSettingsTableViewController* table = present(root);
    table->tableView()->resize(340, 700);

    ui::TableViewCell* row = cell(table, 2, 5);
    ASSERT_NE(row, nullptr);
    auto* control = qobject_cast<ui::Switch*>(row->accessoryView());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(row->accessoryType(), Accessory::None);
    EXPECT_EQ(control->tag(), 2005);
    EXPECT_TRUE(control->isOn());
    auto* off = qobject_cast<ui::Switch*>(cell(table, 2, 4)->accessoryView());
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->isOn());

    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    EXPECT_EQ(toggles[5]->switched, QList<bool>{false});
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(toggles[i]->switched.isEmpty()) << i;
    EXPECT_EQ(root->sectionReads, 1) << "a switch does not redraw the rows";
}

// ------------------------------------------------------------------ reload

TEST_F(SettingsFrameworkTest, ReloadNotificationReReadsEveryStackedScreen)
{
    QString value = QStringLiteral("Old");
    auto inner = entry(Type::Load);
    inner->build = [&] { return QList<KDSettingsSectionPtr>{section(QString(), {element(value)})}; };
    auto root = entry(Type::Load);
    root->build = [&] {
        return QList<KDSettingsSectionPtr>{section(QString(), {element(QStringLiteral("Inner"), inner, value)})};
    };
    KDSettingsTableViewController* first = present(root);
    tap(first, 0, 0);
    auto* second = qobject_cast<KDSettingsTableViewController*>(nav->topViewController());
    ASSERT_NE(second, nullptr);
    second->tableView()->resize(340, 510);
    const int rootReads = root->sectionReads;
    const int innerReads = inner->sectionReads;

    value = QStringLiteral("New");
    KDSettingsCommand::postReloadNotification();

    EXPECT_EQ(root->sectionReads, rootReads + 1);
    EXPECT_EQ(inner->sectionReads, innerReads + 1);
    EXPECT_EQ(cell(first, 0, 0)->detailTextLabel()->text(), QStringLiteral("New"));
    EXPECT_EQ(cell(second, 0, 0)->textLabel()->text(), QStringLiteral("New"));
    EXPECT_EQ(KDSettingsCommand::settingsViewControllerReloadNotification(),
              QStringLiteral("settingsViewControllerReloadNotification"));
}

TEST_F(SettingsFrameworkTest, DoneClosesTheWholePresentedStack)
{
    auto inner = entry(Type::Load);
    auto root = entry(Type::Load);
    root->build = [&] { return QList<KDSettingsSectionPtr>{section(QString(), {element(QStringLiteral("In"), inner)})}; };
    KDSettingsTableViewController* first = present(root);
    tap(first, 0, 0);
    auto* second = qobject_cast<KDSettingsTableViewController*>(nav->topViewController());
    ASSERT_NE(second, nullptr);
    second->doneButton()->click();
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

// ------------------------------------------------------------------ grid

TEST_F(SettingsFrameworkTest, GridCellSideFitsSquaresOf129PointsAtMost)
{
    struct SideCase {
        qreal width, side;
    };
    for (const SideCase& c : {SideCase{340, 112}, SideCase{130, 128}, SideCase{131, 64}, SideCase{1024, 126.875}}) {
        EXPECT_DOUBLE_EQ(KDGridSettingsViewController::itemSide(c.width), c.side) << c.width;
    }
}

TEST_F(SettingsFrameworkTest, GridRunsExecuteEntriesOnlyAndReloadsOnTheNotification)
{
    auto run = entry(Type::Execute);
    auto load = entry(Type::Load);
    int thumbnails = 2;
    auto root = entry(Type::Load);
    root->build = [&] {
        QList<KDSettingsListElementPtr> items;
        for (int i = 0; i < thumbnails; ++i)
            items.append(element(QString(), run, QString(), QStringLiteral("%ResourcesNamed%/AppIcon")));
        items.append(element(QStringLiteral("Load"), load));
        return QList<KDSettingsSectionPtr>{section(QString(), items)};
    };
    auto* grid = KDGridSettingsViewController::create<KDBackgroundSettingsCell>(QStringLiteral("Background"), root);
    EXPECT_EQ(root->sectionReads, 1) << "a grid reads its sections when it is made";
    nav = new ui::NavigationController(grid);
    home->presentViewController(nav);
    ui::CollectionView* view = grid->collectionView();
    view->resize(340, 510);
    view->layoutIfNeeded();
    ASSERT_EQ(view->numberOfItemsInSection(0), 3);

    const QRectF second = view->layoutAttributesForItemAtIndexPath(ui::IndexPath{0, 1})->frame;
    const qreal side = KDGridSettingsViewController::itemSide(view->bounds().width());
    EXPECT_EQ(second.size(), QSizeF(side, side));
    EXPECT_DOUBLE_EQ(second.left(), 1 + side + 1) << "one point between cells where the row fills the width";
    EXPECT_DOUBLE_EQ(view->layoutAttributesForItemAtIndexPath(ui::IndexPath{0, 0})->frame.top(), 1);

    for (int item : {2, 0}) {
        ui::CollectionViewCell* c = view->cellForItemAtIndexPath(ui::IndexPath{0, item});
        ASSERT_NE(c, nullptr);
        QTest::mouseClick(c, Qt::LeftButton, {}, c->rect().center());
    }
    EXPECT_TRUE(load->executedWith.isEmpty());
    EXPECT_EQ(load->sectionReads, 0);
    EXPECT_EQ(nav->viewControllers().size(), 1);
    ASSERT_EQ(run->executedWith.size(), 1);
    EXPECT_EQ(run->executedWith.first(), grid);
    EXPECT_TRUE(view->indexPathsForSelectedItems().isEmpty());

    thumbnails = 4;
    KDSettingsCommand::postReloadNotification();
    EXPECT_EQ(view->numberOfItemsInSection(0), 5);
}

TEST_F(SettingsFrameworkTest, BackgroundCellShowsEitherThePictureOrTheCaption)
{
    KDBackgroundSettingsCell cell;
    cell.resize(112, 112);
    cell.configure(element(QString(), nullptr, QString(), QStringLiteral("%ResourcesNamed%/AppIcon")));
    EXPECT_FALSE(cell.imageView()->image().isNull());
    EXPECT_FALSE(cell.label()->isVisibleTo(&cell));
    EXPECT_EQ(cell.imageView()->geometry(), cell.contentView()->rect());

    cell.configure(element(QStringLiteral("Select\nFrom\nGallery")));
    EXPECT_TRUE(cell.imageView()->image().isNull());
    EXPECT_TRUE(cell.label()->isVisibleTo(&cell));
    EXPECT_EQ(cell.label()->text(), QStringLiteral("Select\nFrom\nGallery"));
    EXPECT_TRUE(cell.label()->font().italic());
    EXPECT_DOUBLE_EQ(cell.label()->font().pointSizeF(), ui::Label::systemFont(14).pointSizeF());
    EXPECT_EQ(cell.label()->numberOfLines(), 4);
    EXPECT_EQ(cell.label()->textAlignment(), Qt::AlignHCenter); // lines are always centred vertically
    EXPECT_EQ(cell.label()->palette().color(QPalette::Window), QColor::fromRgbF(0.1, 0.1, 0.1, 1));
    EXPECT_EQ(cell.label()->geometry(), cell.contentView()->rect());

    cell.configure(element(QString()));
    EXPECT_TRUE(cell.imageView()->image().isNull()) << "no icon, no picture";
}

TEST_F(SettingsFrameworkTest, AppIconCellCentresTheIconOverItsSelectionFrame)
{
    KDAppIconSettingsCell cell;
    cell.resize(112, 100);
    auto selected = element(QString(), nullptr, QString(), QStringLiteral("%ResourcesNamed%/AppIcon"));
    selected->selected = true;
    cell.configure(selected);
    cell.layoutSubviews();
    EXPECT_FALSE(cell.imageView()->image().isNull());
    EXPECT_TRUE(cell.selectedView()->isVisibleTo(&cell));
    const QPoint centre = QRect(0, 0, 112, 100).center();
    const QRect icon(cell.imageView()->mapTo(&cell, QPoint(0, 0)), cell.imageView()->size());
    const QRect frame(cell.selectedView()->mapTo(&cell, QPoint(0, 0)), cell.selectedView()->size());
    EXPECT_EQ(icon.size(), QSize(70, 70));
    EXPECT_EQ(frame.size(), QSize(90, 90));
    EXPECT_LE((icon.center() - centre).manhattanLength(), 1);
    EXPECT_LE((frame.center() - centre).manhattanLength(), 1);
    EXPECT_DOUBLE_EQ(cell.imageViewCornerRadius(), 15);
    EXPECT_DOUBLE_EQ(cell.selectedViewCornerRadius(), 19);

    cell.configure(element(QString(), nullptr, QString(), QStringLiteral("%ResourcesNamed%/AppIcon_dark")));
    EXPECT_FALSE(cell.selectedView()->isVisibleTo(&cell));
    const QImage dark = cell.imageView()->image();
    EXPECT_FALSE(dark.isNull());

    cell.configure(element(QString()));
    EXPECT_TRUE(cell.imageView()->image().isNull());
    EXPECT_FALSE(cell.selectedView()->isVisibleTo(&cell)) << "without an icon the frame stays as it was";
}
