// The root settings screen and its general entries: the five sections with
// their rows, details, icons and screens, the version footer under the last
// section only, the sorting and view-mode lists (stored values, check marks
// and exactly the notifications they post), history saving and clearing, the
// support mail through a mailto: address and the review page.
#include "settings/SettingsScreenTestSupport.h"

#include "access/smb/KNSMBSettings.h"
#include "cast/KDOtherDLNASettingsCommand.h"
#include "model/KDHistory.h"
#include "model/KDIconsManager.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Version.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopoverPresentationController.h"
#include "player/music/KDMusicPlayerSettingsViewController.h"
#include "player/video/KDVideoPlayerSettingsViewController.h"
#include "settings/KDBundleInfo.h"
#include "settings/KDDLNASettings.h"
#include "settings/KDGeneralSettings.h"
#include "settings/KDGeneralSettingsFooterView.h"
#include "settings/KDGeneralSettingsViewController.h"
#include "settings/KDReviewAppSettingsCommand.h"
#include "settings/KDSendEmailController.h"
#include "settings/KDSettingsCommand.h"
#include "settings/KDURLOpener.h"
#include "sources/network/dlna/KDDLNAServersSettingsViewController.h"
#include "support/TouchWords.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <iterator>
#include <optional>

namespace {

using namespace settingstest;
using Type = KDSettingsCommand::Type;

// Drives the settings screens by taps, switch clicks and keys, and compares what they show with
// the shared stores behind them. The fixture resets those stores and replaces the mail check and
// the URL opener, so no mail program or browser starts and the addresses collect in a list. A test
// presents the root screen, opens a row with open() where it needs a deeper screen, and works on
// what that returns. Stores and screens keep in step through notifications, which some tests count
// along with reading the values.
const QString kSortingChanged = QStringLiteral("KDDLNASettingsCurrentSortingFlagChangedNotification");
// The names are spelled out here instead of taken from the stores, so a renamed notification makes
// the counts fail.
const QString kViewModeChanged = QStringLiteral("KDGeneralSettingsViewModeChangedNotification");
const QString kRendererInfoUpdated = QStringLiteral("KDRendererSettingsInfoUpdatedNotification");
const QString kServersVisibilityChanged = QStringLiteral("KDGeneralSettingsServersVisibilityChangedNotification");

// Drops the shared objects but not what they saved: the second screen test resets its store and
// still expects the value it had set.
void resetStores()
{
    KDGeneralSettings::resetShared();
    KDDLNASettings::resetShared();
    KNSMBSettings::resetShared();
    KDHistory::resetShared();
    KDIconsManager::resetShared();
}

// The hooks installed by the constructor capture this, so the destructor has to take them out
// again before the fixture is gone.
class GeneralSettingsTest : public SettingsScreenTest {
protected:
    GeneralSettingsTest()
    {
        resetStores();
        // Reads the member at each check, so a test can change the answer while a screen is open.
        KDSendEmailController::setCanSendMailCheck([this] { return canSendMail; });
        // Returning true tells the caller that the address was opened, though it is only noted.
        KDURLOpener::setOpenerForTesting([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    ~GeneralSettingsTest() override
    {
        KDSendEmailController::setCanSendMailCheck({});
        KDURLOpener::setOpenerForTesting({});
        // Some tests replace the bundle's name or version; this keeps the change from reaching the
        // next test.
        KDBundleInfo::resetForTesting();
        resetStores();
    }

    KDGeneralSettingsViewController* presentRoot() { return present(new KDGeneralSettingsViewController); }

    // Opens the root row and returns the screen it pushed.
    KDSettingsTableViewController* open(int section, int row)
    {
        // Taps on the root screen whatever lies above it, so deeper screens have to be popped
        // first. If the tap opened nothing, top() still answers with the screen that was there
        // before.
        tap(root(), section, row);
        return top();
    }

    // Needs a presented navigation stack, so presentRoot() comes first. Gives the bottom screen
    // even while others lie above it, which lets a test check the root's details from within a
    // list.
    KDSettingsTableViewController* root() const
    {
        return qobject_cast<KDSettingsTableViewController*>(nav->viewControllers().first());
    }

    // The name serves as file name and path, so two names give two separate history entries.
    static KDMediaInfoPtr played(const QString& name)
    {
        auto media = std::make_shared<KDMediaInfo>();
        media->setLocation(100);
        media->setType(102);
        media->setFilename(name);
        media->setPath(name);
        return media;
    }

    // True by default, which puts "Email Support" at row 0 of the last section and "Review App" at
    // row 1; the tests that tap these rows count on it.
    bool canSendMail = true;
    // What was handed to the opener, in order; its size also tells that nothing was opened.
    QList<QUrl> opened;
};

} // namespace

// ------------------------------------------------------------------ root list

TEST_F(GeneralSettingsTest, RootListsTheFiveSectionsWithTheirRowsIconsAndScreens)
{
    KDGeneralSettingsViewController* screen = presentRoot();
    EXPECT_EQ(screen->title(), QStringLiteral("Settings"));
    EXPECT_EQ(screen->command()->type(), Type::Execute);

    // The class is checked for rows that open no screen too: the switch row and the review row
    // answer with the plain table class.
    struct RowCase {
        const char* section;
        const char* name;
        const char* icon;
        Type type;
        const char* uiClass;
    };
    // Matched to the screen by position, counting on across the sections: index 4 is "App Icon" in
    // Interface and index 5 is "Music Player" in Players. A new row has to go in at its place on
    // the screen.
    const RowCase rows[] = {
        {"Interface", "Sort by", "Toolbar/Settings/Sorting/Auto", Type::Load, "KDSettingsTableViewController"},
        {"Interface", "View", "Toolbar/Settings/ViewMode/Auto", Type::Load, "KDSettingsTableViewController"},
        {"Interface", "Icons", "Toolbar/Settings/Folder", Type::Load, "KDIconsSettingsViewController"},
        {"Interface", "Background", "Toolbar/Settings/Star", Type::Load,
         "KDGridSettingsViewController<KDBackgroundSettingsCell>"},
        {"Interface", "App Icon", "Toolbar/Settings/AppIcon", Type::Load,
         "KDGridSettingsViewController<KDAppIconSettingsCell>"},
        {"Players", "Music Player", "Toolbar/Settings/Music", Type::Load, "KDMusicPlayerSettingsViewController"},
        {"Players", "Video Player", "Toolbar/Settings/Video", Type::Load, "KDVideoPlayerSettingsViewController"},
        {"Players", "History", "Toolbar/Settings/History", Type::Load, "KDSettingsTableViewController"},
        {"Players", "Use a second screen for playback", "Toolbar/Settings/Play", Type::Switch,
         "KDSettingsTableViewController"},
        {"DLNA", "Remote Access", "Toolbar/Settings/Server", Type::Load, "KDDLNAServersSettingsViewController"},
        {"DLNA", "Other", "Toolbar/Settings/Other", Type::Load, "KDSettingsTableViewController"},
        {"SMB", "SMB 2/3", "Servers/SMB", Type::Load, "KDSettingsTableViewController"},
        {"Feedback", "Email Support", "Toolbar/Settings/Email", Type::Load, "KDSettingsTableViewController"},
        {"Feedback", "Review App", "Toolbar/Settings/Write", Type::Execute, "KDSettingsTableViewController"},
    };

    // The first pass only gathers titles and elements, so that the number of rows is known before
    // the second pass compares them.
    const QList<KDSettingsSectionPtr> sections = screen->sections();
    QStringList titles;
    QList<KDSettingsListElementPtr> elements;
    for (const KDSettingsSectionPtr& section : sections) {
        titles << section->title;
        for (const KDSettingsListElementPtr& element : section->items)
            elements << element;
    }
    EXPECT_EQ(titles, (QStringList{"Interface", "Players", "DLNA", "SMB", "Feedback"}));
    // Has to stop the test: with one element more than there are rows, index would run past the
    // end of the array below.
    ASSERT_EQ(elements.size(), int(std::size(rows)));
    int index = 0;
    for (const KDSettingsSectionPtr& section : sections) {
        for (const KDSettingsListElementPtr& element : section->items) {
            const RowCase& c = rows[index++];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(section->title, QLatin1String(c.section));
            EXPECT_EQ(element->name, QLatin1String(c.name));
            EXPECT_EQ(element->icon, QStringLiteral("%ResourcesNamed%/") + QLatin1String(c.icon));
            // The name may be right while no picture can be made from it, so one is created as
            // well.
            EXPECT_FALSE(KDIconsManager::create(element->icon).isNull());
            EXPECT_EQ(element->style, 1);
            EXPECT_FALSE(element->selected);
            ASSERT_NE(element->command, nullptr);
            EXPECT_EQ(element->command->type(), c.type);
            EXPECT_EQ(element->command->uiClass(), QLatin1String(c.uiClass));
        }
    }

    // Drawn: load rows with a disclosure indicator, the review row without.
    EXPECT_EQ(cell(screen, 0, 0)->accessoryType(), ui::TableViewCell::AccessoryType::DisclosureIndicator);
    // Section 4, row 1 is "Review App", which runs at once and leads to no further screen.
    EXPECT_EQ(cell(screen, 4, 1)->accessoryType(), ui::TableViewCell::AccessoryType::None);
    EXPECT_EQ(cell(screen, 0, 0)->textLabel()->text(), QStringLiteral("Sort by"));
    EXPECT_FALSE(cell(screen, 0, 0)->imageView()->image().isNull());
}

TEST_F(GeneralSettingsTest, RootDetailsFollowTheStores)
{
    struct DetailCase {
        int sortingFlag;
        int viewMode;
        QString sortBy;
        QString view;
    };
    // Sorting flags are not row numbers: 16 stands for "Track N" and 32 for "Date", while 1 is "No
    // Sorting", the last row of the list.
    const DetailCase cases[] = {
        {0, 0, "Auto", "Auto"},
        {16, 2, "Track N", "Tiles"},
        {1, 3, "No Sorting", "List"},
        {32, 7, "Date", QString()}, // an unknown view mode shows no detail
    };
    for (const DetailCase& c : cases) {
        SCOPED_TRACE(c.sortingFlag);
        KDDLNASettings::shared().setCurrentSortingFlag(c.sortingFlag);
        KDGeneralSettings::shared().setViewMode(c.viewMode);
        KDIconsManager::setIconsSetName(QStringLiteral("Red"));
        // A new screen for each case reads the stores afresh; view() makes it load without being
        // presented.
        KDGeneralSettingsViewController screen;
        screen.view();
        const KDSettingsSectionPtr interface = screen.sections().first();
        EXPECT_EQ(interface->items.at(0)->details, c.sortBy);
        // QString compares a null and an empty text as equal, so the next line alone would accept
        // an empty detail where none is wanted.
        EXPECT_EQ(interface->items.at(1)->details.isNull(), c.view.isNull());
        EXPECT_EQ(interface->items.at(1)->details, c.view);
        EXPECT_EQ(interface->items.at(2)->details, QStringLiteral("Red"));
        // Background and App Icon, which carry no detail.
        for (int row : {3, 4})
            EXPECT_TRUE(interface->items.at(row)->details.isNull());
    }
}

TEST_F(GeneralSettingsTest, FooterShowsNameAndVersionUnderTheLastSectionOnly)
{
    KDGeneralSettingsViewController* screen = presentRoot();
    ui::TableView* table = screen->tableView();
    const QString kind = QLatin1String(ui::kElementKindSectionFooter);
    const int last = table->numberOfSections() - 1;
    // Five sections, so the last index is 4; the loop below relies on it to tell the version
    // footer from the others.
    ASSERT_EQ(last, 4);

    for (int section = 0; section <= last; ++section) {
        SCOPED_TRACE(section);
        const ui::LayoutAttributesPtr attributes =
            table->collectionViewLayout()->layoutAttributesForSupplementaryViewOfKind(kind, ui::IndexPath{section, 0});
        ASSERT_NE(attributes, nullptr);
        // Each section has room for a footer in the layout, 17 high, but only the last one, 60
        // high, gets a view in it.
        EXPECT_EQ(attributes->frame.height(), section == last ? 60 : 17);
        ui::CollectionReusableView* view = table->supplementaryViewForElementKind(kind, ui::IndexPath{section, 0});
        if (section != last) {
            EXPECT_EQ(view, nullptr);
            continue;
        }
        auto* footer = qobject_cast<KDGeneralSettingsFooterView*>(view);
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(footer->reuseIdentifier(), QStringLiteral("Footer"));
        EXPECT_EQ(footer->label()->text(), QStringLiteral(VANTROC_NAME " v" VANTROC_VERSION));
        EXPECT_TRUE(footer->label()->textAlignment().testFlag(Qt::AlignRight));
        // 15 are left free on either side, so a footer 340 wide has a label of 310; of the 60 in
        // height the lower 20 stay empty.
        EXPECT_EQ(footer->label()->geometry(), QRect(15, 0, footer->width() - 30, 40));
    }

    // Missing entries format as empty text.
    KDBundleInfo::setBundleNameForTesting(std::nullopt);
    KDBundleInfo::setShortVersionStringForTesting(QStringLiteral("2.5"));
    // Only the name falls away and the separator stays, so the text starts with a space.
    EXPECT_EQ(KDGeneralSettingsViewController::footerText(), QStringLiteral(" v2.5"));

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    screen->tableView()->resize(340, 510);
    // Lets the resized table lay itself out before the picture is taken.
    QCoreApplication::processEvents();
    EXPECT_TRUE(nav->view()->grab().toImage().save(folder + QStringLiteral("/general_settings.png")));
}

// Shown as the toolbar shows it (a popover at the Settings button in the
// bottom right corner) and scrolled to the end, the version under the last
// section stays as clear of the window's edge as the rows above it.
TEST_F(GeneralSettingsTest, TheFooterStaysClearOfTheWindowsEdgeLikeTheRows)
{
    // Does not use presentRoot(), because the popover style and its source have to be set before
    // the screen is presented.
    auto* screen = new KDGeneralSettingsViewController;
    nav = new ui::NavigationController(screen);
    nav->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    nav->popoverPresentationController()->setSourceView(home->view());
    nav->popoverPresentationController()->setSourceRect(QRectF(941, 732, 22, 22));
    ASSERT_TRUE(home->presentViewController(nav, false));
    ui::TableView* table = screen->tableView();
    // Laid out before scrolling so that the content's height is known, and again afterwards so
    // that the footer, now in sight, has its view.
    table->layoutIfNeeded();
    // The furthest offset is the content's height less the visible height, 390 for 900 in a table
    // of 510; when all of it fits, the difference is negative and the offset stays 0.
    table->setContentOffset(QPointF(0, std::max<qreal>(0, table->contentSize().height() - table->height())));
    table->layoutIfNeeded();
    QCoreApplication::processEvents();

    QWidget* shown = window.widget();
    const QRect popover(nav->view()->mapTo(shown, QPoint()), nav->view()->size());
    // The window's rectangle is made 10 smaller on each side, so a popover that touches the edge
    // or hangs over it fails.
    EXPECT_TRUE(shown->rect().adjusted(10, 10, -10, -10).contains(popover)) << popover.x() << "," << popover.y();

    const int last = table->numberOfSections() - 1;
    auto* footer = qobject_cast<KDGeneralSettingsFooterView*>(
        table->supplementaryViewForElementKind(QLatin1String(ui::kElementKindSectionFooter), ui::IndexPath{last, 0}));
    ASSERT_NE(footer, nullptr);
    ASSERT_TRUE(footer->isVisible());
    ui::Label* label = footer->label();
    // One line equal to the whole text means that it was neither wrapped nor cut short.
    ASSERT_EQ(label->lines(), QStringList{KDGeneralSettingsViewController::footerText()});
    // The text ends where the rows' chevrons end, give or take a point.
    ui::TableViewCell* row = cell(screen, last, 0);
    ASSERT_NE(row, nullptr);
    int rowRight = 0; // the right edge of the row's small parts: icon and chevron
    // Parts as wide as a quarter of the row or wider, such as a background, are left out: in a row
    // 320 wide only those under 80 count.
    for (QWidget* part : row->findChildren<QWidget*>())
        if (part->isVisible() && part->width() < row->width() / 4)
            rowRight = std::max(rowRight, part->mapTo(shown, QPoint(part->width(), 0)).x());
    // Taken in the window's coordinates like rowRight, as the label and the row's parts have
    // different parents.
    const int textRight = label->mapTo(shown, QPoint(label->width(), 0)).x();
    EXPECT_NEAR(textRight, rowRight, 2);
    EXPECT_GE(shown->width() - textRight, 25);

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(shown->grab().toImage().save(folder + QStringLiteral("/settings-footer.png")));
}

// ------------------------------------------------------------------ option lists

TEST_F(GeneralSettingsTest, OptionListsStoreTheChoiceAndPostExactlyTheirNotifications)
{
    // Rows are positions in the list, initial and choiceValue are stored values. They differ for
    // sorting, where row 4 "Track N" stores 16 and row 5 "Date" stores 32, and agree for the view
    // mode, where row 2 stores 2.
    struct OptionCase {
        const char* name;
        int rootRow;
        QStringList rows;
        // These two reach the store of the case, so one loop body serves both lists.
        std::function<void(int)> store;
        std::function<int()> stored;
        int initial;
        int initialRow;
        int choiceRow;
        int choiceValue;
        QString changed;      // the store's own notification
        QString otherChanged; // must stay silent
    };
    const OptionCase cases[] = {
        {"sorting", 0, {"Auto", "Name", "Artist", "Album", "Track N", "Date", "No Sorting"},
         [](int v) { KDDLNASettings::shared().setCurrentSortingFlag(v); },
         [] { return KDDLNASettings::shared().currentSortingFlag(); }, 16, 4, 5, 32, kSortingChanged,
         kViewModeChanged},
        {"view mode", 1, {"Auto", "Large Icons", "Tiles", "List"},
         [](int v) { KDGeneralSettings::shared().setViewMode(v); },
         [] { return KDGeneralSettings::shared().viewMode(); }, 0, 0, 2, 2, kViewModeChanged, kSortingChanged},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the screens are built and before the counter starts, so this change is not
        // counted and the check mark begins on a known row.
        c.store(c.initial);
        presentRoot();
        KDSettingsTableViewController* list = open(0, c.rootRow);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->title(), root()->sections().first()->items.at(c.rootRow)->name);
        ASSERT_EQ(list->sections().size(), 1);
        EXPECT_TRUE(list->sections().first()->title.isNull());
        EXPECT_EQ(rowNames(list->sections().first()), c.rows);
        // The whole list of checked rows is compared, so a second check mark would fail too.
        EXPECT_EQ(selectedRows(list->sections().first()), QList<int>{c.initialRow});
        EXPECT_EQ(cell(list, 0, c.initialRow)->accessoryType(), ui::TableViewCell::AccessoryType::Checkmark);

        // Created once the list is open, so it sees only what the tap posts. The other list's
        // notification and the servers' one are watched to show that they stay silent.
        NotificationCounter counter({c.changed, c.otherChanged, reloadNotification(), kServersVisibilityChanged});
        tap(list, 0, c.choiceRow);
        EXPECT_EQ(c.stored(), c.choiceValue);
        EXPECT_EQ(counter.count(c.changed), 1);
        EXPECT_EQ(counter.count(reloadNotification()), 1);
        EXPECT_EQ(counter.count(c.otherChanged), 0);
        EXPECT_EQ(counter.count(kServersVisibilityChanged), 0);
        // Both open screens re-read: the check mark moved, the root detail changed.
        EXPECT_EQ(selectedRows(list->sections().first()), QList<int>{c.choiceRow});
        EXPECT_EQ(cell(list, 0, c.choiceRow)->accessoryType(), ui::TableViewCell::AccessoryType::Checkmark);
        EXPECT_EQ(cell(list, 0, c.initialRow)->accessoryType(), ui::TableViewCell::AccessoryType::None);
        // The root lies under the list at this moment and still has to follow: for sorting its
        // detail goes from "Track N" to "Date".
        EXPECT_EQ(root()->sections().first()->items.at(c.rootRow)->details, c.rows.at(c.choiceRow));

        // The value in force again: only the reload notification.
        counter.clear();
        tap(list, 0, c.choiceRow);
        EXPECT_EQ(counter.count(c.changed), 0);
        EXPECT_EQ(counter.count(reloadNotification()), 1);

        // The next case presents the settings anew, so the screens of this one are closed and
        // cleared away first.
        nav->dismissViewController();
        flushDeletes();
    }
}

TEST_F(GeneralSettingsTest, SettingsTablesWorkFromTheKeyboardAsByClicks)
{
    // Puts the check mark on row 4, so choosing "Date" later is a real change.
    KDDLNASettings::shared().setCurrentSortingFlag(16);
    presentRoot();
    window.widget()->activateWindow();
    // Without an active window the table cannot get the keyboard focus, and the keys would reach
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    // Sent to the native window and not to a widget, so Qt passes each key to whatever has the
    // focus, as it does for a real keyboard.
    const auto press = [this](Qt::Key key) { QTest::keyClick(window.widget()->windowHandle(), key); };
    // The row the keyboard's ring is drawn around.
    const auto ringed = [](ui::TableView* table) -> std::optional<ui::IndexPath> {
        table->layoutIfNeeded();
        // A ring that is absent or hidden counts as no row.
        auto* ring = table->contentWidget()->findChild<QWidget*>(QStringLiteral("CollectionViewFocusRing"));
        if (!ring || !ring->isVisible())
            return std::nullopt;
        for (const ui::IndexPath& ip : table->indexPathsForVisibleItems()) {
            ui::CollectionViewCell* c = table->cellForItemAtIndexPath(ip);
            // The ring belongs to a row only if both rectangles are equal; one drawn slightly off
            // is reported as none.
            if (c && c->isVisible() && c->geometry() == ring->geometry())
                return ip;
        }
        return std::nullopt;
    };

    ui::TableView* rootTable = root()->tableView();
    // The table may hold the focus already, and then setFocus() would send no focus event;
    // clearing it first makes the Tab arrival a real one.
    rootTable->clearFocus();
    rootTable->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(rootTable->hasFocus());
    EXPECT_EQ(ringed(rootTable), (ui::IndexPath{0, 0})) << "no ring on the first row";
    press(Qt::Key_Down);
    EXPECT_EQ(ringed(rootTable), (ui::IndexPath{0, 1}));
    press(Qt::Key_Up);
    EXPECT_EQ(ringed(rootTable), (ui::IndexPath{0, 0}));

    // Return opens the sorting list as a click does, and the keyboard goes along.
    press(Qt::Key_Return);
    KDSettingsTableViewController* list = top();
    ASSERT_NE(list, nullptr);
    // top() answers with the root when nothing was pushed, so a non-null result alone would not
    // show that Return worked.
    ASSERT_NE(list, root()) << "Return opened nothing";
    EXPECT_EQ(list->title(), root()->sections().first()->items.at(0)->name);
    // The keys below go to the focused widget, so the new list has to have taken the focus over
    // from the root.
    ASSERT_TRUE(list->tableView()->hasFocus());

    // Down to "Date"; Space picks it as a click on it does.
    press(Qt::Key_Home);
    // Home puts the ring on row 0 whichever row had it on opening, so five steps down end at row
    // 5.
    for (int i = 0; i < 5; ++i)
        press(Qt::Key_Down);
    EXPECT_EQ(ringed(list->tableView()), (ui::IndexPath{0, 5}));
    press(Qt::Key_Space);
    EXPECT_EQ(KDDLNASettings::shared().currentSortingFlag(), 32);
    EXPECT_EQ(selectedRows(list->sections().first()), QList<int>{5});
    // The choice makes the table read its rows again, and the ring has to stay on the chosen one.
    EXPECT_EQ(ringed(list->tableView()), (ui::IndexPath{0, 5}));
    nav->dismissViewController();
    flushDeletes();
}

TEST_F(GeneralSettingsTest, ViewModeOutsideTheTableChecksNoRow)
{
    // The list has four rows for the values 0 to 3. A 9 is kept as it is and must not check the
    // first or the last row in its place.
    KDGeneralSettings::shared().setViewMode(9);
    presentRoot();
    KDSettingsTableViewController* list = open(0, 1);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(selectedRows(list->sections().first()).isEmpty());
}

// ------------------------------------------------------------------ mouse words

// Every settings screen reached from the root by clicks, two levels deep,
// reads in the mouse's words.
TEST_F(GeneralSettingsTest, ScreensReadInMouseWords)
{
    KDGeneralSettingsViewController* screen = presentRoot();
    QStringList seen;
    // Starts with the root's own texts, as the walk reads only the screens it opens.
    QStringList offending = testsupport::textsWithTouchWords(testsupport::shownTexts(nav->view()));
    // Opens every load row of `table`, reads what shows, and goes back.
    std::function<void(KDSettingsTableViewController*, int)> walk = [&](KDSettingsTableViewController* table,
                                                                        int depth) {
        // A copy of the list, so the walk keeps its place even if the table reads its rows again
        // meanwhile.
        const QList<KDSettingsSectionPtr> sections = table->sections();
        for (int s = 0; s < sections.size(); ++s) {
            for (int r = 0; r < sections.at(s)->items.size(); ++r) {
                const KDSettingsListElementPtr element = sections.at(s)->items.at(r);
                // The other kinds are left alone, since tapping them would change a setting or
                // open an address.
                if (!element->command || element->command->type() != Type::Load)
                    continue;
                ui::ViewController* before = nav->topViewController();
                tap(table, s, r);
                ui::ViewController* opened = nav->topViewController();
                // If the tap pushed nothing there is nothing to go back from, and the pop further
                // down would take away the table being walked.
                if (opened == before)
                    continue;
                seen << opened->title();
                // top() may be null when the new screen is not a settings table; its texts are
                // read all the same.
                if (auto* next = top())
                    next->tableView()->layoutIfNeeded();
                offending << testsupport::textsWithTouchWords(testsupport::shownTexts(nav->view()));
                // The root is walked at depth 1 and its screens at depth 2. What a row opens at
                // depth 2 is still read but not walked, which ends the recursion.
                if (auto* next = top(); next && depth < 2)
                    walk(next, depth + 1);
                // Goes back without animation, so the walked table is on top again before the next
                // tap.
                nav->popViewController(false);
                flushDeletes();
            }
        }
    };
    walk(screen, 1);
    // A walk that opened nothing would find no offending text either. The root alone has twelve
    // load rows, of which at least eight screens have to open.
    EXPECT_GE(seen.size(), 8) << seen.join(QLatin1String(", ")).toStdString();
    EXPECT_TRUE(offending.isEmpty()) << offending.join(QLatin1Char('\n')).toStdString();
}

// ------------------------------------------------------------------ history

TEST_F(GeneralSettingsTest, SaveHistorySwitchWritesOnlyAChange)
{
    presentRoot();
    // Section 1, row 2 is "History" among the players' entries.
    KDSettingsTableViewController* history = open(1, 2);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->title(), QStringLiteral("History"));
    EXPECT_EQ(rowNames(history->sections().first()), (QStringList{"Save History", "Clear History"}));
    const KDSettingsListElementPtr save = history->sections().first()->items.at(0);
    EXPECT_EQ(save->icon, QStringLiteral("%ResourcesNamed%/Toolbar/Settings/History"));
    EXPECT_EQ(history->sections().first()->items.at(1)->icon, QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Clear"));

    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("KDGeneralSettingsSaveHistoryKey");
    ASSERT_TRUE(KDGeneralSettings::shared().saveHistory()) << "preset by the default settings";

    // Switching to the value in force writes nothing.
    save->command->setSwitchValue(true);
    // History is saved by default without this key, so its absence shows that the command compared
    // the values and wrote nothing.
    EXPECT_FALSE(defaults.dictionaryRepresentation().contains(key));

    ui::Switch* control = switchAt(history, 0, 0);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->tag(), 0);
    EXPECT_TRUE(control->isOn());
    click(control);
    EXPECT_FALSE(KDGeneralSettings::shared().saveHistory());
    EXPECT_EQ(defaults.dictionaryRepresentation().value(key), QVariant(false));
    click(control);
    EXPECT_TRUE(KDGeneralSettings::shared().saveHistory());
    // Going back to the default writes an explicit true; the key is not taken out again.
    EXPECT_EQ(defaults.dictionaryRepresentation().value(key), QVariant(true));
}

// A second monitor is used for playback only when the user asks for it.
TEST_F(GeneralSettingsTest, SecondScreenSwitchIsOffUntilTurnedOn)
{
    KDGeneralSettingsViewController* screen = presentRoot();
    // Section 1, row 3, a switch that sits on the root screen itself, so nothing has to be opened.
    const KDSettingsListElementPtr row = screen->sections().at(1)->items.at(3);
    EXPECT_EQ(row->name, QStringLiteral("Use a second screen for playback"));

    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("KDGeneralSettingsUseSecondScreenKey");
    EXPECT_FALSE(KDGeneralSettings::shared().useSecondScreen()) << "off by default";
    ui::Switch* control = switchAt(screen, 1, 3);
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->isOn());
    click(control);
    EXPECT_TRUE(KDGeneralSettings::shared().useSecondScreen());
    EXPECT_EQ(defaults.dictionaryRepresentation().value(key), QVariant(true));
    // Drops the store in memory, so the next line can only be answered from what was saved.
    KDGeneralSettings::resetShared();
    EXPECT_TRUE(KDGeneralSettings::shared().useSecondScreen()) << "kept";
    // The screen was built before the reset; its switch still has to reach the new shared store.
    click(control);
    EXPECT_FALSE(KDGeneralSettings::shared().useSecondScreen());
    EXPECT_EQ(defaults.dictionaryRepresentation().value(key), QVariant(false));
}

TEST_F(GeneralSettingsTest, ClearHistoryEmptiesTheHistoryAndConfirms)
{
    KDHistory::shared().addHistory(played(QStringLiteral("one.mp4")));
    KDHistory::shared().addHistory(played(QStringLiteral("two.mp4")));
    // Makes sure that there is something to clear, or the check after the tap would prove nothing.
    ASSERT_EQ(KDHistory::shared().allHistory().size(), 2);

    presentRoot();
    KDSettingsTableViewController* history = open(1, 2);
    ASSERT_NE(history, nullptr);
    for (int round = 0; round < 2; ++round) { // the second time the history is already empty
        SCOPED_TRACE(round);
        tap(history, 0, 1);
        EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty());
        // With the shared object gone, the next call has to load the saved history, which shows
        // whether the clearing was written.
        KDHistory::resetShared();
        EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty()) << "the cleared list was saved";

        // The history screen presents the alert itself, so it is looked for there and not on the
        // navigation stack.
        auto* alert = qobject_cast<ui::AlertController*>(history->presentedViewController());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), QStringLiteral("History is cleared"));
        EXPECT_TRUE(alert->message().isEmpty());
        EXPECT_EQ(alert->preferredStyle(), ui::AlertController::StyleAlert);
        ASSERT_EQ(alert->actions().size(), 1);
        EXPECT_EQ(alert->actions().first()->title(), QStringLiteral("OK"));
        EXPECT_EQ(alert->actions().first()->style(), ui::AlertAction::StyleDefault);
        // Presses the only button, which closes the alert; the second round then has to bring up a
        // new one.
        alert->performAction(0);
        flushDeletes();
        EXPECT_EQ(history->presentedViewController(), nullptr);
    }
}

// ------------------------------------------------------------------ feedback

TEST_F(GeneralSettingsTest, EmailSupportRowOnlyWhenMailtoCanBeOpened)
{
    // Changed before the screen is built, since the rows are made from the answer.
    canSendMail = false;
    KDGeneralSettingsViewController* screen = presentRoot();
    EXPECT_EQ(rowNames(screen->sections().last()), QStringList{"Review App"});

    canSendMail = true;
    // The screen does not watch the mail check itself; the notification makes it ask again and
    // rebuild its rows.
    KDSettingsCommand::postReloadNotification();
    EXPECT_EQ(rowNames(screen->sections().last()), (QStringList{"Email Support", "Review App"}));
    // The table has to follow the section's items, or the new row would be in the list but not on
    // screen.
    EXPECT_EQ(screen->tableView()->numberOfItemsInSection(4), 2);
}

TEST_F(GeneralSettingsTest, SupportMailClosesTheSettingsAndOpensAMailtoAddress)
{
    presentRoot();
    // Section 4, row 0, present because canSendMail starts as true.
    KDSettingsTableViewController* mail = open(4, 0);
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->title(), QStringLiteral("Email Support"));
    EXPECT_EQ(rowNames(mail->sections().first()), (QStringList{"Bug Report", "Feature Request", "Help"}));
    for (const KDSettingsListElementPtr& element : mail->sections().first()->items) {
        EXPECT_EQ(element->icon, QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Email"));
        EXPECT_EQ(element->command->type(), Type::Execute);
    }

    tap(mail, 0, 0);
    // The whole settings stack is dismissed by the tap, so mail is not used from here on.
    EXPECT_EQ(home->presentedViewController(), nullptr) << "the settings closed first";
    ASSERT_EQ(opened.size(), 1);
    const QUrl url = opened.first();
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("support@vantroc.org"));
    // The blank in the subject may be percent-encoded in the address, so the decoded text is
    // compared.
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral(VANTROC_NAME ": Bug Report"));
}

TEST_F(GeneralSettingsTest, MailSubjectAndAddressCannotAddFieldsOfTheirOwn)
{
    KDBundleInfo::setBundleNameForTesting(std::nullopt);
    // Without a bundle name the separator goes as well, so the subject does not begin with ": ".
    EXPECT_EQ(KDSendEmailController::mailSubject(QStringLiteral("Bug Report")), QStringLiteral("Bug Report"));

    // An address that carries a query of its own, which must remain part of the address.
    foundation::UserDefaults::standardUserDefaults().setObject(QStringLiteral("help@example.org?bcc=x@example.org"),
                                                               KDSendEmailController::supportAddressKey());
    // Left unencoded, the & would end the subject after "A" and start a second field named B.
    KDBundleInfo::setBundleNameForTesting(QStringLiteral("A&B=C"));
    const QUrl url = KDSendEmailController::mailURL(QStringLiteral("Help"));
    ASSERT_TRUE(url.isValid());
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems().size(), 1);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("A&B=C: Help"));
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("bcc")));
    // path() decodes, so the question mark shows here; in the address itself it is encoded and
    // starts no query.
    EXPECT_EQ(url.path(), QStringLiteral("help@example.org?bcc=x@example.org"));

    // No address: nothing is opened.
    foundation::UserDefaults::standardUserDefaults().setObject(QStringLiteral("  "),
                                                               KDSendEmailController::supportAddressKey());
    // An address of blanks counts as none, and the result is an invalid URL instead of a mailto:
    // without a receiver.
    EXPECT_FALSE(KDSendEmailController::mailURL(QStringLiteral("Help")).isValid());
    EXPECT_FALSE(KDURLOpener::openURL(KDSendEmailController::mailURL(QStringLiteral("Help"))));
    // The invalid URL was turned down before it got to the opener, which would have noted it.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(GeneralSettingsTest, ReviewAppOpensTheReviewPageSetting)
{
    KDGeneralSettingsViewController* screen = presentRoot();
    // Section 4, row 1, the review row below "Email Support".
    tap(screen, 4, 1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://vantroc.org/review")));
    EXPECT_NE(home->presentedViewController(), nullptr) << "the settings stay open";

    // The setting changes while the screen is open, and the same row has to follow, so the page is
    // looked up at the tap and not when the row is made.
    foundation::UserDefaults::standardUserDefaults().setObject(QStringLiteral("https://example.org/rate"),
                                                               KDReviewAppSettingsCommand::reviewPageKey());
    tap(screen, 4, 1);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.last(), QUrl(QStringLiteral("https://example.org/rate")));
}

// ------------------------------------------------------------------ entries of other areas

TEST_F(GeneralSettingsTest, EntriesOfOtherAreasOpenTheirScreensTitledWithTheRow)
{
    // The title is both the row's name on the root and the title expected on the screen it opens.
    struct ScreenCase {
        int section, row;
        const char* title;
        const char* className;
    };
    const ScreenCase cases[] = {
        {1, 0, "Music Player", "KDMusicPlayerSettingsViewController"},
        {1, 1, "Video Player", "KDVideoPlayerSettingsViewController"},
        {2, 0, "Remote Access", "KDDLNAServersSettingsViewController"},
        {2, 1, "Other", "KDSettingsTableViewController"},
        {3, 0, "SMB 2/3", "KDSettingsTableViewController"},
    };
    presentRoot();
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.title);
        KDSettingsTableViewController* screen = open(c.section, c.row);
        ASSERT_NE(screen, nullptr);
        // The meta object names the class of the actual object, so a plain table in place of an
        // area's own screen is noticed.
        EXPECT_STREQ(screen->metaObject()->className(), c.className);
        EXPECT_EQ(screen->title(), QLatin1String(c.title));
        // Back to the root before the next case, because open() taps the root's table.
        nav->popViewController();
        flushDeletes();
    }
}

TEST_F(GeneralSettingsTest, DMRCheckSwitchStoresOnlyAChange)
{
    presentRoot();
    KDSettingsTableViewController* other = open(2, 1);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->sections().size(), 1);
    // value(0) gives a null pointer for an empty list where at(0) would abort, so a missing row is
    // reported by the assertion below.
    const KDSettingsListElementPtr row = other->sections().first()->items.value(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, QStringLiteral("DMR Check"));
    EXPECT_EQ(row->icon, QStringLiteral("%ResourcesNamed%/Toolbar/Settings/CheckFile"));

    NotificationCounter counter({kRendererInfoUpdated});
    // Read instead of assumed, so the test holds whichever way the switch is preset.
    const bool before = KDDLNASettings::shared().dmrCheck();
    // Sets the value already in force, which must post nothing.
    row->command->setSwitchValue(before);
    EXPECT_EQ(counter.count(kRendererInfoUpdated), 0);

    ui::Switch* control = switchAt(other, 0, 0);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->isOn(), before);
    click(control);
    EXPECT_EQ(KDDLNASettings::shared().dmrCheck(), !before);
    // The counter has run since before the first call, so a total of 1 means that the click posted
    // once and the unchanged value not at all.
    EXPECT_EQ(counter.count(kRendererInfoUpdated), 1);
}
