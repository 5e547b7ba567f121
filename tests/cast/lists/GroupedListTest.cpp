/*
 * Exercises a grouped list through its holder, from the sections a scripted loader answers to the
 * headers, cells, commands and sheets a user gets from them. A test puts a result in the loader,
 * opens the holder over it, and then taps cells or replaces the result and calls changed() to make
 * the list read it again. What the taps lead to is read back from a recording column stack,
 * recording commands and a scripted renderer. Renderer list, general settings and the animation
 * switch are shared by the whole process, so the fixture resets them around every test. The view
 * exists only once a holder has been made, so nothing may ask for cells or headers before that.
 */
#include "cast/lists/ListScreenTestSupport.h"
#include "browser/CellsTestSupport.h"

#include "browser/KDCollectionViewHeader.h"
#include "browser/KDDefaultCell.h"
#include "browser/KDDefaultGroupedHeader.h"
#include "browser/KDFavoritesHeader.h"
#include "browser/KDFavoritesLayout.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "browser/KDServersLayout.h"
#include "browser/KDSimpleImageView.h"
#include "browser/KDViewClasses.h"
#include "cast/KDRenderer.h"
#include "cast/KDRenderersList.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "settings/KDGeneralSettings.h"
#include "support/TestHome.h"

#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

using namespace cellstest;

namespace {

using namespace listtest;

// Two different kinds, both non-negative, so row() gives either of them a media info.
constexpr qint32 kMusic = 100;
constexpr qint32 kVideo = 102;

// A negative mediaType leaves the media null: row("Music", -1, cmd) is a plain entry, while
// row("b.mkv", kVideo, cmd) carries a media info of type 102 with the file name "b.mkv". A null
// cmd is allowed and gives a row without a default command.
KDListViewElementPtr row(const QString& name, qint32 mediaType, KDCommandPtr cmd,
                         QList<KDCommandPtr> extra = {})
{
    KDMediaInfoPtr media;
    if (mediaType >= 0) {
        media = std::make_shared<KDMediaInfo>();
        media->setType(mediaType);
        media->setFilename(name);
    }
    return KDListViewElement::elementWithName(name, QStringLiteral("%icons%/file.png"), true, nullptr, media,
                                              QStringLiteral("KDDefaultCell"), std::move(cmd), extra);
}

// Answers whatever result the test gives it, and tells its list on demand.
class ScriptedLoader : public KDGroupedLoader {
public:
    KDGroupedResultPtr getItems() override
    {
        // The same result is answered until a test assigns another, and a null one is passed on as
        // it is.
        ++calls;
        return result;
    }
    // Assigning result tells nobody, so the new result has to be in place before this call. Tests
    // check the holder right after it returns.
    void changed() { sectionsUpdated(); }

    KDGroupedResultPtr result;
    int calls = 0;
};

// A header that keeps the three texts it was given.
class RecordingHeader : public KDCollectionViewHeader {
public:
    void setText(const QString& text, const QString& details, const QString& icon) override
    {
        // Kept in the order text, details, icon; a second call replaces the first.
        texts = {text, details, icon};
    }
    QStringList texts;
};

// The argument order differs from headerWithTitle: here the class comes second and the details
// last, so that the two values tests seldom need can be left out.
KDLoaderHeaderPtr header(const QString& title, const QString& headerClass,
                         const QString& icon = QStringLiteral("%icons%/server.png"), const QString& details = {})
{
    return KDLoaderHeader::headerWithTitle(title, details, icon, headerClass);
}

class GroupedListTest : public ::testing::Test {
protected:
    // Animations are off so that a change can be checked right after it is made, with no wait for
    // an intermediate frame.
    GroupedListTest()
    {
        ui::Animation::setAnimationsEnabled(false);
        KDRenderersList::resetShared();
        KDGeneralSettings::resetShared();
        // Set after the reset, so that the renderer belongs to the list this test uses. The member
        // is already built here, as members are initialised before the constructor body runs.
        KDRenderersList::shared().setCurrentRenderer(target);
        // A result without sections, so a test that sets none still has a non-null answer.
        loader->result = KDGroupedResult::resultWithSections({}, QStringLiteral("KDFavoritesLayout"));
    }
    ~GroupedListTest() override
    {
        // Without this the holder would live until the members are destroyed, after the body, and
        // so would still be there while the shared objects under it are reset.
        holder.reset();
        KDRenderersList::resetShared();
        KDGeneralSettings::resetShared();
        ui::Animation::setAnimationsEnabled(true);
    }

    // A shown holder over the loader, laid out, with the stack as delegate.
    KDGroupedCollectionViewHolder* open(int width = 800, int height = 600)
    {
        // Made without a parent widget, so the unique_ptr alone owns it. The loader's result
        // should be set before this point, as the checks that follow do not call changed() first.
        holder = std::make_unique<KDGroupedCollectionViewHolder>(QRectF(0, 0, width, height), loader);
        holder->setHierarchyDelegate(&stack);
        holder->show();
        // Lays out at once, so that cells and headers can be looked up without running the event
        // loop.
        view()->layoutIfNeeded();
        return holder.get();
    }
    // Dereferences the holder, so it may be called only after one has been made.
    KDGroupedCollectionView* view() const { return holder->collectionView(); }

    // Null when the section shows no header, which tests use to tell the shrunk form from the full
    // one. A header belongs to its section as a whole, hence item 0.
    ui::CollectionReusableView* headerView(int section) const
    {
        return view()->supplementaryViewForElementKind(QString::fromLatin1(ui::kElementKindSectionHeader),
                                                       ui::IndexPath{section, 0});
    }
    // May be null for an item that has no cell, so callers check it before use.
    QWidget* cell(int section, int item) const { return view()->cellForItemAtIndexPath(ui::IndexPath{section, item}); }

    // A click on the centre of a shown cell.
    void tap(int section, int item)
    {
        QWidget* c = cell(section, item);
        // A fatal assertion leaves only this helper: the calling test is marked failed but runs
        // on.
        ASSERT_NE(c, nullptr) << section << "/" << item;
        QTest::mouseClick(c, Qt::LeftButton, {}, c->rect().center());
    }

    // Declared first, so it is set up before the other members here and destroyed after them.
    testsupport::TestHome m_home;
    TestResources m_resources;
    std::shared_ptr<ScriptedRenderer> target = std::make_shared<ScriptedRenderer>(QStringLiteral("uuid:grouped-tv"));
    std::shared_ptr<ScriptedLoader> loader = std::make_shared<ScriptedLoader>();
    RecordingStack stack;
    // Declared after the loader and the stack, so that it would be destroyed before the delegate
    // it points to even without the explicit reset.
    std::unique_ptr<KDGroupedCollectionViewHolder> holder;
};

} // namespace

// ------------------------------------------------------------------ sections and headers

class GroupedListViewModes : public GroupedListTest, public ::testing::WithParamInterface<int> {};

// Runs once per view mode. The list is opened in full, shrunk by selecting the tapped row,
// reloaded with that row elsewhere, and brought back to full form.
TEST_P(GroupedListViewModes, ShowsSectionsWithHeadersAndKeepsTheHighlightedRowAcrossAReload)
{
    const int mode = GetParam();
    // Set before open(), so the layout starts in this mode.
    KDGeneralSettings::shared().setViewMode(mode);

    auto open1 = command(KDCommandTypeOpen);
    const KDListViewElementPtr music = row(QStringLiteral("Music"), -1, open1);
    const KDListViewElementPtr videos = row(QStringLiteral("Videos"), -1, open1);
    const KDListViewElementPtr nas = row(QStringLiteral("Attic NAS"), -1, open1);
    const KDListViewElementPtr tv = row(QStringLiteral("Living room TV"), -1, open1);
    const KDListViewElementPtr docs = row(QStringLiteral("Documents"), -1, open1);
    loader->result = KDGroupedResult::resultWithSections(
        {KDLoaderSection::sectionWithHeader(header(QStringLiteral("This device"), QStringLiteral("KDFavoritesHeader"),
                                                   QStringLiteral("%icons%/folder.png")),
                                            {music, videos}),
         KDLoaderSection::sectionWithHeader(header(QStringLiteral("Network"), QStringLiteral("KDFavoritesHeader")),
                                            {nas, tv, docs})},
        QStringLiteral("KDFavoritesLayout"));
    open(1000, 700);

    // The pointer is used again after the reload. That holds because both results name the same
    // layout class, for which the list keeps its layout object.
    auto* layout = dynamic_cast<KDFavoritesLayout*>(view()->collectionViewLayout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->viewMode(), mode);
    const QStringList titles = {QStringLiteral("This device"), QStringLiteral("Network")};
    for (int s = 0; s < 2; ++s) {
        auto* h = qobject_cast<KDFavoritesHeader*>(headerView(s));
        ASSERT_NE(h, nullptr) << "section " << s;
        EXPECT_EQ(h->label()->text(), titles[s]);
        EXPECT_TRUE(h->isVisible());
    }
    for (int item = 0; item < 3; ++item)
        EXPECT_NE(qobject_cast<KDDefaultCell*>(cell(1, item)), nullptr) << item;
    renderToScreenshot(holder.get(), QStringLiteral("grouped-list-favorites-mode%1").arg(mode));

    // The Network column opened from "Living room TV"; meanwhile the list
    // gains a section in front and the row moves.
    tap(1, 1);
    ASSERT_EQ(stack.names, QStringList{QStringLiteral("Living room TV")});
    ASSERT_EQ(stack.selections.size(), 1);
    // The test hands the path the stack received back to the holder, and this is what shrinks the
    // list.
    holder->setSelected(stack.selections.first());
    EXPECT_EQ(view()->selected(), (ui::IndexPath{1, 1}));
    const KDListViewElementPtr recent = row(QStringLiteral("Recent"), -1, open1);
    // "Living room TV" was at {1, 1}. The new front section makes Network section 2, and Documents
    // and Attic NAS now come before the row, so it must be found at {2, 2}.
    loader->result = KDGroupedResult::resultWithSections(
        {KDLoaderSection::sectionWithItems({recent}),
         KDLoaderSection::sectionWithHeader(header(QStringLiteral("This device"), QStringLiteral("KDFavoritesHeader")),
                                            {music, videos}),
         KDLoaderSection::sectionWithHeader(header(QStringLiteral("Network"), QStringLiteral("KDFavoritesHeader")),
                                            {docs, nas, tv})},
        QStringLiteral("KDFavoritesLayout"));
    loader->changed();
    EXPECT_EQ(holder->selected(), (ui::IndexPath{2, 2}));
    // Compares pointers: the same element object is in both results, so this proves the highlight
    // followed the row and not merely a position.
    EXPECT_EQ(view()->elementForIndexPath(*holder->selected()), tv);
    view()->layoutIfNeeded();
    EXPECT_TRUE(layout->selected().has_value());
    // Section 1 does have a header in this result, so a null view can only come from the shrunk
    // form. Section 0 has none and would prove nothing.
    EXPECT_EQ(headerView(1), nullptr) << "a shrunk list shows no headers";

    // Back on top: full form again with its headers.
    holder->setSelected(std::nullopt);
    view()->layoutIfNeeded();
    EXPECT_NE(qobject_cast<KDFavoritesHeader*>(headerView(2)), nullptr);
}

// The row whose column is open leaves the list in a rebuild: no other row
// takes its place as the highlighted one, the column stays shrunk, and going
// back shows the whole list.
TEST_P(GroupedListViewModes, ARebuildWithoutTheOpenedRowHighlightsNoOtherRow)
{
    // Highlighting is judged by cell size here, so the rows' sizes in the shrunk list are measured
    // before the opened row is taken away.
    KDGeneralSettings::shared().setViewMode(GetParam());
    auto open1 = command(KDCommandTypeOpen);
    const KDListViewElementPtr music = row(QStringLiteral("Music"), -1, open1);
    const KDListViewElementPtr nas = row(QStringLiteral("Attic NAS"), -1, open1);
    const KDListViewElementPtr tv = row(QStringLiteral("Living room TV"), -1, open1);
    const KDListViewElementPtr docs = row(QStringLiteral("Documents"), -1, open1);
    // Builds a fresh result around the given Network rows. The first section stays the same, so
    // Network is section 1 throughout.
    const auto result = [&](const QList<KDListViewElementPtr>& network) {
        return KDGroupedResult::resultWithSections(
            {KDLoaderSection::sectionWithHeader(header(QStringLiteral("This device"), QStringLiteral("KDFavoritesHeader")),
                                                {music}),
             KDLoaderSection::sectionWithHeader(header(QStringLiteral("Network"), QStringLiteral("KDFavoritesHeader")),
                                                network)},
            QStringLiteral("KDFavoritesLayout"));
    };
    loader->result = result({nas, tv, docs});
    open(1000, 700);
    tap(1, 1);
    ASSERT_EQ(stack.names, QStringList{QStringLiteral("Living room TV")});
    holder->setSelected(stack.selections.first());
    view()->layoutIfNeeded();
    const QSize opened = cell(1, 1)->size();
    const QSize other = cell(1, 0)->size();
    // Guards the loop below: if all rows had one size, comparing with the opened size could not
    // single out a highlighted row.
    ASSERT_NE(opened, other) << "the opened row is drawn larger in the shrunk column";

    // "Living room TV" is gone; "Documents" now sits where it was.
    loader->result = result({nas, docs});
    loader->changed();
    view()->layoutIfNeeded();
    // Has to be fatal, since the next check dereferences the optional. The selection still holds a
    // path, but one that leads to no element.
    ASSERT_TRUE(holder->selected().has_value()) << "the column stays shrunk";
    EXPECT_EQ(view()->elementForIndexPath(*holder->selected()), nullptr) << "no row passes for the opened one";
    const QList<ui::CollectionViewCell*> shown = view()->visibleCells();
    // With no visible cells the loop would pass without checking anything.
    ASSERT_FALSE(shown.isEmpty());
    for (ui::CollectionViewCell* c : shown)
        EXPECT_NE(c->size(), opened) << "no row is drawn as the opened one";

    // A later rebuild keeps it so, and going back shows the whole list.
    loader->result = result({docs, nas});
    loader->changed();
    view()->layoutIfNeeded();
    EXPECT_EQ(view()->elementForIndexPath(*holder->selected()), nullptr);
    holder->setSelected(std::nullopt);
    // Delivers events queued by the change before the layout is requested.
    QCoreApplication::processEvents();
    view()->layoutIfNeeded();
    EXPECT_NE(qobject_cast<KDFavoritesHeader*>(headerView(1)), nullptr);
    // The full list shows the latest result, {docs, nas}, where item 1 is Attic NAS.
    EXPECT_EQ(view()->elementForIndexPath(ui::IndexPath{1, 1}), nas);
}

INSTANTIATE_TEST_SUITE_P(EveryViewMode, GroupedListViewModes, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Any value other than 1 or 2 is called "List". A further mode needs
                             // a name of its own here, because googletest requires the names
                             // within a suite to be unique.
                             return std::string(info.param == 1 ? "Icons" : info.param == 2 ? "Tiles" : "List");
                         });

// When nullResult is set the loader answers null and layoutClass is not read. The name becomes the
// suffix of the test's name.
struct EmptyCase {
    const char* name;
    bool nullResult;
    const char* layoutClass;
    const char* expectedLayout;
};

class GroupedListEmpty : public GroupedListTest, public ::testing::WithParamInterface<EmptyCase> {};

// Covers a result without sections, no result at all, and a layout class that does not exist. In
// each case the list must still have a layout and something to show.
TEST_P(GroupedListEmpty, ShowsOneBlankCellAndNoHeader)
{
    const EmptyCase c = GetParam();
    loader->result =
        c.nullResult ? nullptr : KDGroupedResult::resultWithSections({}, QString::fromLatin1(c.layoutClass));
    open();

    // A known class is kept even with no sections; a missing result or an unknown class falls back
    // to the default grouped layout.
    EXPECT_EQ(view()->layoutClass(), QString::fromLatin1(c.expectedLayout));
    ASSERT_NE(view()->collectionViewLayout(), nullptr);
    // The loader gave no section, yet the view reports one with a single item, which stands for
    // the blank cell.
    EXPECT_EQ(view()->numberOfSections(), 1);
    EXPECT_EQ(view()->numberOfItemsInSection(0), 1);
    ui::CollectionViewCell* blank = view()->cellForItemAtIndexPath(ui::IndexPath{0, 0});
    ASSERT_NE(blank, nullptr);
    // The cell exists but is not of the class that shows an element, so there is no row behind it
    // to act on.
    EXPECT_EQ(qobject_cast<KDCollectionViewCell*>(blank), nullptr);
    EXPECT_EQ(headerView(0), nullptr);

    // The blank cell runs nothing, and a later reload that answers nothing
    // keeps the list standing.
    tap(0, 0);
    // The stack was not even asked whether it would take a new column, so the tap ended in the
    // list itself.
    EXPECT_TRUE(stack.askedBy.isEmpty());
    loader->result = nullptr;
    loader->changed();
    view()->layoutIfNeeded();
    EXPECT_EQ(view()->numberOfItemsInSection(0), 1);
    EXPECT_NE(view()->collectionViewLayout(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Results, GroupedListEmpty,
    ::testing::Values(EmptyCase{"NoSections", false, "KDFavoritesLayout", "KDFavoritesLayout"},
                      EmptyCase{"NoResult", true, "", "KDDefaultGroupedLayout"},
                      EmptyCase{"UnknownLayoutClass", false, "KDNoSuchLayout", "KDDefaultGroupedLayout"}),
    [](const ::testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

TEST_F(GroupedListTest, HeaderViewsFollowEachSectionsHeader)
{
    // Headers are created by the class name carried in the section's header, so the name has to be
    // registered before the list is opened.
    KDViewClasses::registerHeaderClass(QStringLiteral("RecordingHeader"), [] { return new RecordingHeader; });
    auto open1 = command(KDCommandTypeOpen);
    loader->result = KDGroupedResult::resultWithSections(
        {KDLoaderSection::sectionWithHeader(header(QStringLiteral("Servers"), QStringLiteral("KDDefaultGroupedHeader"),
                                                   QStringLiteral("%icons%/server.png"), QStringLiteral("3 found")),
                                            {row(QStringLiteral("a"), -1, open1)}),
         KDLoaderSection::sectionWithItems({row(QStringLiteral("b"), -1, open1)}),
         KDLoaderSection::sectionWithHeader(header(QStringLiteral("Cloud"), QStringLiteral("RecordingHeader"),
                                                   QStringLiteral("%icons%/folder.png"), QStringLiteral("2 accounts")),
                                            {row(QStringLiteral("c"), -1, open1)})},
        QStringLiteral("KDFavoritesLayout"));
    open();

    auto* first = qobject_cast<KDDefaultGroupedHeader*>(headerView(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->label()->text(), QStringLiteral("Servers"));
    EXPECT_EQ(first->icon()->iconName(), QStringLiteral("%icons%/server.png"));
    // Passes both for no view and for a view that is not a KDCollectionViewHeader.
    EXPECT_EQ(qobject_cast<KDCollectionViewHeader*>(headerView(1)), nullptr) << "no header view for a nil header";
    // RecordingHeader has no Q_OBJECT of its own, so qobject_cast cannot single it out and
    // dynamic_cast is needed.
    auto* third = dynamic_cast<RecordingHeader*>(headerView(2));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->texts, (QStringList{QStringLiteral("Cloud"), QStringLiteral("2 accounts"),
                                         QStringLiteral("%icons%/folder.png")}));
    // The registered classes are those named by the sections; the section without a header adds no
    // name.
    EXPECT_EQ(view()->registeredSupplementaryViews(),
              (QSet<QString>{QStringLiteral("KDDefaultGroupedHeader"), QStringLiteral("RecordingHeader")}));
}

TEST_F(GroupedListTest, AReloadSwapsTheLayoutOnlyForAnotherClass)
{
    auto open1 = command(KDCommandTypeOpen);
    // The same sections go into all three results, so the layout class is the one thing that
    // differs between reloads.
    const QList<KDLoaderSectionPtr> sections = {
        KDLoaderSection::sectionWithItems({row(QStringLiteral("a"), -1, open1), row(QStringLiteral("b"), -1, open1)})};
    loader->result = KDGroupedResult::resultWithSections(sections, QStringLiteral("KDFavoritesLayout"));
    open();
    // Kept to compare identity. It must not be dereferenced after the class changes, since the old
    // layout may be gone by then.
    ui::CollectionViewLayout* first = view()->collectionViewLayout();
    ASSERT_NE(dynamic_cast<KDFavoritesLayout*>(first), nullptr);

    // A new result object with the same class name: the reload must go by the name, not by the
    // object.
    loader->result = KDGroupedResult::resultWithSections(sections, QStringLiteral("KDFavoritesLayout"));
    loader->changed();
    EXPECT_EQ(view()->collectionViewLayout(), first);

    loader->result = KDGroupedResult::resultWithSections(sections, QStringLiteral("KDServersLayout"));
    loader->changed();
    ui::CollectionViewLayout* second = view()->collectionViewLayout();
    EXPECT_NE(dynamic_cast<KDServersLayout*>(second), nullptr);
    EXPECT_EQ(view()->layoutClass(), QStringLiteral("KDServersLayout"));
    view()->layoutIfNeeded();
    // The second row has a cell under the new layout too, so the swap left a list that still shows
    // its items.
    EXPECT_NE(cell(0, 1), nullptr);
}

// ------------------------------------------------------------------ commands

TEST_F(GroupedListTest, ListCommandsTakeOnlyTheTappedSectionsPlayableRowsOfTheTappedKind)
{
    // Two command types that work on a list: one records the list and a start index, the other the
    // list alone.
    auto play = command(KDCommandTypePlayList);
    auto all = command(KDCommandTypeExecuteWithList);
    const KDListViewElementPtr otherSectionVideo = row(QStringLiteral("elsewhere.mkv"), kVideo, play);
    const KDListViewElementPtr b = row(QStringLiteral("b.mkv"), kVideo, play);
    const KDListViewElementPtr song = row(QStringLiteral("song.mp3"), kMusic, play);
    const KDListViewElementPtr refused = row(QStringLiteral("refused.mkv"), kVideo, play);
    const KDListViewElementPtr c = row(QStringLiteral("c.mkv"), kVideo, play);
    const KDListViewElementPtr d = row(QStringLiteral("d.mkv"), kVideo, all);
    // Refusal goes by the element object, so the other videos stay playable.
    target->refused.insert(refused.get());
    loader->result = KDGroupedResult::resultWithSections(
        {KDLoaderSection::sectionWithHeader(header(QStringLiteral("Home"), QStringLiteral("KDFavoritesHeader")),
                                            {otherSectionVideo}),
         KDLoaderSection::sectionWithHeader(header(QStringLiteral("NAS"), QStringLiteral("KDFavoritesHeader")),
                                            {b, song, refused, c, d})},
        QStringLiteral("KDFavoritesLayout"));
    open();

    tap(1, 3);
    ASSERT_EQ(play->plays.size(), 1);
    // The tapped section is b, song, refused, c, d. The song is of another kind and the refused
    // row is dropped, leaving b, c, d; d stays in although its own command differs. The video in
    // the Home section is not taken.
    EXPECT_EQ(play->plays[0], (QList<KDMediaInfoPtr>{b->mediaInfo(), c->mediaInfo(), d->mediaInfo()}));
    // The start index counts within the filtered list: c is item 3 of its section but entry 1 of
    // b, c, d.
    EXPECT_EQ(play->starts[0], 1);
    // The stack is asked with the holder, as it knows the holder and not the view inside it.
    EXPECT_EQ(stack.askedBy, QList<KDCollectionViewTemplateProtocol*>{holder.get()});

    tap(1, 4);
    ASSERT_EQ(all->arrays.size(), 1);
    EXPECT_EQ(all->arrays[0], (QList<KDMediaInfoPtr>{b->mediaInfo(), c->mediaInfo(), d->mediaInfo()}));

    // A refused row shows the target's warning instead.
    tap(1, 2);
    EXPECT_EQ(target->warnings, QList<KDListViewElementPtr>{refused});
    // Still the single play from the first tap, so the refused row ran nothing.
    EXPECT_EQ(play->plays.size(), 1);
}

TEST_F(GroupedListTest, HolderStandsForItsViewInTheColumnStack)
{
    auto open1 = command(KDCommandTypeOpen);
    const KDListViewElementPtr a = row(QStringLiteral("Servers"), -1, open1);
    const KDListViewElementPtr b = row(QStringLiteral("Favorites"), -1, open1);
    loader->result = KDGroupedResult::resultWithSections({KDLoaderSection::sectionWithItems({a, b})},
                                                         QStringLiteral("KDFavoritesLayout"));
    open();

    // The stack says no: the tap ends there, and it was asked with the holder.
    stack.allow = false;
    tap(0, 1);
    // Being asked and being given a column are separate steps: a refusal leaves the question
    // recorded but no name.
    EXPECT_EQ(stack.askedBy, QList<KDCollectionViewTemplateProtocol*>{holder.get()});
    EXPECT_TRUE(stack.names.isEmpty());

    stack.allow = true;
    tap(0, 1);
    EXPECT_EQ(stack.names, QStringList{QStringLiteral("Favorites")});
    EXPECT_EQ(stack.selections, (QList<std::optional<ui::IndexPath>>{ui::IndexPath{0, 1}}));
    ASSERT_EQ(stack.views.size(), 1u);
    // The new column has a size of its own, not the 800 by 600 of the holder it was opened from.
    EXPECT_EQ(stack.views[0]->geometry(), QRect(0, 0, 300, 400));

    // Pushes pass through unchanged.
    bool provided = false;
    // The provider returns null and {3, 4} is no row of this list, so the push shows that the
    // holder neither checks nor replaces what it is given.
    holder->collectionPushNextController(
        [&provided](const QRectF&) -> QWidget* {
            provided = true;
            return nullptr;
        },
        QStringLiteral("Elsewhere"), ui::IndexPath{3, 4});
    EXPECT_TRUE(provided);
    EXPECT_EQ(stack.names.last(), QStringLiteral("Elsewhere"));
    EXPECT_EQ(stack.selections.last(), (ui::IndexPath{3, 4}));

    // Shrunk, the holder is one "Back" element and the inner list takes no
    // long press; back on top it is a list again.
    holder->setSelected(ui::IndexPath{0, 1});
    // The holder passes the selection on to the inner view, so the two agree.
    EXPECT_EQ(view()->selected(), (ui::IndexPath{0, 1}));
    EXPECT_TRUE(holder->isAccessibilityElement());
    EXPECT_EQ(holder->accessibleName(), QStringLiteral("Back"));
    EXPECT_FALSE(view()->longPressRecognizer()->isEnabled());
    EXPECT_FALSE(view()->alwaysBounceVertical());
    holder->setSelected(std::nullopt);
    EXPECT_FALSE(holder->selected().has_value());
    EXPECT_FALSE(holder->isAccessibilityElement());
    EXPECT_TRUE(view()->longPressRecognizer()->isEnabled());
}

// The change is judged by where the row of the second section sits, since it lies below the two
// discovered rows.
TEST_F(GroupedListTest, ServersVisibilityChangeLaysTheListOutAgain)
{
    auto open1 = command(KDCommandTypeOpen);
    loader->result = KDGroupedResult::resultWithSections(
        {KDLoaderSection::sectionWithHeader(header(QStringLiteral("Discovered"), QStringLiteral("KDDefaultGroupedHeader")),
                                            {row(QStringLiteral("nas"), -1, open1), row(QStringLiteral("tv"), -1, open1)}),
         KDLoaderSection::sectionWithHeader(header(QStringLiteral("Manual"), QStringLiteral("KDDefaultGroupedHeader")),
                                            {row(QStringLiteral("ftp"), -1, open1)}),
         KDLoaderSection::sectionWithHeader(header(QStringLiteral("Other"), QStringLiteral("KDDefaultGroupedHeader")),
                                            {row(QStringLiteral("stream"), -1, open1)})},
        QStringLiteral("KDServersLayout"));
    open(800, 900);
    ASSERT_NE(cell(1, 0), nullptr);
    // A copy of the rectangle, so that moving the cell later does not change it.
    const QRect before = cell(1, 0)->geometry();

    // The setting alone changes nothing until its notification arrives.
    KDGeneralSettings::shared().setHideAutoServers(true);
    EXPECT_EQ(cell(1, 0)->geometry(), before);
    // No layoutIfNeeded() follows, so the list must have laid itself out by the time the post
    // returns.
    foundation::NotificationCenter::defaultCenter().postNotification(
        QStringLiteral("KDGeneralSettingsServersVisibilityChangedNotification"));
    // Looked up again, because the new layout may have put another cell there.
    ASSERT_NE(cell(1, 0), nullptr);
    // Tests the direction and not a distance: the section above takes less room, so this row moves
    // up.
    EXPECT_LT(cell(1, 0)->geometry().top(), before.top());
}

// ------------------------------------------------------------------ long-press sheet

class GroupedListSheetTest : public GroupedListTest {
protected:
    // The base constructor has already reset the shared objects. The window is made the key
    // window, and its root controller is where sheet() looks for what was presented.
    GroupedListSheetTest()
    {
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        window.widget()->show();
    }
    ~GroupedListSheetTest() override
    {
        // The window belongs to this class and is destroyed before the base class's holder. The
        // holder sits inside the root view, so if that view went first and deleted its Qt
        // children, the unique_ptr would delete the holder a second time. The base destructor's
        // own reset then finds nothing left.
        holder.reset();
        // Cleared while the window still exists, so that no pointer to a destroyed one is left
        // behind.
        ui::Application::setKeyWindow(nullptr);
    }

    // Null when nothing is presented, or when what is presented is not a KNAlertController.
    KNAlertController* sheet() const { return qobject_cast<KNAlertController*>(root->presentedViewController()); }

    // A press held until the recogniser begins, then released.
    void longPress(int section, int item)
    {
        QWidget* c = cell(section, item);
        ASSERT_NE(c, nullptr);
        ui::GestureRecognizer* recognizer = view()->longPressRecognizer();
        QTest::mousePress(c, Qt::LeftButton, {}, c->rect().center());
        // Waits for the recogniser before letting go; an earlier release would be an ordinary
        // click on the row.
        ASSERT_TRUE(waitUntil([&] { return recognizer->state() == ui::GestureRecognizer::State::Began; }));
        QTest::mouseRelease(c, Qt::LeftButton, {}, c->rect().center());
    }

    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
};

TEST_F(GroupedListSheetTest, LongPressOffersTheDefaultThenTheExtraCommandsThenCancel)
{
    auto openCommand = command(KDCommandTypeExecute, QStringLiteral("Open"));
    auto download = command(KDCommandTypeExecute, QStringLiteral("Download"));
    // The last argument is what sets this command apart, and its action is expected in the
    // destructive style.
    auto remove = command(KDCommandTypeExecute, QStringLiteral("Delete"), true);
    const KDListViewElementPtr movie = row(QStringLiteral("movie.mkv"), kVideo, openCommand, {download, remove});
    // Has media but neither a default nor an extra command, so there is nothing to offer.
    const KDListViewElementPtr bare = row(QStringLiteral("bare"), kVideo, nullptr);
    const KDListViewElementPtr refused = row(QStringLiteral("refused.mkv"), kVideo, openCommand, {download});
    target->refused.insert(refused.get());
    loader->result = KDGroupedResult::resultWithSections({KDLoaderSection::sectionWithItems({movie, bare, refused})},
                                                         QStringLiteral("KDFavoritesLayout"));
    // Not made with open(), which gives the holder no parent: here it has to sit in the root
    // controller's view for the sheet to be presented there.
    holder = std::make_unique<KDGroupedCollectionViewHolder>(QRectF(0, 0, 800, 600), loader, root->view());
    holder->setHierarchyDelegate(&stack);
    holder->show();
    view()->layoutIfNeeded();

    longPress(0, 0);
    KNAlertController* shown = sheet();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), QStringLiteral("movie.mkv"));
    EXPECT_EQ(shown->preferredStyle(), ui::AlertController::StyleActionSheet);
    QStringList titles;
    QList<ui::AlertAction::Style> styles;
    for (const KNAlertActionPtr& action : shown->actions()) {
        titles.append(action->title());
        styles.append(action->style());
    }
    // The row's default command comes first, then the extras in the order given to row(), then
    // Cancel, which belongs to no command.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Open"), QStringLiteral("Download"), QStringLiteral("Delete"),
                                   QStringLiteral("Cancel")}));
    EXPECT_EQ(styles, (QList<ui::AlertAction::Style>{ui::AlertAction::StyleDefault, ui::AlertAction::StyleDefault,
                                                     ui::AlertAction::StyleDestructive,
                                                     ui::AlertAction::StyleCancel}));
    EXPECT_TRUE(openCommand->executed.isEmpty()) << "the long press must not also tap the row";

    // Actions are counted from zero in the order shown, so 2 is "Delete".
    shown->performAction(2);
    EXPECT_EQ(remove->executed, QList<KDMediaInfoPtr>{movie->mediaInfo()});
    EXPECT_EQ(sheet(), nullptr);

    // No commands: no sheet. A row the target refuses: its warning, no sheet.
    view()->accessoryButtonTappedForItemAtIndexPath(view(), ui::IndexPath{0, 1});
    EXPECT_EQ(sheet(), nullptr);
    view()->accessoryButtonTappedForItemAtIndexPath(view(), ui::IndexPath{0, 2});
    EXPECT_EQ(sheet(), nullptr);
    // One warning, for the refused row alone; the row without commands gives neither a sheet nor a
    // warning.
    EXPECT_EQ(target->warnings, QList<KDListViewElementPtr>{refused});
}
