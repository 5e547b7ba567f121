// The in-player settings panel framework and container: table panels drawn
// from their models, the choice list, the picker, the grid's tile sizes and
// header height, reload on appearance, the container's tabs and its report to
// the player when it closes (restart needed, tab showing), and the network tab.
#include "VideoPlayerTestSupport.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/TableView.h"
#include "player/video/KDPlayerSettingsSwitch.h"
#include "player/video/KDVLCAudioSettingsViewController.h"
#include "player/video/KDVLCChaptersSettingsViewController.h"
#include "player/video/KDVLCNetworkSettingsViewController.h"
#include "player/video/KDVLCSettingsCollectionViewCell.h"
#include "player/video/KDVLCSettingsCollectionViewController.h"
#include "player/video/KDVLCSettingsCollectionViewHeader.h"
#include "player/video/KDVLCSettingsController.h"
#include "player/video/KDVLCSettingsControllerDelegate.h"
#include "player/video/KDVLCSettingsPickerViewController.h"
#include "player/video/KDVLCSettingsSwitchViewController.h"
#include "player/video/KDVLCSettingsTableViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

using namespace videoplayertest;

namespace {

using Table = KDVLCSettingsTableViewController;

// The panel's report as the player would receive it.
class RecordingDelegate : public QObject, public KDVLCSettingsControllerDelegate {
public:
    // One closing as the delegate saw it. The controller pointer is compared for identity by the
    // tests and not followed.
    struct Report {
        KDVLCSettingsController* controller;
        bool restartNeeded;
        int selectedIndex;
    };
    // Appends instead of overwriting, so a test can tell one report from two. Closing the panel
    // must leave exactly one entry.
    void settingsControllerDidFinish(KDVLCSettingsController* controller, bool restartNeeded,
                                     int selectedIndex) override
    {
        reports.append({controller, restartNeeded, selectedIndex});
    }
    QList<Report> reports;
};

class VLCSettingsPanelTest : public VideoPlayerFixture {
protected:
    // A table panel inside a navigation controller shown in the window.
    template <class Panel>
    ui::NavigationController* showInNavigation(Panel* panel)
    {
        // The panel becomes the root of the navigation stack, which gives it a place to push
        // choice lists onto.
        auto* nav = new ui::NavigationController(panel);
        root->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FullScreen);
        nav->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
        // EXPECT is used because a fatal ASSERT returns without a value and so only compiles in a
        // void function, while this helper has to return the navigation controller.
        EXPECT_TRUE(root->presentViewController(nav, false));
        return nav;
    }

    // Makes one shared track per name and id pair and keeps the order of the list. Callers depend
    // on that order, since they pick the current track by position and not by id.
    static QList<KNVLCVideoPlayerTrackPtr> tracks(std::initializer_list<std::pair<const char*, int>> list)
    {
        QList<KNVLCVideoPlayerTrackPtr> result;
        for (const auto& [name, id] : list)
            result.append(std::make_shared<KNVLCVideoPlayerTrack>(QString::fromUtf8(name), id));
        return result;
    }

    // Builds the whole container with English as the current audio track and Disable as the
    // current subtitle track. The caller holds the result: tests that only inspect it wrap it in a
    // unique_ptr, while tests that present it leave it to the presentation and do not delete it.
    KDVLCSettingsController* makeContainer(bool withChapters, int selectedIndex = 0)
    {
        const auto audio = tracks({{"Disable", -1}, {"English", 1}});
        const auto subtitles = tracks({{"Disable", -1}, {"English", 2}});
        QList<KNVLCVideoPlayerChapterPtr> chapters;
        if (withChapters) {
            QList<QVariantMap> descriptions{{{QStringLiteral("name"), QStringLiteral("Intro")},
                                             {QStringLiteral("timeOffset"), qint64(0)}}};
            chapters = KNVLCVideoPlayerChapter::buildChapterList(1, descriptions, 0).first;
        }
        // QList::value() returns a null pointer for a position outside the list, so
        // chapters.value(0) is a valid "no current chapter" when the list is empty. With at(0) the
        // empty case would be an out-of-range access.
        auto* controller = new KDVLCSettingsController(audio, audio.value(1), subtitles, subtitles.value(0), chapters,
                                                       chapters.value(0), selectedIndex);
        controller->setSettingsDelegate(&delegate);
        return controller;
    }

    // Each tab is wrapped in its own navigation controller, so the panel itself is that
    // controller's first entry. An index past the last tab gives null from value(), the cast
    // passes null on, and the test sees a failed comparison instead of a crash.
    static ui::ViewController* tabRoot(KDVLCSettingsController* controller, int index)
    {
        auto* nav = qobject_cast<ui::NavigationController*>(controller->viewControllers().value(index));
        return nav ? nav->viewControllers().value(0) : nullptr;
    }

    // A fresh fixture is made for each test, so the reports start empty and counts are not carried
    // over from one test to the next.
    RecordingDelegate delegate;
};

} // namespace

TEST_F(VLCSettingsPanelTest, TableDrawsEachRowKindFromTheModel)
{
    // The optional keeps three kinds of call apart: a plain tap (no value), switched off (false)
    // and switched on (true). A plain bool would make a tap look like switching off.
    QList<std::optional<bool>> calls;
    auto record = [&calls](std::optional<bool> value) { calls.append(value); };
    Table::Model model;
    // Index paths below are {section, row}: this section holds rows {0, 0} to {0, 2}, and the
    // switch in the second section is {1, 0}.
    model.sections.append({QStringLiteral("Audio"),
                           {{Table::CellType::selection(true), {}, QStringLiteral("English"), std::nullopt, record},
                            {Table::CellType::selection(false), {}, QStringLiteral("Deutsch"), std::nullopt, record},
                            {Table::CellType::load(), {}, QStringLiteral("Audio Delay"), QStringLiteral("0.0 sec"),
                             record}}});
    model.sections.append({QString(), {{Table::CellType::switchRow(true), {}, QStringLiteral("Auto"), std::nullopt,
                                         record}}});

    auto* panel = new Table;
    panel->setModel(model);
    showInNavigation(panel);
    ui::TableView* table = panel->tableView();
    // Forces the pending layout now, because the cells are asked for straight away without
    // returning to the event loop.
    table->layoutIfNeeded();

    // Titles upper-cased; an untitled section still takes the header height.
    EXPECT_EQ(panel->titleForHeaderInSection(table, 0), QStringLiteral("AUDIO"));
    EXPECT_EQ(table->sectionHeaderHeight(), Table::headerHeight());

    auto* checked = table->cellForRowAtIndexPath({0, 0});
    auto* unchecked = table->cellForRowAtIndexPath({0, 1});
    auto* load = table->cellForRowAtIndexPath({0, 2});
    auto* switchRow = table->cellForRowAtIndexPath({1, 0});
    // Fatal, since all four cells are dereferenced below.
    ASSERT_TRUE(checked && unchecked && load && switchRow);
    EXPECT_EQ(checked->accessoryType(), ui::TableViewCell::AccessoryType::Checkmark);
    EXPECT_EQ(unchecked->accessoryType(), ui::TableViewCell::AccessoryType::None);
    EXPECT_EQ(load->accessoryType(), ui::TableViewCell::AccessoryType::DisclosureIndicator);
    EXPECT_EQ(load->reuseIdentifier(), QStringLiteral("Value1Cell"));
    EXPECT_EQ(load->style(), ui::TableViewCell::Style::Value1);
    ASSERT_NE(load->detailTextLabel(), nullptr);
    EXPECT_EQ(load->detailTextLabel()->text(), QStringLiteral("0.0 sec"));
    EXPECT_EQ(checked->reuseIdentifier(), QStringLiteral("DefaultCell"));
    EXPECT_EQ(checked->detailTextLabel()->text(), QString());
    auto* control = qobject_cast<KDPlayerSettingsSwitch*>(switchRow->accessoryView());
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isOn());

    // Selection and load rows run their action with no value on a tap; a
    // switch row only from its switch, with the new state.
    panel->didSelectRowAtIndexPath(table, {0, 1});
    panel->didSelectRowAtIndexPath(table, {0, 2});
    // Third tap, but the count stays at two: the switch row's action must not run from row
    // selection, or one touch on the switch could report twice.
    panel->didSelectRowAtIndexPath(table, {1, 0});
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0], std::nullopt);
    EXPECT_EQ(calls[1], std::nullopt);
    // The switch was built on, so one click turns it off and the action receives false, which is a
    // value and thus different from the empty optional of a tap.
    control->click();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[2], std::optional<bool>(false));

    // Cell types keep the case in the two top bits and the payload in the low one.
    EXPECT_EQ(Table::CellType::selection(true).rawValue(), 0x01);
    // The switch case alone is 0x40 and its payload adds the low bit, so a switch that is on would
    // be 0x41. Load carries no payload and is the bare case value 0x80.
    EXPECT_EQ(Table::CellType::switchRow(false).rawValue(), 0x40);
    EXPECT_EQ(Table::CellType::load().rawValue(), 0x80);
}

TEST_F(VLCSettingsPanelTest, ChoiceListMovesItsCheckMarkAndStaysOpen)
{
    QList<int> chosen;
    // Three choices have the indexes 0 to 2, so a current index of 5 points at none of them.
    auto* choices = new KDVLCSettingsSwitchViewController(
        {QStringLiteral("0.5x"), QStringLiteral("1x"), QStringLiteral("2x")}, 5, [&chosen](int i) { chosen << i; });
    choices->setTitle(QStringLiteral("Size"));
    // The section heading is taken from the panel's title, so the model is rebuilt after the title
    // is set.
    choices->updateModel();
    ASSERT_EQ(choices->model().sections.size(), 1);
    EXPECT_EQ(choices->model().sections[0].title, QStringLiteral("Size"));
    // A current index outside the list marks nothing.
    for (const auto& cell : choices->model().sections[0].cells)
        EXPECT_EQ(cell.type, Table::CellType::selection(false));

    // An empty table serves as the root below the choice list. If choosing closed the list, this
    // panel would be on top at the end instead.
    auto* panel = new Table;
    ui::NavigationController* nav = showInNavigation(panel);
    nav->pushViewController(choices);
    ui::TableView* table = choices->tableView();
    table->layoutIfNeeded();
    // One tap has to do four things: call back with the row, move the current index, rebuild the
    // model and redraw the table. Each is checked separately, the last through the drawn cell,
    // because a correct model could still sit behind a stale table.
    choices->didSelectRowAtIndexPath(table, {0, 2});
    EXPECT_EQ(chosen, QList<int>{2});
    EXPECT_EQ(choices->current(), 2);
    EXPECT_EQ(choices->model().sections[0].cells[2].type, Table::CellType::selection(true));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->accessoryType(), ui::TableViewCell::AccessoryType::Checkmark);
    EXPECT_EQ(nav->topViewController(), choices);
}

namespace {
// A panel whose row count the test changes behind the table's back.
class CountingPanel : public Table {
public:
    // Changing this tells the table nothing, so the new count can only show up if the table asks
    // again.
    int rows = 1;
    int numberOfRowsInSection(ui::TableView*, int) override { return rows; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override
    {
        // A blank cell is enough because only the count is tested. The override is needed since
        // the model's section holds no cells from which these rows could be drawn.
        return new ui::TableViewCell;
    }
};
} // namespace

TEST_F(VLCSettingsPanelTest, TableReloadsWhenItComesBackIntoView)
{
    auto* panel = new CountingPanel;
    Table::Model model;
    // The model supplies the section itself, while the number of rows in it comes from the
    // override.
    model.sections.append({QStringLiteral("One"), {}});
    panel->setModel(model);
    ui::NavigationController* nav = showInNavigation(panel);
    EXPECT_EQ(panel->tableView()->numberOfItemsInSection(0), 1);

    nav->pushViewController(new KDVLCSettingsSwitchViewController({QStringLiteral("a")}, 0, [](int) {}));
    // Changed while the panel is covered by the pushed list. Popping that list is what brings the
    // panel back into view and must trigger the reload.
    panel->rows = 3;
    nav->popViewController();
    EXPECT_EQ(panel->tableView()->numberOfItemsInSection(0), 3);
}

TEST_F(VLCSettingsPanelTest, GridTileSizesAndHeaderHeightFollowWidthAndTextSize)
{
    struct Case {
        qreal width;
        qreal normal;
        qreal small;
    };
    // The second argument is above the side that results in each case. At 368, three tiles of 109
    // take 327 and leave 41 for spacing, and four of 79 take 316 and leave 52. The wider 414 gives
    // smaller tiles because more fit: four of 91 take 364.
    for (const Case& c : {Case{368, 109, 79}, Case{414, 91, 70}}) {
        EXPECT_EQ(KDVLCSettingsCollectionViewController::itemSide(c.width, 120), c.normal) << c.width;
        EXPECT_EQ(KDVLCSettingsCollectionViewController::itemSide(c.width, 90), c.small) << c.width;
    }
    // A grid that has no width yet must yield zero and not a negative side.
    EXPECT_EQ(KDVLCSettingsCollectionViewController::itemSide(0, 120), 0);
    EXPECT_EQ(KDVLCSettingsCollectionViewHeader::headerHeight(), 45);

    // A small and a normal section side by side in a grid 368 wide.
    using Grid = KDVLCSettingsCollectionViewController;
    QList<QString> tapped;
    // Builds n tiles titled by their position, with at most the first one selected. Each action
    // captures its title by value because it runs long after the loop variable is gone, and the
    // shared list by reference so the test can read it.
    auto cells = [&tapped](int n, bool selectedFirst) {
        QList<Grid::CellModel> list;
        for (int i = 0; i < n; ++i) {
            const QString title = QString::number(i);
            list.append({Grid::CellModel::Layout::vertical, {}, title, selectedFirst && i == 0,
                         [&tapped, title] { tapped << title; }});
        }
        return list;
    };
    auto* grid = new Grid;
    Grid::Model model;
    // Five small tiles are one more than a row of four holds, and the four normal tiles below are
    // one more than a row of three, so the last tile of each section has to wrap.
    model.sections.append({QStringLiteral("Speed"), Grid::SectionModel::Size::small, cells(5, true)});
    model.sections.append({QStringLiteral("Aspect Ratio"), Grid::SectionModel::Size::normal, cells(4, false)});
    grid->setModel(model);
    QWidget* view = grid->view();
    // Changing a widget's parent hides it in Qt, so show() has to come after this call.
    view->setParent(window.widget());
    view->setGeometry(0, 0, 368, 760);
    view->show();
    ui::CollectionView* collection = grid->collectionView();
    collection->layoutIfNeeded();
    // Checks that no scroll bar or frame takes width from the viewport, since every size and row
    // count below is worked out for exactly 368.
    ASSERT_EQ(collection->viewport()->width(), 368);

    // Looks the attributes up on every call, so the same helper gives the new frames after the
    // text size changes further down.
    auto frame = [&](int section, int item) { return collection->layoutAttributesForItemAtIndexPath({section, item})->frame; };
    EXPECT_EQ(frame(0, 0).size(), QSizeF(79, 79));
    EXPECT_EQ(frame(0, 3).top(), frame(0, 0).top()); // four small tiles in a row
    EXPECT_GT(frame(0, 4).top(), frame(0, 0).top());
    EXPECT_EQ(frame(1, 0).size(), QSizeF(109, 109));
    EXPECT_EQ(frame(1, 2).top(), frame(1, 0).top()); // three normal tiles in a row
    EXPECT_GT(frame(1, 3).top(), frame(1, 0).top());
    EXPECT_GE(frame(1, 1).left() - frame(1, 0).right(), 10);
    EXPECT_EQ(frame(0, 0).top(), 45); // below the header

    auto* header = static_cast<KDVLCSettingsCollectionViewHeader*>(
        collection->supplementaryViewForElementKind(QLatin1String(ui::kElementKindSectionHeader), {1, 0}));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->label()->text(), QStringLiteral("ASPECT RATIO"));
    auto* tile = static_cast<KDVLCSettingsCollectionViewCell*>(collection->cellForItemAtIndexPath({0, 0}));
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->isTileSelected());
    EXPECT_TRUE(tile->label()->font().bold());

    // Item 2 is the third tile, and its action adds its own title "2" to the list.
    grid->didSelectItemAtIndexPath(collection, {1, 2});
    EXPECT_EQ(tapped, QList<QString>{QStringLiteral("2")});

    // A larger application font is a larger text size: tiles and headers grow.
    const QFont original = QApplication::font();
    // The application font is shared by the whole process, so it is kept here and put back before
    // the test ends.
    QFont larger = original;
    larger.setPointSizeF(original.pointSizeF() * 2);
    QApplication::setFont(larger);
    // The grid is told of the new text size explicitly and then laid out, so the frames read below
    // are the new ones.
    grid->contentSizeCategoryDidChange();
    collection->layoutIfNeeded();
    // The height grows with the font but not in proportion: doubling the font takes it from 45 to
    // 70, not to 90. The table and the grid have to agree on it.
    EXPECT_EQ(KDVLCSettingsCollectionViewHeader::headerHeight(), 70);
    EXPECT_EQ(Table::headerHeight(), 70);
    EXPECT_EQ(frame(0, 0).top(), 70);
    // The expected side is computed under the larger font rather than written as a number. The two
    // checks after it bound it: larger than 109, yet less than 219.
    EXPECT_EQ(frame(1, 0).width(), KDVLCSettingsCollectionViewController::itemSide(368, 120));
    EXPECT_LT(frame(1, 0).width(), 109 * 2 + 1);
    EXPECT_GT(frame(1, 0).width(), 109);
    // Without this, later tests in the same process would measure against the doubled font and the
    // fixed heights and sides would not match.
    QApplication::setFont(original);
    // The grid was not handed to a presentation or a navigation stack, so the test frees it
    // itself.
    delete grid;
}

TEST_F(VLCSettingsPanelTest, PickerReadsBackTheWheelsRows)
{
    KDVLCSettingsPickerViewController picker({{{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 1},
                                              {{QStringLiteral("x"), QStringLiteral("y")}, 0}});
    // Called for its effect and not its result: the view is asked for before any row is read or
    // selected.
    picker.view();
    EXPECT_EQ(picker.numberOfComponents(), 2);
    EXPECT_EQ(picker.numberOfRowsInComponent(0), 3);
    // The row comes first and the component second, so (2, 0) is the third entry of the first
    // wheel. selectRow() below takes its arguments in the same order.
    EXPECT_EQ(picker.titleForRow(2, 0), QStringLiteral("c"));
    EXPECT_EQ(picker.sections()[0].selected, 1);
    EXPECT_FALSE(picker.preferredContentSize().isEmpty());
    picker.selectRow(2, 0);
    picker.selectRow(1, 1);
    // Reading the sections after the selections returns the chosen rows in place of the starting 1
    // and 0, with the elements unchanged.
    const auto sections = picker.sections();
    EXPECT_EQ(sections[0].selected, 2);
    EXPECT_EQ(sections[1].selected, 1);
    EXPECT_EQ(sections[0].elements.size(), 3);
}

TEST_F(VLCSettingsPanelTest, ContainerBuildsItsTabsInOrder)
{
    // Index 1 is the chapters tab here, as audio comes first and chapters follow directly when
    // there are any.
    std::unique_ptr<KDVLCSettingsController> with(makeContainer(true, 1));
    ASSERT_EQ(with->viewControllers().size(), 5);
    EXPECT_NE(with->chaptersSettingsController(), nullptr);
    EXPECT_EQ(with->selectedIndex(), 1);
    EXPECT_EQ(tabRoot(with.get(), 0), with->audioSettingsController());
    EXPECT_EQ(tabRoot(with.get(), 1), with->chaptersSettingsController());
    EXPECT_NE(qobject_cast<KDVLCNetworkSettingsViewController*>(tabRoot(with.get(), 4)), nullptr);
    // index() is the id given to the track, so 1 means English, where Disable would answer -1.
    EXPECT_EQ(with->audioSettingsController()->currentAudioTrack()->index(), 1);

    // Without chapters four tabs; the index is passed on unchanged.
    std::unique_ptr<KDVLCSettingsController> without(makeContainer(false, 3));
    ASSERT_EQ(without->viewControllers().size(), 4);
    EXPECT_EQ(without->chaptersSettingsController(), nullptr);
    EXPECT_EQ(without->selectedIndex(), 3);
    EXPECT_NE(qobject_cast<KDVLCNetworkSettingsViewController*>(tabRoot(without.get(), 3)), nullptr);

    without->view();
    QStringList titles;
    for (QAbstractButton* button : without->tabBarButtons())
        titles << button->text();
    // "&&" shows one "&" rather than marking a shortcut.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Audio && Subtitles"), QStringLiteral("Video"),
                                   QStringLiteral("Controls"), QStringLiteral("Network")}));
    // The starting index must show in the tab bar as well, not just in selectedIndex(). The click
    // that follows checks the other direction, from button to index.
    EXPECT_TRUE(without->tabBarButtons().at(3)->isChecked());
    without->tabBarButtons().at(1)->click();
    EXPECT_EQ(without->selectedIndex(), 1);
    EXPECT_EQ(without->preferredContentSize(), QSizeF(370, 550));
}

TEST_F(VLCSettingsPanelTest, RestartIsNeededOnlyWhenEncodingOrCachingEndDifferent)
{
    std::unique_ptr<KDVLCSettingsController> controller(makeContainer(false));
    const auto encodings = KNVideoPlayerSettings::subtitlesEncodings();
    ASSERT_GT(encodings.size(), 1);
    // The container keeps the values that were set when it was built, and restartNeeded() compares
    // the present settings with them. Both start out equal, so no restart is needed yet.
    EXPECT_EQ(controller->cachedEncoding().value, KNVideoPlayerSettings::subtitlesEncoding().value);
    EXPECT_EQ(controller->cachedNetworkCaching(), KNVideoPlayerSettings::NetworkCaching::normal);
    EXPECT_FALSE(controller->restartNeeded());

    KNVideoPlayerSettings::setNetworkCaching(KNVideoPlayerSettings::NetworkCaching::high);
    EXPECT_TRUE(controller->restartNeeded());
    // Going back to the starting value clears the need for a restart. A flag set on every change
    // would stay true here.
    KNVideoPlayerSettings::setNetworkCaching(KNVideoPlayerSettings::NetworkCaching::normal);
    EXPECT_FALSE(controller->restartNeeded());

    const auto original = KNVideoPlayerSettings::subtitlesEncoding();
    // Takes the second encoding unless that is already the current one, in which case it takes the
    // third. Setting the same value again would be no change and prove nothing.
    KNVideoPlayerSettings::setSubtitlesEncoding(encodings.at(1).value == original.value ? encodings.at(2) : encodings.at(1));
    EXPECT_TRUE(controller->restartNeeded());
    KNVideoPlayerSettings::setSubtitlesEncoding(original);
    EXPECT_FALSE(controller->restartNeeded());
}

TEST_F(VLCSettingsPanelTest, DismissalReportsOnceWithTheTabShowing)
{
    QWidget* button = new QWidget(root->view());
    button->setGeometry(900, 700, 40, 40);

    // Done in the network tab after a change of encoding.
    KDVLCSettingsController* controller = makeContainer(true, 0);
    // The button is the anchor of the popover. Nothing in this test deletes the controller after
    // it has been presented.
    controller->present(root, button);
    ASSERT_EQ(root->presentedViewController(), controller);
    EXPECT_EQ(controller->popoverPresentationController()->sourceView(), button);
    // The source rectangle is in the button's own coordinates, so it starts at 0, 0 although the
    // button sits at 900, 700 in its parent.
    EXPECT_EQ(controller->popoverPresentationController()->sourceRect(), QRectF(0, 0, 40, 40));
    // Beside its button, inside the window.
    const QRect frame = controller->view()->geometry();
    EXPECT_EQ(frame.size(), QSize(370, 550));
    EXPECT_TRUE(window.widget()->rect().contains(frame));

    const auto encodings = KNVideoPlayerSettings::subtitlesEncodings();
    // Changed after the container was built, so it differs from the encoding kept there and the
    // report must ask for a restart.
    KNVideoPlayerSettings::setSubtitlesEncoding(encodings.at(3));
    // Moves from the starting tab 0 to Network. The report must carry 4, the tab showing at the
    // time of closing, and not the index passed to the constructor.
    controller->tabBarButtons().at(4)->click();
    auto* network = qobject_cast<KDVLCNetworkSettingsViewController*>(tabRoot(controller, 4));
    ASSERT_NE(network, nullptr);
    ASSERT_NE(network->chrome()->leftButton(), nullptr);
    EXPECT_EQ(network->chrome()->leftButton()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(network->chrome()->leftButton()->isVisible());
    // Done closes the panel and delivers the report within the click, so the result can be checked
    // on the next line without waiting for events.
    network->chrome()->leftButton()->click();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_EQ(delegate.reports.size(), 1);
    EXPECT_TRUE(delegate.reports[0].restartNeeded);
    EXPECT_EQ(delegate.reports[0].selectedIndex, 4);
    EXPECT_EQ(delegate.reports[0].controller, controller);
}

TEST_F(VLCSettingsPanelTest, CoveringDoesNotReportButATapOutsideDoes)
{
    KDVLCSettingsController* controller = makeContainer(false, 2);
    controller->present(root, root->view());
    ASSERT_EQ(root->presentedViewController(), controller);

    // Another screen over the panel, then closed again: no report.
    auto* cover = new ui::ViewController;
    cover->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FullScreen);
    ASSERT_TRUE(controller->presentViewController(cover));
    // The controller has a screen over it, so this dismisses the cover and leaves the panel itself
    // presented, as the check of the root below confirms.
    controller->dismissViewControllerAnimated(false);
    EXPECT_TRUE(delegate.reports.isEmpty());
    ASSERT_EQ(root->presentedViewController(), controller);

    // A click outside the popover closes it like Done.
    const QRect frame = controller->view()->geometry();
    QPoint outside(5, 5);
    ASSERT_FALSE(frame.contains(outside));
    // The overlay is the parent of the panel's view, so the frame and the click position share one
    // coordinate system and can be compared directly.
    QWidget* overlay = controller->view()->parentWidget();
    QTest::mouseClick(overlay, Qt::LeftButton, {}, outside);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_EQ(delegate.reports.size(), 1);
    // No setting was touched while the panel was open, so closing it reports the tab but no
    // restart.
    EXPECT_FALSE(delegate.reports[0].restartNeeded);
    EXPECT_EQ(delegate.reports[0].selectedIndex, 2);
}

TEST_F(VLCSettingsPanelTest, GoneDelegateHearsNothing)
{
    // Replaces the fixture's delegate, whose list must also stay empty: the report may not fall
    // back to an earlier delegate.
    auto* gone = new RecordingDelegate;
    KDVLCSettingsController* controller = makeContainer(false);
    controller->setSettingsDelegate(gone);
    controller->present(root, root->view());
    // Deleted while the panel is still open. The controller must then answer null, because the
    // dismissal below would otherwise call into a destroyed object.
    delete gone;
    EXPECT_EQ(controller->settingsDelegate(), nullptr);
    root->dismissViewControllerAnimated(false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(delegate.reports.isEmpty());
}

TEST_F(VLCSettingsPanelTest, PhoneIdiomShowsThePanelAsASheet)
{
    // The idiom and the window size are set before presenting, so that the panel is placed for a
    // phone from the start.
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
    window.widget()->resize(390, 844);
    KDVLCSettingsController* controller = makeContainer(false);
    controller->present(root, root->view());
    ASSERT_EQ(root->presentedViewController(), controller);
    const QRect frame = controller->view()->geometry();
    EXPECT_TRUE(window.widget()->rect().contains(frame));
    // Centred across the window, where a popover would be placed beside its source.
    EXPECT_EQ(frame.center().x(), window.widget()->rect().center().x());
    controller->tabBarButtons().at(0)->click();
    // Calls the audio panel's done handler directly. It has to end in the same single report as
    // the Done button and the click outside.
    controller->audioSettingsController()->onDone();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(delegate.reports.size(), 1);
}

TEST_F(VLCSettingsPanelTest, NetworkCachingChoiceIsStoredAtOnce)
{
    auto* network = new KDVLCNetworkSettingsViewController;
    // The network panel runs here without the container, inside a plain navigation controller that
    // receives the choice list it pushes.
    ui::NavigationController* nav = showInNavigation(network);
    EXPECT_EQ(network->title(), QStringLiteral("Network"));
    EXPECT_EQ(network->chrome()->tabTitle(), QStringLiteral("Network"));
    EXPECT_EQ(network->chrome()->tabSymbol(), QStringLiteral("network"));
    ASSERT_EQ(network->model().sections.size(), 1);
    const auto& section = network->model().sections[0];
    EXPECT_EQ(section.title, QStringLiteral("Network"));
    ASSERT_EQ(section.cells.size(), 1);
    EXPECT_EQ(section.cells[0].type, Table::CellType::load());
    EXPECT_EQ(section.cells[0].title, QStringLiteral("Network Caching"));
    EXPECT_EQ(section.cells[0].details, QStringLiteral("Normal"));
    EXPECT_FALSE(section.cells[0].icon.isNull());

    // Selecting the load row runs its action, which pushes the choice list on top of this panel.
    network->didSelectRowAtIndexPath(network->tableView(), {0, 0});
    auto* choices = qobject_cast<KDVLCSettingsSwitchViewController*>(nav->topViewController());
    ASSERT_NE(choices, nullptr);
    EXPECT_EQ(choices->title(), QStringLiteral("Network Caching"));
    EXPECT_EQ(choices->elements().size(), 5);
    // Position 2 of the five choices matches the Normal shown in the row, and position 3, selected
    // next, is high.
    EXPECT_EQ(choices->current(), 2);

    choices->select(3);
    EXPECT_EQ(KNVideoPlayerSettings::networkCaching(), KNVideoPlayerSettings::NetworkCaching::high);
    // A second defaults object opened on the same file sees what was written to disk, not the
    // values held in memory by the shared one. The choice must therefore be saved without any
    // further call.
    foundation::UserDefaults onDisk(foundation::UserDefaults::standardUserDefaults().filePath());
    EXPECT_EQ(onDisk.dictionaryRepresentation().value(QLatin1String(KNVideoPlayerSettings::kNetworkCachingKey)).toInt(),
              KNVideoPlayerSettings::valueAndName(KNVideoPlayerSettings::NetworkCaching::high).first);
    // The row behind the list is already up to date before the list is popped. The model is
    // fetched again here because the section reference taken earlier belongs to the model as it
    // was before the choice.
    EXPECT_EQ(network->model().sections[0].cells[0].details,
              KNVideoPlayerSettings::valueAndName(KNVideoPlayerSettings::NetworkCaching::high).second);
    EXPECT_EQ(nav->topViewController(), choices); // the list stays open
    nav->popViewController();
    EXPECT_EQ(nav->topViewController(), network);
}
