/*
 * Drives a KDPlainCollectionViewHolder inside a real window and checks what it lists, draws and
 * sends on. A loader that does nothing by itself hands over rows and results when told, so a test
 * can look at the list between two batches. Rows then pass from the loader to the holder's
 * displayed array and from there to cells; taps and presses go the other way, to recording
 * commands, a playback target and a column stack. The renderer list and the settings are shared
 * across the process, so the fixture resets them around a test. Loader, sorting flag and view mode
 * have to be set before the list is opened.
 */
#include "cast/lists/ListScreenTestSupport.h"
#include "browser/CellsTestSupport.h"

#include "browser/KDAlphabetLine.h"
#include "browser/KDCollectionView.h"
#include "browser/KDDefaultCell.h"
#include "browser/KDEmptyView.h"
#include "browser/KDInfoLabel.h"
#include "browser/KNIconLabel.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDSearchView.h"
#include "browser/KDViewClasses.h"
#include "cast/KDRenderer.h"
#include "cast/KDRenderersList.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/LocalizedCompare.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "settings/KDDLNASettings.h"
#include "settings/KDGeneralSettings.h"
#include "support/TestHome.h"

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace cellstest;

namespace {

using namespace listtest;

// Media type of the rows that the play list tests expect in the played array. Rows made without a
// type carry no media record at all.
constexpr qint32 kMusic = 100;
// A folder made below differs from a plain row without media in nothing but this icon, so the icon
// is what the folders-first order in these tests hangs on. Changing either path can turn folders
// into ordinary rows.
const QString kFolderIcon = QStringLiteral("%icons%/folder.png");
const QString kFileIcon = QStringLiteral("%icons%/file.png");

// A row; mediaType < 0 gives a row without a media record.
KDListViewElementPtr row(const QString& name, KDCommandPtr cmd = nullptr, qint32 mediaType = -1,
                         const QString& icon = kFileIcon, QList<KDCommandPtr> extra = {})
{
    // Stays null for a negative type, which is the default. Type 0 still creates a record, and the
    // record's filename repeats the row's name.
    KDMediaInfoPtr media;
    if (mediaType >= 0) {
        media = std::make_shared<KDMediaInfo>();
        media->setType(mediaType);
        media->setFilename(name);
    }
    return KDListViewElement::elementWithName(name, icon, true, nullptr, media, QStringLiteral("KDDefaultCell"),
                                              std::move(cmd), std::move(extra));
}

// Builds on row() with no media record and the folder icon; the command, if there is one, moves
// through to the element.
KDListViewElementPtr folder(const QString& name, KDCommandPtr cmd = nullptr)
{
    return row(name, std::move(cmd), -1, kFolderIcon);
}

// Delivers batches and results when the test tells it to.
class BatchLoader : public KDPlainLoader {
public:
    using KDPlainLoader::addItems;
    using KDPlainLoader::reinitWithLoader;
    using KDPlainLoader::updateResult;

    // Counts the call and delivers nothing, so the list stays in its loading state until a test
    // sends rows or a result. The count also shows whether a loader that takes over a list was
    // started, and that it was started once.
    void start() override { ++starts; }
    // Stands for the retry after a failure. It reports no new state, so a test that wants the list
    // to load again has to call updateResult itself.
    void errorAction() override { ++retries; }

    int starts = 0;
    int retries = 0;
};
using BatchLoaderPtr = std::shared_ptr<BatchLoader>;

// Turns displayed elements into names that can be compared in one go. An element without a row
// value becomes text such as "<type 2>", so an unexpected status element shows up in the failure
// message instead of dereferencing null.
QStringList names(const QList<KDPlainCollectionViewElementPtr>& elements)
{
    QStringList out;
    for (const KDPlainCollectionViewElementPtr& e : elements)
        out.append(e->value() ? e->value()->name() : QStringLiteral("<type %1>").arg(e->type()));
    return out;
}

// Fixture that puts one list into a shown 1024x768 window. The constructor prepares the shared
// state but opens no list, which leaves a test free to change the loader or the settings first and
// then call open().
class PlainListTest : public ::testing::Test {
protected:
    PlainListTest()
    {
        // Scroll offsets, frames and hidden states are read straight after the calls that change
        // them, so no animation may still be under way.
        ui::Animation::setAnimationsEnabled(false);
        // The resets come before the view mode and the renderer are set; done afterwards they
        // would throw those two choices away.
        KDRenderersList::resetShared();
        KDGeneralSettings::resetShared();
        KDDLNASettings::resetShared();
        // Mode 3 is the list view, as the error row cases below show. Fixing it keeps the layout
        // from being chosen by the size of the list, which is what mode 0 does.
        KDGeneralSettings::shared().setViewMode(3);
        KDRenderersList::shared().setCurrentRenderer(target);
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        window.widget()->show();
    }
    ~PlainListTest() override
    {
        // The list goes first, while the key window, the renderer list and the settings it was
        // opened with are still in place. Left to the member destructors, it would outlive all of
        // these resets.
        holder.reset();
        ui::Application::setKeyWindow(nullptr);
        KDRenderersList::resetShared();
        KDGeneralSettings::resetShared();
        KDDLNASettings::resetShared();
        // The switch is global, so it is turned back on for whatever runs next in the same
        // process.
        ui::Animation::setAnimationsEnabled(true);
    }

    // Opens the list on the current loader and settings. A second call builds the new holder
    // before the assignment destroys the old one, so tests that open several lists in a loop reset
    // the holder at the end of a round. The returned pointer is still owned by the fixture.
    KDPlainCollectionViewHolder* open(QList<KDSearchViewCommandPtr> extra = {}, int width = 600, int height = 700)
    {
        holder = std::make_unique<KDPlainCollectionViewHolder>(QRectF(0, 0, width, height), loader, extra,
                                                               root->view());
        holder->setHierarchyDelegate(&stack);
        holder->show();
        // Lays out at once, so that cells exist before the first tap or check.
        view()->layoutIfNeeded();
        return holder.get();
    }
    KDCollectionView* view() const { return holder->collectionView(); }
    QStringList shown() const { return names(holder->displayArray()); }
    // The view lists what the holder displays, and every row cell on screen
    // shows the row at its place.
    void expectCellsShowDisplayedRows() const
    {
        view()->layoutIfNeeded();
        const QStringList rows = shown();
        // A mismatch leaves this helper but not the calling test. It also guards the rows.at()
        // lookup below, which needs the view and the holder to agree on the number of rows.
        ASSERT_EQ(view()->numberOfItemsInSection(0), rows.size());
        int checked = 0;
        for (const ui::IndexPath& ip : view()->indexPathsForVisibleItems()) {
            // Section 1 holds the waiting or error row, which has no place in the displayed array.
            // Cells of another class give null here and are skipped as well.
            auto* rowCell = qobject_cast<KDDefaultCell*>(view()->cellForItemAtIndexPath(ip));
            if (ip.section != 0 || !rowCell)
                continue;
            EXPECT_EQ(rowCell->label()->text(), rows.at(ip.item)) << ip.item;
            ++checked;
        }
        // Without this a list that shows no row cell at all would pass, since the loop would have
        // compared nothing.
        EXPECT_GT(checked, 0);
    }
    ui::CollectionViewCell* cell(int section, int item) const
    {
        // Batches may have moved or added rows since the last layout, so pending layout is done
        // before the cell is looked up.
        view()->layoutIfNeeded();
        return view()->cellForItemAtIndexPath(ui::IndexPath{section, item});
    }
    void tap(int section, int item)
    {
        QWidget* c = cell(section, item);
        // When there is no cell at that place, the helper returns without a click and the test
        // goes on with a recorded failure.
        ASSERT_NE(c, nullptr) << section << "/" << item;
        QTest::mouseClick(c, Qt::LeftButton, {}, c->rect().center());
    }
    // A press held for `heldMs` (or until the recogniser begins when 0), then released.
    void press(int section, int item, int heldMs = 0)
    {
        QWidget* c = cell(section, item);
        ASSERT_NE(c, nullptr);
        ui::GestureRecognizer* recognizer = holder->longPressRecognizer();
        QTest::mousePress(c, Qt::LeftButton, {}, c->rect().center());
        // With 0 the release waits for the recogniser to begin, so the press surely counts as
        // long. With a given time the release comes whether or not the recogniser has begun, which
        // is what a test of a too short press needs.
        if (heldMs == 0)
            ASSERT_TRUE(waitUntil([&] { return recognizer->state() == ui::GestureRecognizer::State::Began; }));
        else
            QTest::qWait(heldMs);
        QTest::mouseRelease(c, Qt::LeftButton, {}, c->rect().center());
    }
    // Null when nothing is presented, and also when the presented controller is of another class.
    KNAlertController* sheet() const { return qobject_cast<KNAlertController*>(root->presentedViewController()); }
    void typeFilter(const QString& text)
    {
        QLineEdit* field = holder->searchView()->searchBar()->textField();
        QWidget* top = field->window();
        top->activateWindow();
        // Qt gives keyboard focus only inside an active window, so activation is waited for before
        // the field is clicked and focused. If it does not come in time nothing is typed, and the
        // test's later checks run on an unfiltered list.
        ASSERT_TRUE(QTest::qWaitForWindowActive(top));
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    testsupport::TestHome m_home;
    TestResources m_resources;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
    std::shared_ptr<ScriptedRenderer> target = std::make_shared<ScriptedRenderer>(QStringLiteral("uuid:plain-tv"));
    BatchLoaderPtr loader = std::make_shared<BatchLoader>();
    // Declared before the holder, which gets a plain pointer to it: members are destroyed in
    // reverse order, so the stack outlives the list that calls it.
    RecordingStack stack;
    std::unique_ptr<KDPlainCollectionViewHolder> holder;
};

} // namespace

// ------------------------------------------------------------------ rows arriving

TEST_F(PlainListTest, BatchesInsertSortedFoldersFirstUnderOneIndex)
{
    open();
    EXPECT_EQ(loader->starts, 1);
    ASSERT_NE(holder->alphabetLine(), nullptr);
    // Section 0 holds the rows and section 1 at most one status row: waiting while the loader
    // runs, an error after a failure, nothing once it is done.
    EXPECT_EQ(view()->numberOfItemsInSection(1), 1) << "the waiting row while loading";

    loader->addItems({row(QStringLiteral("b"))});
    // Blanks and case are left out of the comparison but kept in the name. "  A\n" sorts as "a"
    // and so comes before "b", while the displayed name is still the raw text.
    loader->addItems({row(QStringLiteral("  A\n"))});
    // Numbers inside names are compared by value, so "file9" comes before "file10" although '1' is
    // less than '9' as a character.
    loader->addItems({row(QStringLiteral("c")), row(QStringLiteral("file10")), row(QStringLiteral("file9"))});
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("  A\n"), QStringLiteral("b"), QStringLiteral("c"),
                                    QStringLiteral("file9"), QStringLiteral("file10")}));
    EXPECT_FALSE(holder->alphabetLine()->doubleLine());

    // By name "z" would come last; as a folder it goes above all five rows already shown, which
    // makes six.
    loader->addItems({folder(QStringLiteral("z"))});
    EXPECT_EQ(shown().first(), QStringLiteral("z"));
    EXPECT_FALSE(holder->alphabetLine()->doubleLine()) << "one index, also once folders join the other rows";
    EXPECT_EQ(view()->numberOfItemsInSection(0), 6);
    expectCellsShowDisplayedRows();

    loader->updateResult(KDLoaderResultDone);
    EXPECT_EQ(view()->numberOfItemsInSection(1), 0) << "no extra row once done";
    // A late batch is still added, in order.
    loader->addItems({row(QStringLiteral("aa"))});
    // The folder "z" is at 0 and "  A\n" at 1, so "aa" lands at 2 and pushes "b" to 3. A finished
    // result does not close the list to new rows.
    EXPECT_EQ(shown().at(2), QStringLiteral("aa"));
    EXPECT_TRUE(holder->alphabetLine()->isVisible());
    expectCellsShowDisplayedRows();
}

TEST_F(PlainListTest, ABatchMergesIntoShownRowsAsIfEachRowArrivedAlone)
{
    open();
    // Rows that collate the same keep the later arrival first.
    loader->addItems({row(QStringLiteral("same")), folder(QStringLiteral("dir 20")), row(QStringLiteral("file 7"))});
    QList<KDListViewElementPtr> batch;
    QStringList names;
    for (int i = 1; i <= 60; ++i) {
        // 61 is prime, so the numbers for i from 1 to 60 are all different and come out of order:
        // 37, 13, 50 and so on. Every third row is a folder, giving 20 folders and 40 files, and
        // none repeats "dir 20" or "file 7" from the first batch.
        const QString name = QStringLiteral("%1 %2").arg(i % 3 ? QStringLiteral("file") : QStringLiteral("dir")).arg((i * 37) % 61);
        batch.append(i % 3 ? row(name) : folder(name));
    }
    batch.append(row(QStringLiteral("SAME")));
    batch.append(row(QStringLiteral(" Same")));
    loader->addItems(batch);

    const QStringList rows = shown();
    // Three rows from the first batch, sixty from the loop and the two spellings of "same".
    ASSERT_EQ(rows.size(), 65);
    // All three names normalize to "same" and arrived as "same", "SAME", " Same", so they are
    // shown in reverse. The order has to hold both against a row already shown and between two
    // rows of one batch.
    EXPECT_EQ(rows.mid(rows.indexOf(QStringLiteral(" Same")), 3),
              (QStringList{QStringLiteral(" Same"), QStringLiteral("SAME"), QStringLiteral("same")}));
    const auto isFolder = [](const QString& name) { return name.startsWith(QStringLiteral("dir")); };
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QString& a = rows.at(i - 1);
        const QString& b = rows.at(i);
        // Where the kind changes, the upper row must be the folder. Names are not compared across
        // that border, because "dir" rows and "file" rows are ordered separately.
        if (isFolder(a) != isFolder(b)) {
            EXPECT_TRUE(isFolder(a)) << "folders first: " << b.toStdString() << " after " << a.toStdString();
            continue;
        }
        // Compares the names in the trimmed lower-case form the list sorts by. Equal neighbours
        // are allowed, as the three "same" rows are.
        EXPECT_LE(localizedStandardCompare(a.trimmed().toLower(), b.trimmed().toLower()), 0)
            << a.toStdString() << " before " << b.toStdString();
    }
    EXPECT_FALSE(holder->alphabetLine()->doubleLine());
    expectCellsShowDisplayedRows();
}

// Listings mostly send their rows in order already; such a batch is placed
// as it came, and one with rows that collate the same still puts the later
// arrival first.
TEST_F(PlainListTest, ABatchThatComesInOrderKeepsItAndEqualRowsStillPutTheLaterFirst)
{
    open();
    loader->addItems({folder(QStringLiteral("dir 1")), folder(QStringLiteral("dir 2")), row(QStringLiteral("file 1")),
                      row(QStringLiteral("file 2")), row(QStringLiteral("file 10"))});
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("dir 1"), QStringLiteral("dir 2"), QStringLiteral("file 1"),
                                    QStringLiteral("file 2"), QStringLiteral("file 10")}));
    // "m" and "M" collate the same, so this batch counts as in order, yet "M" has to be put before
    // "m". Taking the batch over unchanged would fail here.
    loader->addItems({row(QStringLiteral("m")), row(QStringLiteral("M")), row(QStringLiteral("z"))});
    EXPECT_EQ(shown().mid(5), (QStringList{QStringLiteral("M"), QStringLiteral("m"), QStringLiteral("z")}));
    expectCellsShowDisplayedRows();
}

// Rows may bring the collation key their listing made for their name; the
// list reuses it only where it orders exactly as a key of the normalized name.
TEST_F(PlainListTest, RowsCarryingTheirListingKeysSortAsRowsWithout)
{
    // The names mix upper and lower case, accents, sharp s, dotted and dotless i, padding,
    // punctuation and numbers. These are the places where a key of the original name might order
    // differently from a key of the normalized one.
    const QStringList names = {
        QStringLiteral("Episode 10.mkv"), QStringLiteral("episode 9.mkv"), QStringLiteral("EPISODE 11.mkv"),
        QStringLiteral("Émile 2"), QStringLiteral("ÉMILE 10"), QStringLiteral("émile 3"), QStringLiteral("STRASSE"),
        QStringLiteral("Straße 2"), QStringLiteral("İstanbul"), QStringLiteral("ıstanbul 2"), QStringLiteral(" Padded"),
        QStringLiteral("padded 2 "), QStringLiteral("Ǆemal"), QStringLiteral("ΣΟΦΙΑ"), QStringLiteral("a_b"),
        QStringLiteral("A-B 2"), QStringLiteral("x"),
    };
    const auto normalized = [](const QString& name) { return KDPlainCollectionViewHolder::normalizeName(name); };
    // The sorted name: trimmed, lower case, never null.
    const std::pair<QString, QString> sortNames[] = {
        {QStringLiteral("Episode 10.MKV"), QStringLiteral("episode 10.mkv")},
        {QStringLiteral("already lower"), QStringLiteral("already lower")},
        {QStringLiteral(" \t Padded\n"), QStringLiteral("padded")},
        {QStringLiteral("ÉMILE Zola"), QStringLiteral("émile zola")},
        {QStringLiteral("\u00a0Nbsp"), QStringLiteral("nbsp")},
        {QStringLiteral("   "), QStringLiteral("")},
        {QString(), QStringLiteral("")},
    };
    for (const auto& [name, expected] : sortNames) {
        EXPECT_EQ(normalized(name), expected) << name.toStdString();
        // Checked apart from the comparison above, because a null QString compares equal to an
        // empty one and would slip through.
        EXPECT_FALSE(normalized(name).isNull());
    }
    // A key handed on to the lower-cased text compares like one made for it.
    for (const QString& a : names) {
        // The key is built from the original spelling and then given the lower-case text. For each
        // pair of names, a name with itself included, it has to give the same result as a key
        // built from the lower-case text directly.
        const LocalizedSortKey handedOn = LocalizedSortKey(a).withLowerCaseText(a.toLower());
        EXPECT_EQ(handedOn.text(), a.toLower());
        for (const QString& b : names) {
            const LocalizedSortKey other(b.toLower());
            EXPECT_EQ(handedOn.compare(other), LocalizedSortKey(a.toLower()).compare(other))
                << a.toStdString() << " against " << b.toStdString();
        }
    }

    open();
    QList<KDListViewElementPtr> batch;
    for (const QString& name : names) {
        KDListViewElementPtr element = row(name);
        // The key is made from the name as listed, not from its normalized form. For " Padded" the
        // two differ by the leading blank, so the list cannot simply trust whatever key a row
        // brings.
        element->setNameSortKey(std::make_shared<const LocalizedSortKey>(name));
        batch.append(element);
    }
    // A key made for another text is not taken for the row's own.
    KDListViewElementPtr stale = row(QStringLiteral("b stale"));
    // Taken at face value this key would sort the row by "zz" rather than among the names with b,
    // and the order checked below would break.
    stale->setNameSortKey(std::make_shared<const LocalizedSortKey>(QStringLiteral("zz")));
    batch.append(stale);
    loader->addItems(batch);

    QStringList expected = names;
    expected.append(QStringLiteral("b stale"));
    // The expected order is worked out from normalized names alone, without any carried key. It
    // needs names that do not tie, since std::sort leaves equal elements in no fixed order while
    // the list puts the later arrival first.
    std::sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) {
        return localizedStandardCompare(normalized(a), normalized(b)) < 0;
    });
    EXPECT_EQ(shown(), expected);
}

// A row cell that counts how often each row is set into a cell.
QHash<QString, int>& setItemCounts()
{
    // Lives as long as the process, so a test that reads the counts clears them first. They are
    // kept by name, and rows under test therefore need different names.
    static QHash<QString, int> counts;
    return counts;
}

// Counts before passing the row on to the base class, so that the cell still shows it. Calls with
// a null row are passed on uncounted.
class CountingCell : public KDDefaultCell {
public:
    void setItem(const std::shared_ptr<KDListViewElement>& item, bool supported) override
    {
        if (item)
            ++setItemCounts()[item->name()];
        KDDefaultCell::setItem(item, supported);
    }
};

TEST_F(PlainListTest, LaterBatchesLeaveShownRowsAsTheyAreAndATargetChangeRefreshesThem)
{
    // Elements name their cell class as a string. Registering the class under this name is what
    // makes the rows of counted() appear in counting cells.
    KDViewClasses::registerCellClass(QStringLiteral("CountingCell"), [] { return new CountingCell; });
    setItemCounts().clear();
    auto counted = [](const QString& name) {
        return KDListViewElement::elementWithName(name, kFileIcon, true, nullptr, nullptr,
                                                  QStringLiteral("CountingCell"), nullptr, {});
    };
    open();
    loader->addItems({counted(QStringLiteral("m1")), counted(QStringLiteral("m2")), counted(QStringLiteral("m3"))});
    view()->layoutIfNeeded();
    // The starting point for the checks below: one layout sets a new row into its cell once. A
    // higher count later means the row was set again.
    ASSERT_EQ(setItemCounts().value(QStringLiteral("m1")), 1);

    // Rows before, between and after the shown ones: the shown rows move but
    // keep their cells and text; only the new rows are set into cells.
    loader->addItems({counted(QStringLiteral("a")), counted(QStringLiteral("m2a")), counted(QStringLiteral("z"))});
    loader->addItems({counted(QStringLiteral("b"))});
    loader->updateResult(KDLoaderResultDone);
    view()->layoutIfNeeded();
    EXPECT_EQ(shown(), (QStringList{"a", "b", "m1", "m2", "m2a", "m3", "z"}));
    // The shown rows move, "m1" from place 0 to 2 for example, yet each count stays 1. Reloading
    // the view on each batch would raise the counts of the rows that were already there.
    for (const char* name : {"a", "b", "m1", "m2", "m2a", "m3", "z"})
        EXPECT_EQ(setItemCounts().value(QString::fromLatin1(name)), 1) << name;
    auto* shownCell = qobject_cast<KDDefaultCell*>(cell(0, 2));
    ASSERT_NE(shownCell, nullptr);
    EXPECT_EQ(shownCell->label()->text(), QStringLiteral("m1"));

    // A new playback target may refuse rows: every shown row is set again.
    target->refused.insert(holder->displayArray().at(2)->value().get());
    foundation::NotificationCenter::defaultCenter().postNotification(
        KDRenderersList::rendererSettingsInfoUpdatedNotification());
    view()->layoutIfNeeded();
    EXPECT_EQ(setItemCounts().value(QStringLiteral("m1")), 2);
    EXPECT_EQ(setItemCounts().value(QStringLiteral("z")), 2);
    EXPECT_TRUE(qobject_cast<KDDefaultCell*>(cell(0, 2))->label()->isUnsupported());
}

// One way of turning sorting off. The list sorts when both the setting and the loader permit it,
// so the cases switch off one side at a time; the name becomes part of the test's name and may
// hold only letters, digits and underscores.
struct UnsortedCase {
    const char* name;
    int sortingFlag;
    bool allowSorting;
};

class PlainListUnsorted : public PlainListTest, public ::testing::WithParamInterface<UnsortedCase> {};

TEST_P(PlainListUnsorted, KeepsArrivalOrderWithoutAnIndex)
{
    // Both switches are set before opening, because whether the list has an alphabet index is
    // already settled when open() returns.
    KDDLNASettings::shared().setCurrentSortingFlag(GetParam().sortingFlag);
    loader->setAllowSorting(GetParam().allowSorting);
    open();
    EXPECT_EQ(holder->alphabetLine(), nullptr);
    // The folder stays behind "b": without sorting, folders are not moved to the top either.
    loader->addItems({row(QStringLiteral("b")), folder(QStringLiteral("z"))});
    loader->addItems({row(QStringLiteral("A"))});
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("b"), QStringLiteral("z"), QStringLiteral("A")}));
    expectCellsShowDisplayedRows();

    // The filter appends new matches in arrival order too.
    typeFilter(QStringLiteral("B"));
    loader->addItems({row(QStringLiteral("abc")), row(QStringLiteral("x"))});
    // Of the first rows only "b" contains the typed letter. "abc" contains it too and is appended
    // after "b", where sorting would have put it first, and "x" is left out.
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("b"), QStringLiteral("abc")}));
    expectCellsShowDisplayedRows();
}

INSTANTIATE_TEST_SUITE_P(Flags, PlainListUnsorted,
                         ::testing::Values(UnsortedCase{"NoSortingFlag", KDDLNASortingFlagNoSorting, true},
                                           UnsortedCase{"NameFlag", KDDLNASortingFlagName, true},
                                           UnsortedCase{"LoaderDisallows", KDDLNASortingFlagAuto, false}),
                         [](const ::testing::TestParamInfo<UnsortedCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ search and alphabet index

TEST_F(PlainListTest, FilterKeepsMatchesInAnyCaseHidesTheIndexAndCancelBringsAllBack)
{
    open();
    loader->addItems({row(QStringLiteral("Holiday")), row(QStringLiteral("the HOLe")), row(QStringLiteral("other")),
                      row(QStringLiteral("whole")), folder(QStringLiteral("Photos"))});
    // The filter looks for the text anywhere in the name and ignores case: "the HOLe" and "whole"
    // match in the middle, "other" and "Photos" do not match.
    typeFilter(QStringLiteral("HOL"));
    EXPECT_EQ(holder->searchText(), QStringLiteral("HOL"));
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Holiday"), QStringLiteral("the HOLe"), QStringLiteral("whole")}));
    EXPECT_FALSE(holder->alphabetLine()->isVisible());
    EXPECT_TRUE(holder->searchView()->searchBar()->showsCancelButton());

    // A sorted batch while filtering lands at its place among the matches.
    loader->addItems({row(QStringLiteral("hold")), row(QStringLiteral("nothing"))});
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("hold"), QStringLiteral("Holiday"), QStringLiteral("the HOLe"),
                                    QStringLiteral("whole")}));
    expectCellsShowDisplayedRows();

    holder->searchBarCancelButtonClicked(holder->searchView()->searchBar());
    EXPECT_TRUE(holder->searchText().isEmpty());
    EXPECT_TRUE(holder->searchView()->searchBar()->text().isEmpty());
    EXPECT_FALSE(holder->searchView()->searchBar()->showsCancelButton());
    // Five rows came first and two while filtering. "nothing" was not displayed when it arrived,
    // but it was kept and appears once the filter is gone.
    EXPECT_EQ(shown().size(), 7);
    EXPECT_TRUE(holder->alphabetLine()->isVisible());
}

TEST_F(PlainListTest, AlphabetIndexScrollsToTheLetterInItsGroup)
{
    // A low view, so that the 99 rows below are much longer than it and the chosen rows can really
    // be scrolled to the top.
    open({}, 600, 400);
    QList<KDListViewElementPtr> rows;
    for (int i = 0; i < 30; ++i)
        rows.append(folder(QStringLiteral("dir %1").arg(i, 2, 10, QChar('0'))));
    // Ends at 'w' so that no row starts with 'x', the letter used further down for a press without
    // a match.
    for (char c = 'a'; c <= 'w'; ++c) {
        for (int i = 0; i < 3; ++i)
            rows.append(row(QStringLiteral("%1 song %2").arg(QChar(c)).arg(i)));
    }
    loader->addItems(rows);
    loader->updateResult(KDLoaderResultDone);
    view()->layoutIfNeeded();
    const auto topOf = [&](int item) {
        return view()->layoutAttributesForItemAtIndexPath(ui::IndexPath{0, item})->frame.top();
    };

    // 'm' among the other rows: the first "m ..." row comes to the top.
    holder->alphabetLineCharIconPressed(u'm', 1);
    const int firstM = int(shown().indexOf(QStringLiteral("m song 0")));
    ASSERT_GT(firstM, 30);
    EXPECT_NEAR(view()->contentOffset().y(), topOf(firstM), 1.0);

    // The other rows' "#" goes to the first non-folder row.
    holder->alphabetLineNumberIconPressedForGroup(1);
    EXPECT_NEAR(view()->contentOffset().y(), topOf(30), 1.0);

    // A letter after every folder that no row starts with shows the last
    // folder at the bottom.
    holder->alphabetLineCharIconPressed(u'x', 0);
    const QRectF last = view()->layoutAttributesForItemAtIndexPath(ui::IndexPath{0, 29})->frame;
    // The bottom edge of the view, offset plus height, has to meet the bottom of folder 29. The
    // first song, right after it, stays out of sight.
    EXPECT_NEAR(view()->contentOffset().y() + view()->bounds().height(), last.bottom(), 1.0);

    holder->alphabetLineSearchIconPressed();
    EXPECT_EQ(view()->contentOffset(), QPointF(0, 0));
}

// A folder that holds both folders and files, as a share's root does, has one
// index of one group at its right edge, and a letter on it reaches the files
// too: the first folder that starts with it, else the first other row that
// does.
TEST_F(PlainListTest, AFolderOfFoldersAndFilesHasOneIndexThatReachesBoth)
{
    open({}, 600, 400);
    QList<KDListViewElementPtr> rows;
    for (int i = 0; i < 12; ++i)
        rows.append(folder(QStringLiteral("Album %1").arg(i, 2, 10, QChar('0'))));
    for (const QString& kind : {QStringLiteral("movie"), QStringLiteral("song")}) {
        for (int i = 0; i < 10; ++i)
            rows.append(row(QStringLiteral("%1 %2").arg(kind).arg(i, 2, 10, QChar('0'))));
    }
    loader->addItems(rows); // in one batch, as a listing comes
    loader->updateResult(KDLoaderResultDone);
    view()->layoutIfNeeded();

    QList<KDAlphabetLine*> shownIndexes;
    // All alphabet lines below the holder are collected and the hidden ones dropped, so a second
    // index drawn elsewhere in the list would be noticed too.
    for (KDAlphabetLine* index : holder->findChildren<KDAlphabetLine*>()) {
        if (index->isVisible())
            shownIndexes.append(index);
    }
    ASSERT_EQ(shownIndexes.size(), 1);
    KDAlphabetLine* index = shownIndexes.first();
    EXPECT_EQ(index, holder->alphabetLine());
    EXPECT_FALSE(index->doubleLine()) << "one group of letters";

    // A press on the index where the letter's slot is (27 slots, "#" first).
    const auto pressLetter = [index](char16_t letter) {
        // Middle of the letter's slot, counted from the "#" slot at 0. For 'm' that is 12 + 1 +
        // 0.5 = 13.5 of 27 slots, half way down the group; one character height above the group is
        // added to reach the widget's own coordinates.
        const double slot = double(letter - u'a' + 1) + 0.5;
        const QPoint at(index->width() / 2,
                        int(index->currentCharacterHeight() + slot * index->currentGroupHeight() / 27));
        QTest::mousePress(index, Qt::LeftButton, {}, at);
        QTest::mouseRelease(index, Qt::LeftButton, {}, at);
    };
    const auto topOf = [&](const QString& name) {
        const int item = int(shown().indexOf(name));
        EXPECT_GE(item, 0) << name.toStdString();
        return view()->layoutAttributesForItemAtIndexPath(ui::IndexPath{0, item})->frame.top();
    };
    pressLetter(u'm');
    EXPECT_NEAR(view()->contentOffset().y(), topOf(QStringLiteral("movie 00")), 1.0) << "no folder starts with m";
    pressLetter(u's');
    EXPECT_NEAR(view()->contentOffset().y(), topOf(QStringLiteral("song 00")), 1.0);
    // The folders are spelled "Album" and the pressed letter is 'a', so the search for a letter
    // ignores case. It also goes back up from the songs to the folders.
    pressLetter(u'a');
    EXPECT_NEAR(view()->contentOffset().y(), topOf(QStringLiteral("Album 00")), 1.0);
}

// ------------------------------------------------------------------ taps and commands

TEST_F(PlainListTest, PlayListTapStartsAtTheTappedSongAndLaterBatchesJoinUntilAFolderOpens)
{
    // Arrival order keeps the places known: the folder at 0 and songs 1 to 5 at places 1 to 5.
    loader->setAllowSorting(false);
    open();
    auto play = command(KDCommandTypePlayList, QStringLiteral("Play"));
    auto openFolder = command(KDCommandTypeOpen);
    const KDListViewElementPtr dir = folder(QStringLiteral("Albums"), openFolder);
    QList<KDListViewElementPtr> songs;
    for (int i = 1; i <= 5; ++i)
        songs.append(row(QStringLiteral("song %1").arg(i), play, kMusic));
    // Set before the rows arrive. Song 2 still takes up a row in the list but must not reach the
    // player.
    target->refused.insert(songs[1].get());
    loader->addItems({dir, songs[0], songs[1], songs[2], songs[3], songs[4]});

    tap(0, 4); // song 4
    ASSERT_EQ(play->plays.size(), 1);
    EXPECT_EQ(play->plays[0], (QList<KDMediaInfoPtr>{songs[0]->mediaInfo(), songs[2]->mediaInfo(),
                                                      songs[3]->mediaInfo(), songs[4]->mediaInfo()}));
    // The start counts within the played array, not the list. Without the folder and the refused
    // song, the array is songs 1, 3, 4 and 5, so the tapped song 4, at row 4, starts at 2.
    EXPECT_EQ(play->starts[0], 2);
    ASSERT_NE(holder->playRequest(), nullptr);

    const KDListViewElementPtr more = row(QStringLiteral("song 6"), play, kMusic);
    loader->addItems({more, folder(QStringLiteral("Other"))});
    // The remembered request sends one further batch to the same command with just the playable
    // row in it; the folder that came along is dropped.
    EXPECT_EQ(play->added, (QList<QList<KDMediaInfoPtr>>{{more->mediaInfo()}}));

    tap(0, 0); // open the folder: the request goes
    EXPECT_EQ(stack.names, QStringList{QStringLiteral("Albums")});
    loader->addItems({row(QStringLiteral("song 7"), play, kMusic)});
    // Still the one batch from before: opening the folder ended the request, so song 7 is listed
    // but not sent to the player.
    EXPECT_EQ(play->added.size(), 1);
}

TEST_F(PlainListTest, OpeningAFolderClearsTheFilterAndTheShrunkListShowsItAtItsFullPosition)
{
    open();
    auto openFolder = command(KDCommandTypeOpen);
    loader->addItems({folder(QStringLiteral("Alpha"), openFolder), folder(QStringLiteral("Beta"), openFolder),
                      folder(QStringLiteral("Gamma"), openFolder), row(QStringLiteral("a.mkv"))});
    typeFilter(QStringLiteral("gam"));
    ASSERT_EQ(shown(), QStringList{QStringLiteral("Gamma")});

    tap(0, 0);
    ASSERT_EQ(stack.names, QStringList{QStringLiteral("Gamma")});
    // The tap was on row 0 of the filtered list, but the pushed selection is the place in the full
    // one: Alpha 0, Beta 1, Gamma 2. The filter is cleared by then, so the filtered place would
    // point at Alpha.
    EXPECT_EQ(stack.selections.first(), (ui::IndexPath{0, 2}));
    EXPECT_TRUE(holder->searchText().isEmpty());
    EXPECT_TRUE(holder->searchView()->searchBar()->text().isEmpty());
    EXPECT_EQ(shown().size(), 4);

    // The recording stack only notes the selection, so the test passes it back to the list by
    // hand. A selection shrinks the column to a way back: index and long press are switched off,
    // and the accessible name changes to match.
    holder->setSelected(stack.selections.first());
    EXPECT_EQ(view()->selected(), (ui::IndexPath{0, 2}));
    EXPECT_FALSE(holder->alphabetLine()->isVisible());
    EXPECT_FALSE(holder->longPressRecognizer()->isEnabled());
    EXPECT_EQ(holder->accessibleName(), QStringLiteral("Back"));
    // The search view is checked for being hidden only after the transition is reported complete.
    holder->completeUITransition();
    EXPECT_TRUE(holder->searchView()->isHidden());

    // Clearing the selection undoes all of the shrunk state, the hidden search view included.
    holder->setSelected(std::nullopt);
    EXPECT_FALSE(view()->selected().has_value());
    EXPECT_TRUE(holder->alphabetLine()->isVisible());
    EXPECT_TRUE(holder->longPressRecognizer()->isEnabled());
    EXPECT_FALSE(holder->searchView()->isHidden());
}

TEST_F(PlainListTest, FailedLoaderEndsWithTheErrorRowThatRetriesAndTheWaitingRowDoesNothing)
{
    open();
    loader->addItems({row(QStringLiteral("one"), command(KDCommandTypeExecute))});

    tap(1, 0); // the waiting row
    // The column stack was not asked whether to load a command, so the tap on the waiting row
    // ended inside the list.
    EXPECT_TRUE(stack.askedBy.isEmpty());
    EXPECT_EQ(loader->retries, 0);

    loader->updateResult(KDLoaderResultError, QStringLiteral("Click to retry"));
    ASSERT_EQ(view()->numberOfItemsInSection(1), 1);
    EXPECT_EQ(holder->elementForIndexPath(ui::IndexPath{1, 0})->type(), KDPlainCollectionViewElement::TypeError);
    auto* errorCell = qobject_cast<KDDefaultCell*>(cell(1, 0));
    ASSERT_NE(errorCell, nullptr);
    EXPECT_EQ(errorCell->label()->text(), QStringLiteral("Error (Click to retry)"));

    tap(1, 0);
    EXPECT_EQ(loader->retries, 1);
    EXPECT_TRUE(stack.askedBy.isEmpty());

    // The retry above was only counted, so the test reports the new loading state itself. The
    // error row turns back into the waiting row while section 0 keeps what it has.
    loader->updateResult(KDLoaderResultLoading);
    EXPECT_EQ(holder->elementForIndexPath(ui::IndexPath{1, 0})->type(), KDPlainCollectionViewElement::TypeWaiting);
    EXPECT_EQ(view()->numberOfItemsInSection(0), 1) << "rows already delivered stay";
}

// A failed listing's reason is long ("The folder could not be opened: the user
// name or password was refused"): the error row shows the whole of it, in the
// view each width chooses by default and with rows listed before it, and the
// list scrolls far enough to show all of it.
TEST_F(PlainListTest, TheErrorRowShowsTheWholeReasonInEveryView)
{
    const QString reason = QStringLiteral("The folder could not be opened: the user name or password was refused");
    const QString shownText = QStringLiteral("Error (%1)").arg(reason);
    // One list size and view setting with the view it must lead to. With setting 0 the width
    // decides in these cases: 1000 gives large icons, 500 and 300 give tiles, and 250 gives the
    // list.
    struct Case {
        const char* what;
        int viewMode; // the setting; 0 chooses by the list's size
        int width;
        int height;
        int rowsBefore;
        int effectiveMode;
    };
    const Case cases[] = {
        {"default view, large icons", 0, 1000, 700, 0, 1},
        {"default view, tiles", 0, 500, 700, 0, 2},
        {"default view, narrow tiles", 0, 300, 700, 0, 2},
        {"default view, list", 0, 250, 700, 0, 3},
        {"icons after rows", 1, 1000, 700, 7, 1},
        {"tiles after enough rows to scroll", 2, 500, 400, 9, 2},
        {"two-column list after rows", 3, 800, 700, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KDGeneralSettings::shared().setViewMode(c.viewMode);
        // A fresh loader for each round, since the previous one has already ended in an error. It
        // and the view mode must be in place before open() builds the list.
        loader = std::make_shared<BatchLoader>();
        open({}, c.width, c.height);
        QList<KDListViewElementPtr> rows;
        for (int i = 0; i < c.rowsBefore; ++i)
            rows.append(row(QStringLiteral("row %1").arg(i)));
        if (!rows.isEmpty())
            loader->addItems(rows);
        loader->updateResult(KDLoaderResultError, reason);
        view()->layoutIfNeeded();
        auto* layout = static_cast<KDCollectionViewLayout*>(view()->collectionViewLayout());
        ASSERT_EQ(layout->viewMode(), c.effectiveMode);

        // Scrolled to the end, the whole error row is on screen.
        const QSizeF content = view()->collectionViewLayout()->collectionViewContentSize();
        // The limit at 0 covers content shorter than the view, where the difference is negative
        // and there is nothing to scroll.
        view()->setContentOffset(QPointF(0, std::max<qreal>(0, content.height() - view()->height())));
        auto* errorCell = qobject_cast<KDDefaultCell*>(cell(1, 0));
        ASSERT_NE(errorCell, nullptr);
        EXPECT_EQ(errorCell->label()->text(), shownText);
        ui::Label* text = errorCell->label()->textLabel()->textLabel();
        // Joining the wrapped lines with blanks has to give back the full message. Text cut off or
        // shortened with dots would differ here even though the label's text is complete.
        EXPECT_EQ(text->lines().join(QLatin1Char(' ')).toStdString(), shownText.toStdString());
        // Complete lines are not enough: the label must also be as high as its text needs at the
        // width it was given.
        EXPECT_GE(text->height(), text->sizeThatFits(QSizeF(text->width(), 0)).height());
        // The text lies inside the cell, and the cell inside the content.
        const QRect inCell(text->mapTo(errorCell, QPoint(0, 0)), text->size());
        EXPECT_TRUE(errorCell->rect().contains(inCell))
            << inCell.x() << "," << inCell.y() << " " << inCell.width() << "x" << inCell.height() << " in "
            << errorCell->width() << "x" << errorCell->height();
        // Converted to QRectF so that right and bottom are the true outer edges; those of an
        // integer QRect lie one pixel further in.
        const QRectF cellFrame = errorCell->geometry();
        EXPECT_LE(cellFrame.bottom(), content.height());
        EXPECT_LE(cellFrame.right(), content.width());
        // It follows the listed rows without covering any.
        if (c.rowsBefore > 0) {
            const QRectF last = layout->layoutAttributesForItemAtIndexPath(ui::IndexPath{0, c.rowsBefore - 1})->frame;
            EXPECT_FALSE(cellFrame.intersects(last));
            // Compared with the top of the last row, not its bottom, because in views with several
            // columns the error row may stand beside that row.
            EXPECT_GE(cellFrame.top(), last.top());
        }
        // Holds for the first case alone, so one picture is rendered.
        if (c.viewMode == 0 && c.effectiveMode == 1) {
            EXPECT_TRUE(hasContent(renderToScreenshot(holder.get(), QStringLiteral("error-row-default-view"))));
        }
        // Removes this round's list before the next one is built under the same root view.
        holder.reset();
    }
}

// ------------------------------------------------------------------ long press

TEST_F(PlainListTest, LongPressShowsTheDefaultThenTheExtraCommandsThenCancelFromTheCell)
{
    loader->setAllowSorting(false);
    open();
    auto openCommand = command(KDCommandTypeExecute, QStringLiteral("Open"));
    auto download = command(KDCommandTypeExecute, QStringLiteral("Download"));
    // The delete mark on the command is what gives its entry the destructive style checked below.
    auto remove = command(KDCommandTypeExecute, QStringLiteral("Delete"), true);
    // Arrival order puts this row at 0, the one without commands at 1 and the refused one at 2.
    const KDListViewElementPtr movie = row(QStringLiteral("movie.mkv"), openCommand, 102, kFileIcon, {download, remove});
    const KDListViewElementPtr bare = row(QStringLiteral("bare"));
    const KDListViewElementPtr refused = row(QStringLiteral("refused.mkv"), openCommand, 102, kFileIcon, {download});
    target->refused.insert(refused.get());
    loader->addItems({movie, bare, refused});

    press(0, 0);
    KNAlertController* shown = sheet();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), QStringLiteral("movie.mkv"));
    EXPECT_EQ(shown->preferredStyle(), ui::AlertController::StyleActionSheet);
    auto* movieCell = qobject_cast<KDCollectionViewCell*>(cell(0, 0));
    ASSERT_NE(movieCell, nullptr);
    EXPECT_EQ(shown->popoverPresentationController()->sourceView(), movieCell->popoverView());
    QStringList titles;
    QList<ui::AlertAction::Style> styles;
    for (const KNAlertActionPtr& action : shown->actions()) {
        titles.append(action->title());
        styles.append(action->style());
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Open"), QStringLiteral("Download"), QStringLiteral("Delete"),
                                   QStringLiteral("Cancel")}));
    EXPECT_EQ(styles, (QList<ui::AlertAction::Style>{ui::AlertAction::StyleDefault, ui::AlertAction::StyleDefault,
                                                     ui::AlertAction::StyleDestructive,
                                                     ui::AlertAction::StyleCancel}));
    EXPECT_TRUE(openCommand->executed.isEmpty()) << "the long press must not also tap the row";
    // Action 2 is "Delete", after "Open" at 0 and "Download" at 1. Running it hands the command
    // the media record of the pressed row.
    shown->performAction(2);
    EXPECT_EQ(remove->executed, QList<KDMediaInfoPtr>{movie->mediaInfo()});
    ASSERT_EQ(sheet(), nullptr);

    // Through the cell's accessory button: no commands, no sheet; a refused
    // row shows the target's warning instead.
    auto* bareCell = qobject_cast<KDCollectionViewCell*>(cell(0, 1));
    ASSERT_NE(bareCell, nullptr);
    bareCell->accessoryButtonTapped();
    EXPECT_EQ(sheet(), nullptr);
    // This row does have commands, so the missing sheet comes from the refusal and not from having
    // nothing to offer.
    qobject_cast<KDCollectionViewCell*>(cell(0, 2))->accessoryButtonTapped();
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(target->warnings, QList<KDListViewElementPtr>{refused});
}

TEST_F(PlainListTest, PressShorterThanASecondOpensNoSheet)
{
    open();
    auto openCommand = command(KDCommandTypeExecute, QStringLiteral("Open"));
    loader->addItems({row(QStringLiteral("movie.mkv"), openCommand, 102, kFileIcon,
                          {command(KDCommandTypeExecute, QStringLiteral("Download"))})});
    // Long enough for a half-second recogniser, short of the list's second.
    press(0, 0, 700);
    // 700 ms held and 600 ms waited make 1.3 seconds since the press. A recogniser that kept
    // counting after the release would open its sheet within that time.
    QTest::qWait(600);
    EXPECT_EQ(sheet(), nullptr);
}

// ------------------------------------------------------------------ results and re-initialisation

TEST_F(PlainListTest, LoaderWithoutRowsShowsTheEmptyViewWithTheExtraCommandsReachable)
{
    auto extra = std::make_shared<KDSearchViewCommand>(QStringLiteral("plus"), [] { return QStringLiteral("Add"); },
                                                       [] {});
    open({extra});
    loader->updateResult(KDLoaderResultDone);
    EXPECT_TRUE(view()->isHidden());
    EXPECT_FALSE(holder->emptyView()->isHidden());
    EXPECT_FALSE(holder->alphabetLine()->isVisible());
    ASSERT_NE(holder->searchView(), nullptr);
    // The collection view is hidden when there are no rows, and a search view left inside it would
    // take the extra commands with it. Moving it into the empty view keeps the button for them in
    // reach.
    EXPECT_EQ(holder->searchView()->parentWidget(), holder->emptyView());
    ASSERT_NE(holder->searchView()->moreButton(), nullptr);
    EXPECT_TRUE(holder->searchView()->moreButton()->isVisible());
}

TEST_F(PlainListTest, LoaderWithoutRowsOrExtraCommandsLeavesTheSearchViewInTheList)
{
    open();
    loader->updateResult(KDLoaderResultDone);
    EXPECT_FALSE(holder->emptyView()->isHidden());
    // With no extra commands there is nothing to keep in reach, so the search view stays where it
    // was and is out of sight together with the list.
    EXPECT_NE(holder->searchView()->parentWidget(), holder->emptyView());
    EXPECT_FALSE(holder->searchView()->isVisible());
}

TEST_F(PlainListTest, ReinitialisationWhileShrunkWaitsUntilTheColumnIsOnTopAgain)
{
    open();
    auto play = command(KDCommandTypePlayList);
    loader->addItems({row(QStringLiteral("old 1"), play, kMusic), row(QStringLiteral("old 2"), play, kMusic)});
    tap(0, 0);
    ASSERT_NE(holder->playRequest(), nullptr);
    // Shrinks the column, as happens when another one is opened on top of it, while a play request
    // is still remembered.
    holder->setSelected(ui::IndexPath{0, 1});

    auto fresh = std::make_shared<BatchLoader>();
    loader->reinitWithLoader(fresh);
    EXPECT_EQ(fresh->starts, 0);
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("old 1"), QStringLiteral("old 2")}));
    // The hand-over is only noted: the old loader and its rows stay, and the new loader is not
    // started until the selection is cleared.
    EXPECT_EQ(holder->loader(), loader);

    holder->setSelected(std::nullopt);
    EXPECT_EQ(fresh->starts, 1);
    EXPECT_EQ(holder->loader(), fresh);
    EXPECT_FALSE(holder->selected().has_value());
    EXPECT_TRUE(shown().isEmpty());
    // The request belonged to rows that are gone, so it goes with them; otherwise rows of the
    // fresh loader could join the old playback.
    EXPECT_EQ(holder->playRequest(), nullptr);
    EXPECT_TRUE(holder->longPressRecognizer()->isEnabled());
    EXPECT_EQ(view()->numberOfItemsInSection(1), 1) << "waiting for the fresh loader";

    fresh->addItems({row(QStringLiteral("new"))});
    EXPECT_EQ(shown(), QStringList{QStringLiteral("new")});
    // The list no longer listens to the loader it gave up, so rows still arriving from there
    // change nothing.
    loader->addItems({row(QStringLiteral("stale"))});
    EXPECT_EQ(shown(), QStringList{QStringLiteral("new")});

    // On top, a hand-over takes effect at once.
    auto third = std::make_shared<BatchLoader>();
    fresh->reinitWithLoader(third);
    EXPECT_EQ(third->starts, 1);
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(PlainListTest, AnExtraCommandThatStartsTheListOverLeavesItsMenuAliveThroughTheClick)
{
    // As "Hide (Documents)" does: the command changes what the loader lists,
    // and the loader hands the list over to a fresh one at once. Once over a
    // list with rows, once over the empty view that holds the search view.
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty view" : "rows");
        loader = std::make_shared<BatchLoader>();
        auto fresh = std::make_shared<BatchLoader>();
        // The command captures this variable by reference, which is valid because the holder is
        // reset before the round ends. Its copy of the loader also keeps the old one alive while
        // the list switches over.
        BatchLoaderPtr current = loader;
        auto hide = std::make_shared<KDSearchViewCommand>(
            QStringLiteral("eye.slash"), [] { return QStringLiteral("Hide Files"); },
            [&current, fresh] { current->reinitWithLoader(fresh); });
        open({hide});
        if (empty)
            loader->updateResult(KDLoaderResultDone);
        else
            loader->addItems({row(QStringLiteral("a")), row(QStringLiteral("b"))});
        // Confirms the starting position: the search view sits in the empty view in that round and
        // in the list in the other. The two differ in which parent could take the menu down with
        // it.
        ASSERT_EQ(holder->searchView()->parentWidget() == holder->emptyView(), empty);

        // A QPointer turns null when its object is deleted, which lets the checks below tell a
        // hidden search view from a destroyed one.
        QPointer<KDSearchView> searchView = holder->searchView();
        QPointer<QMenu> menu = searchView->menu();
        ASSERT_TRUE(menu);
        ui::Button* more = searchView->moreButton();
        QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
        QAction* action = menu->actions().value(0);
        ASSERT_TRUE(action);
        // A real click on the entry, so the command runs while the menu is still handling its own
        // mouse event.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());

        // The list started over while the menu was still in its own click:
        // the old search view with its menu is out of sight and goes once
        // events run.
        EXPECT_EQ(fresh->starts, 1);
        EXPECT_EQ(holder->loader(), fresh);
        ASSERT_FALSE(menu.isNull()) << "the menu was deleted inside its own click";
        ASSERT_FALSE(searchView.isNull());
        EXPECT_TRUE(searchView->isHidden());
        // The fresh list already has a search view of its own, although the old one still exists
        // at this point.
        EXPECT_NE(holder->searchView(), searchView.data());
        EXPECT_TRUE(holder->emptyView()->isHidden());
        // Waiting lets pending events run, and both old objects have to be gone by then; hiding
        // them for good would be a leak.
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull() && searchView.isNull(); }, 2000));
        fresh->addItems({row(QStringLiteral("c"))});
        EXPECT_EQ(shown(), QStringList{QStringLiteral("c")});
        holder.reset();
    }
}
