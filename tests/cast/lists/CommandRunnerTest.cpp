/*
 * Tests the object that runs a list row's command according to its type: open a column, load and
 * then open one, hand over one record, or collect the playable records of the list. Recording
 * doubles stand in for the command, the playback target, the column stack and the list, so a test
 * sets their answers and reads what reached them. A tap asks the stack, then the target, and then
 * runs the command, while runCommand() goes straight to the last step. A play command on a plain
 * list also leaves a request behind, through which rows loaded later join the playback until a
 * column opens or the request is dropped. Later groups cover the shared targets list, the
 * long-press sheet, the base command and the row factories.
 */
#include "browser/KDCollectionViewTemplateProtocol.h"
#include "browser/KDCommandRunner.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDPlaybackTargets.h"
#include "cast/KDRenderer.h"
#include "cast/KDRenderersList.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QTranslator>
#include <QWidget>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <type_traits>

namespace {

// A command that records every call the runner makes.
class RecordingCommand : public KDCommand {
public:
    // The type decides which of the overrides below the runner calls, so one class serves for all
    // the cases.
    explicit RecordingCommand(qint32 type) { setType(type); }

    // The object name tells a test which of the two overloads made the column. The caller owns the
    // view; here the recording stack takes it over.
    QWidget* controllerWithFrame(const QRectF& frame) override
    {
        auto* view = new QWidget;
        view->setObjectName(QStringLiteral("plain"));
        view->setGeometry(frame.toRect());
        return view;
    }
    // Used when a load command has answered: the answer becomes part of the view's name, so a test
    // can see that it arrived unchanged.
    QWidget* controllerWithFrame(const QRectF& frame, const QVariant& userInfo) override
    {
        auto* view = new QWidget;
        view->setObjectName(QStringLiteral("info:") + userInfo.toString());
        view->setGeometry(frame.toRect());
        return view;
    }
    void executeWithMedia(const KDMediaInfoPtr& media) override { executed.append(media); }
    void executeWithMedia(const KDMediaInfoPtr& media, QWidget* popoverView) override
    {
        executedWithView.append({media, popoverView});
    }
    void executeWithArray(const QList<KDMediaInfoPtr>& array) override { arrays.append(array); }
    // Keeps the block instead of calling it, so a test chooses when the command answers, what has
    // changed by then, or that it does not answer at all.
    void executeAndLoadWithMedia(const KDMediaInfoPtr& media, std::function<void(const QVariant&)> block) override
    {
        loadMedia.append(media);
        pendingBlock = std::move(block);
    }
    void playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start) override
    {
        plays.append({array, start});
    }
    void addToMediaArray(const QList<KDMediaInfoPtr>& array) override { additions.append(array); }

    // Adds up the six execute and play records. Making a column view is not counted, so tests that
    // expect no column also look at the pushes of the stack.
    int callCount() const
    {
        return int(executed.size() + executedWithView.size() + arrays.size() + loadMedia.size() + plays.size() +
                   additions.size());
    }

    struct WithView {
        KDMediaInfoPtr media;
        QWidget* view;
    };
    struct Play {
        QList<KDMediaInfoPtr> array;
        // Index into the array that was handed over, not the row's position in the list.
        qsizetype start;
    };
    QList<KDMediaInfoPtr> executed;
    QList<WithView> executedWithView;
    QList<QList<KDMediaInfoPtr>> arrays;
    QList<KDMediaInfoPtr> loadMedia;
    // Empty until executeAndLoadWithMedia() has run, so a test that covers several types has to
    // check it before calling it.
    std::function<void(const QVariant&)> pendingBlock;
    QList<Play> plays;
    QList<QList<KDMediaInfoPtr>> additions;
};

using RecordingCommandPtr = std::shared_ptr<RecordingCommand>;

// The rows hold the command as well as the test does. This matters where a test wants the command
// to die: both holds have to be given up.
RecordingCommandPtr command(qint32 type)
{
    return std::make_shared<RecordingCommand>(type);
}

// A playback target that refuses the rows it is told to and records its
// warnings.
class ScriptedRenderer : public KDRenderer {
public:
    // The uuid can be chosen so that a test can swap in a second target which is clearly another
    // one.
    explicit ScriptedRenderer(const QString& uuid = QStringLiteral("uuid:test-tv"))
        : KDRenderer(KDRendererTypeDLNA, uuid, QStringLiteral("Test TV"), QString())
    {
    }

    bool canPlayElement(const KDListViewElementPtr& element) const override
    {
        // A null row is refused, and any other row is accepted unless its address is in the
        // refused set.
        return element && !refused.contains(element.get());
    }
    void showUnsupportedWarningForElement(const KDListViewElementPtr& element) override { warnings.append(element); }

    // Refusal goes by address, so a row with equal contents is not affected. The set does not keep
    // its rows alive.
    QSet<const KDListViewElement*> refused;
    QList<KDListViewElementPtr> warnings;
};

// The column stack: answers whether a column may run a command and records
// the columns pushed, making each column's view at once as the stack does.
class RecordingStack : public KDCollectionViewTemplateDelegate {
public:
    bool collectionShouldLoadCommand(KDCollectionViewTemplateProtocol* view) override
    {
        // The asking column is noted before the answer is given, so refused requests are recorded
        // too.
        askedBy.append(view);
        return allow;
    }
    void collectionPushNextController(KDColumnProvider provider, const QString& name,
                                      std::optional<ui::IndexPath> selected) override
    {
        Push push;
        push.name = name;
        push.selected = selected;
        // The provider runs during the push, with a fixed frame that tests can compare against,
        // and the view it returns is owned by the Push from here on.
        push.view.reset(provider(QRectF(10, 0, 320, 480)));
        pushes.push_back(std::move(push));
    }

    struct Push {
        QString name;
        std::optional<ui::IndexPath> selected;
        std::unique_ptr<QWidget> view;
    };
    // Set to false to play a column that may not run commands at the moment.
    bool allow = true;
    QList<KDCollectionViewTemplateProtocol*> askedBy;
    // A std::vector because Push holds a unique_ptr and cannot be copied, which QList would
    // require.
    std::vector<Push> pushes;
};

// A column view as the stack sees it; only its address matters here.
class ColumnView : public KDCollectionViewTemplateProtocol {
public:
    KDCollectionViewTemplateDelegate* hierarchyDelegate() const override { return nullptr; }
    void setHierarchyDelegate(KDCollectionViewTemplateDelegate*) override {}
    std::optional<ui::IndexPath> selected() const override { return std::nullopt; }
    void setSelected(std::optional<ui::IndexPath>) override {}
};

// A list whose rows, visible cells and filter the test sets. As a plain list
// it keeps every loaded row in section 0 and collects from all of them; as a
// grouped list it collects from the tapped row's section.
class ScriptedList : public KDCommandListContext {
public:
    // Searches all sections by pointer at the time of the call. The answer therefore follows rows
    // that have moved, and a row that has left the list gives nullopt.
    std::optional<ui::IndexPath> indexPathForElement(const KDListViewElementPtr& element) const override
    {
        for (int s = 0; s < sections.size(); ++s) {
            for (int i = 0; i < sections[s].size(); ++i) {
                if (sections[s][i] == element)
                    return ui::IndexPath::indexPathForItem(i, s);
            }
        }
        return std::nullopt;
    }
    std::optional<QList<KDListViewElementPtr>>
    candidateElementsForElement(const KDListViewElementPtr&, std::optional<ui::IndexPath> indexPath) const override
    {
        // A plain list ignores the position. value(0) gives an empty list if a test has removed
        // all the sections.
        if (plain)
            return sections.value(0);
        // A grouped list needs the position to pick the section. nullopt says that the section
        // cannot be found, which is different from a section without rows.
        if (!indexPath || indexPath->section >= sections.size())
            return std::nullopt;
        return sections[indexPath->section];
    }
    QWidget* popoverViewForElement(const KDListViewElementPtr& element, const ui::IndexPath& indexPath) const override
    {
        // Notes the position asked for, so a test can check that the runner looked the row up
        // first. A row without a visible cell answers null.
        popoverAskedAt = indexPath;
        return visibleCells.value(element.get(), nullptr);
    }
    KDCollectionViewTemplateDelegate* commandHierarchyDelegate() const override { return stack; }
    KDCollectionViewTemplateProtocol* commandTemplateView() override { return &column; }
    // A plain list goes on loading into the same list, so a play request is kept for its later
    // rows; a grouped list keeps none.
    bool keepsPlayRequest() const override { return plain; }
    void willPushColumnForElement(const KDListViewElementPtr&) override
    {
        // The count lets a test show that the list was not even told of a push. The filter is
        // cleared here and nowhere else in this class, so a cleared filter proves the call.
        ++willPushCount;
        filterSet = false;
    }
    std::shared_ptr<KDRenderer> commandRenderer() const override { return renderer; }

    // Starts with one empty section, because load() appends to sections[0] without creating it.
    QList<QList<KDListViewElementPtr>> sections{{}};
    bool plain = true;
    bool filterSet = false;
    int willPushCount = 0;
    QHash<const KDListViewElement*, QWidget*> visibleCells;
    // Mutable because popoverViewForElement() is const but has to note what it was asked.
    mutable std::optional<ui::IndexPath> popoverAskedAt;
    KDCollectionViewTemplateDelegate* stack = nullptr;
    ColumnView column;
    std::shared_ptr<ScriptedRenderer> renderer = std::make_shared<ScriptedRenderer>();
};

// Makes a new record on each call, so two records with the same type and name have equal contents
// and different addresses.
KDMediaInfoPtr record(qint32 type, const QString& name)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(type);
    media->setFilename(name);
    return media;
}

// A row standing for a record of `type`; no record when `type` is negative.
KDListViewElementPtr row(const QString& name, qint32 type, KDCommandPtr command = nullptr,
                         QList<KDCommandPtr> extraCommands = {})
{
    // The true after the icon marks the row as one that may be unsupported by a target. The name
    // serves for both the row and its record.
    return KDListViewElement::elementWithName(name, QStringLiteral("%icons%/file.png"), true, nullptr,
                                              type < 0 ? nullptr : record(type, name),
                                              QStringLiteral("KDDefaultCell"), std::move(command),
                                              std::move(extraCommands));
}

class CommandRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The runner works through the list, so the list gets its stack before a test can run
        // anything.
        list.stack = &stack;
        runner = std::make_unique<KDCommandRunner>(&list);
    }

    // Appends rows to section 0 and returns them.
    QList<KDListViewElementPtr> load(const QList<KDListViewElementPtr>& rows)
    {
        list.sections[0].append(rows);
        return rows;
    }

    // Starts a play request with a type-5 command on a video row of the list.
    RecordingCommandPtr startVideoPlayback()
    {
        // The video row stays loaded and moves rows loaded later one place down. That row holds
        // the command too, so the command lives until both the row and the returned pointer are
        // gone.
        auto play = command(KDCommandTypePlayList);
        KDListViewElementPtr video = row(QStringLiteral("first.mkv"), KDMediaTypeVideo, play);
        load({video});
        runner->runCommand(play, video);
        return play;
    }

    ScriptedList list;
    RecordingStack stack;
    // Declared after the list it points to, so it is destroyed first. A test may also reset it
    // early to stand for a list that has gone away.
    std::unique_ptr<KDCommandRunner> runner;
};

// --- Opening columns (types 0 and 1) ---

TEST_F(CommandRunnerTest, OpenPushesColumnNamedAfterRowAtItsCurrentPosition)
{
    auto open = command(KDCommandTypeOpen);
    // Two rows go in front of the folder so that its expected position, item 2, cannot be mistaken
    // for a default of 0.
    load({row(QStringLiteral("a"), KDMediaTypeFolder), row(QStringLiteral("b"), KDMediaTypeFolder)});
    KDListViewElementPtr folder = row(QStringLiteral("Movies"), KDMediaTypeFolder, open);
    load({folder});
    list.filterSet = true;

    runner->runCommand(open, folder);

    ASSERT_EQ(stack.pushes.size(), 1u);
    EXPECT_EQ(stack.pushes[0].name, QStringLiteral("Movies"));
    // runCommand() was given no position, so the 2 comes from looking the row up in the list.
    EXPECT_EQ(stack.pushes[0].selected, ui::IndexPath::indexPathForItem(2, 0));
    ASSERT_TRUE(stack.pushes[0].view);
    EXPECT_EQ(stack.pushes[0].view->objectName(), QStringLiteral("plain"));
    EXPECT_EQ(stack.pushes[0].view->geometry(), QRect(10, 0, 320, 480)); // the frame the stack gave
    EXPECT_FALSE(list.filterSet) << "the list clears its filter before it pushes";
}

TEST_F(CommandRunnerTest, OpenOnRowNoLongerListedDoesNothing)
{
    auto open = command(KDCommandTypeOpen);
    // This row is not loaded, so the lookup gives nullopt and the runner stops before it tells the
    // list or the stack anything.
    KDListViewElementPtr gone = row(QStringLiteral("gone"), KDMediaTypeFolder, open);
    load({row(QStringLiteral("other"), KDMediaTypeFolder)});
    RecordingCommandPtr play = startVideoPlayback();

    runner->runCommand(open, gone);

    EXPECT_TRUE(stack.pushes.empty());
    EXPECT_EQ(list.willPushCount, 0);
    EXPECT_TRUE(runner->playRequest()) << "nothing was pushed, so the play request stays";
}

TEST_F(CommandRunnerTest, LoadAndOpenPushesWhenBlockComesBackAtTheRowsNewPosition)
{
    auto login = command(KDCommandTypeLoadAndOpen);
    KDListViewElementPtr host = row(QStringLiteral("NAS"), KDMediaTypeFolder, login);
    load({host});

    runner->runCommand(login, host);
    ASSERT_EQ(login->loadMedia.size(), 1);
    EXPECT_EQ(login->loadMedia[0], host->mediaInfo());
    EXPECT_TRUE(stack.pushes.empty()) << "nothing opens before the command answers";

    // The host was item 0 when it was tapped. The new row in front makes it item 1, so the push
    // below shows that the position is looked up when the answer comes and not remembered from the
    // tap.
    list.sections[0].prepend(row(QStringLiteral("new server"), KDMediaTypeFolder));
    login->pendingBlock(QVariant(QStringLiteral("smb://nas/")));

    ASSERT_EQ(stack.pushes.size(), 1u);
    EXPECT_EQ(stack.pushes[0].name, QStringLiteral("NAS"));
    EXPECT_EQ(stack.pushes[0].selected, ui::IndexPath::indexPathForItem(1, 0));
    ASSERT_TRUE(stack.pushes[0].view);
    // The answer given to the block reaches the command's second controllerWithFrame() as the user
    // info.
    EXPECT_EQ(stack.pushes[0].view->objectName(), QStringLiteral("info:smb://nas/"));
}

TEST_F(CommandRunnerTest, LoadAndOpenThatNeverAnswersOpensNothing)
{
    auto login = command(KDCommandTypeLoadAndOpen);
    KDListViewElementPtr host = row(QStringLiteral("NAS"), KDMediaTypeFolder, login);
    load({host});
    // A request has to exist before the load command runs, otherwise the last check could not tell
    // a request that was kept from one that was never made.
    RecordingCommandPtr play = startVideoPlayback();

    runner->runCommand(login, host);

    EXPECT_TRUE(stack.pushes.empty());
    EXPECT_TRUE(runner->playRequest()) << "the request goes only when a column opens";
}

TEST_F(CommandRunnerTest, LoadAndOpenAnsweringAfterRowLeftTheListPushesNothing)
{
    auto login = command(KDCommandTypeLoadAndOpen);
    KDListViewElementPtr host = row(QStringLiteral("NAS"), KDMediaTypeFolder, login);
    load({host});
    runner->runCommand(login, host);

    // The runner and the list still exist here; only the row is missing, so the late answer has no
    // position to open a column from.
    list.sections[0].clear();
    login->pendingBlock(QVariant(QStringLiteral("smb://nas/")));

    EXPECT_TRUE(stack.pushes.empty());
}

TEST_F(CommandRunnerTest, LoadAndOpenAnsweringAfterListWentAwayPushesNothing)
{
    auto login = command(KDCommandTypeLoadAndOpen);
    KDListViewElementPtr host = row(QStringLiteral("NAS"), KDMediaTypeFolder, login);
    load({host});
    runner->runCommand(login, host);

    // The command holds the block longer than the runner lives. The block has to notice this
    // before it uses the runner or the list, otherwise a late answer would reach a destroyed
    // object.
    runner.reset(); // the list and its runner are gone
    list.sections = {};
    login->pendingBlock(QVariant(QStringLiteral("smb://nas/")));

    EXPECT_TRUE(stack.pushes.empty());
    EXPECT_EQ(list.willPushCount, 0);
}

TEST_F(CommandRunnerTest, OpeningAColumnDropsThePlayRequest)
{
    // Both types that open a column are tried. A fresh request is started in each round because
    // the round before has dropped its own.
    for (qint32 type : {KDCommandTypeOpen, KDCommandTypeLoadAndOpen}) {
        SCOPED_TRACE(type);
        RecordingCommandPtr play = startVideoPlayback();
        ASSERT_TRUE(runner->playRequest());

        auto open = command(type);
        KDListViewElementPtr folder = row(QStringLiteral("folder"), KDMediaTypeFolder, open);
        load({folder});
        runner->runCommand(open, folder);
        // The load type stores a block and opens when it is called; the open type has pushed
        // already and leaves the block empty.
        if (open->pendingBlock)
            open->pendingBlock(QVariant(1));

        EXPECT_FALSE(runner->playRequest());
        // A video is used because it matches the kind of the dropped request, so only the missing
        // request can keep it out.
        runner->addItemsToPlaybackQueue({row(QStringLiteral("late.mkv"), KDMediaTypeVideo)});
        EXPECT_TRUE(play->additions.isEmpty()) << "rows after a push join nothing";
    }
}

// --- Commands on one record (types 2 and 3) ---

TEST_F(CommandRunnerTest, ExecuteGetsTheRowsRecordEvenWithoutOne)
{
    auto download = command(KDCommandTypeExecute);
    KDListViewElementPtr file = row(QStringLiteral("file.mkv"), KDMediaTypeVideo, download);
    // The type -1 makes a row without a record. The command is still run and is given null, so
    // commands of this type have to cope with null media.
    KDListViewElementPtr entry = row(QStringLiteral("Settings"), -1, download);

    runner->runCommand(download, file); // not even listed: type 2 does not look
    runner->runCommand(download, entry);

    ASSERT_EQ(download->executed.size(), 2);
    EXPECT_EQ(download->executed[0], file->mediaInfo());
    EXPECT_EQ(download->executed[1], nullptr);
}

TEST_F(CommandRunnerTest, ExecuteWithViewAnchorsOnTheCellShowingTheRow)
{
    auto openWith = command(KDCommandTypeExecuteWithView);
    KDListViewElementPtr shown = row(QStringLiteral("shown.mkv"), KDMediaTypeVideo, openWith);
    KDListViewElementPtr scrolledAway = row(QStringLiteral("away.mkv"), KDMediaTypeVideo, openWith);
    KDListViewElementPtr gone = row(QStringLiteral("gone.mkv"), KDMediaTypeVideo, openWith);
    load({shown, scrolledAway});
    QWidget anchor;
    // Three cases: the first row has a visible cell, the second is listed without one and still
    // runs with a null view, and the third is not listed and does not run.
    list.visibleCells.insert(shown.get(), &anchor);

    runner->runCommand(openWith, shown);
    EXPECT_EQ(list.popoverAskedAt, ui::IndexPath::indexPathForItem(0, 0));
    runner->runCommand(openWith, scrolledAway);
    EXPECT_EQ(list.popoverAskedAt, ui::IndexPath::indexPathForItem(1, 0));
    runner->runCommand(openWith, gone);

    ASSERT_EQ(openWith->executedWithView.size(), 2) << "a row no longer listed runs nothing";
    EXPECT_EQ(openWith->executedWithView[0].media, shown->mediaInfo());
    EXPECT_EQ(openWith->executedWithView[0].view, &anchor);
    EXPECT_EQ(openWith->executedWithView[1].media, scrolledAway->mediaInfo());
    EXPECT_EQ(openWith->executedWithView[1].view, nullptr);
}

// --- What is ignored ---

TEST_F(CommandRunnerTest, UnknownTypesAndMissingCommandsAreIgnored)
{
    // The known types run from 0 to 5, so -1 and 6 lie just outside the range and 42 well beyond
    // it.
    for (qint32 type : {-1, 6, 42}) {
        SCOPED_TRACE(type);
        auto odd = command(type);
        KDListViewElementPtr item = row(QStringLiteral("item.mkv"), KDMediaTypeVideo, odd);
        load({item});
        runner->runCommand(odd, item);
        runner->tapElement(item);
        EXPECT_EQ(odd->callCount(), 0);
    }
    KDListViewElementPtr bare = row(QStringLiteral("bare"), KDMediaTypeFolder);
    load({bare});
    // Three ways to have nothing to run: no command given, a row without a command, and no row at
    // all. None of them may open a column or show a warning.
    runner->runCommand(nullptr, bare);
    runner->tapElement(bare);
    runner->tapElement(nullptr);

    EXPECT_TRUE(stack.pushes.empty());
    EXPECT_TRUE(list.renderer->warnings.isEmpty());
}

// --- List-wide commands (types 4 and 5) ---

struct ListCase {
    // Also becomes the last part of the test's name, so labels must stay different from each other
    // after the characters are replaced.
    const char* label;
    QList<qint32> types;   // media type of each listed row (-1: no record)
    QList<int> refused;    // rows the target refuses
    // Index into types, so it counts the rows that will be left out as well.
    int tapped;
    QList<int> expected;   // rows whose records the command gets, in order
    // Index into expected, not into types. In the first case row 3 is tapped and the records of
    // rows 1, 3 and 5 are collected, so the start is 1.
    qsizetype start;
};

class ListCommandTest : public CommandRunnerTest, public ::testing::WithParamInterface<ListCase> {};

// Both list-wide types run on the same row and must collect the same records. The difference is
// that the play type is also told where to start.
TEST_P(ListCommandTest, CollectsPlayableRecordsOfTheTappedKind)
{
    const ListCase& c = GetParam();
    auto play = command(KDCommandTypePlayList);
    auto all = command(KDCommandTypeExecuteWithList);
    QList<KDListViewElementPtr> rows;
    for (int i = 0; i < c.types.size(); ++i)
        rows.append(row(QStringLiteral("row %1").arg(i), c.types[i], play));
    load(rows);
    // Has to be filled before the commands run, since the target is asked about each candidate
    // while the records are collected.
    for (int i : c.refused)
        list.renderer->refused.insert(rows[i].get());
    QList<KDMediaInfoPtr> expected;
    for (int i : c.expected)
        expected.append(rows[i]->mediaInfo());

    runner->runCommand(play, rows[c.tapped]);
    runner->runCommand(all, rows[c.tapped]);

    ASSERT_EQ(play->plays.size(), 1);
    EXPECT_EQ(play->plays[0].array, expected);
    EXPECT_EQ(play->plays[0].start, c.start);
    ASSERT_EQ(all->arrays.size(), 1);
    EXPECT_EQ(all->arrays[0], expected);
}

// Short names that keep the rows of the case table below on one line each.
constexpr qint32 M = KDMediaTypeMusic;
constexpr qint32 V = KDMediaTypeVideo;
constexpr qint32 I = KDMediaTypeImage;
constexpr qint32 F = KDMediaTypeFolder;

// In the second case five videos are listed and rows 0 and 1 are refused. Rows 2, 3 and 4 remain,
// so tapped row 3 is at index 1. In the fourth case the tapped row itself is refused; its record
// is not among the collected ones, and the start falls back to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListCommandTest,
    ::testing::Values(
        ListCase{"only the tapped kind", {F, V, M, V, I, V}, {}, 3, {1, 3, 5}, 1},
        ListCase{"target refuses some", {V, V, V, V, V}, {0, 1}, 3, {2, 3, 4}, 1},
        ListCase{"rows without record skipped", {-1, V, -1, V}, {}, 3, {1, 3}, 1},
        ListCase{"tapped row refused starts at 0", {V, V, V}, {1}, 1, {0, 2}, 0},
        ListCase{"single row", {F, I}, {}, 1, {1}, 0}),
    [](const ::testing::TestParamInfo<ListCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in the name of a parameterised
        // case, so "single row" becomes "single_row".
        std::string name = info.param.label;
        for (char& ch : name) {
            // The cast is needed because isalnum() is undefined for negative values, which a plain
            // char can have.
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
        return name;
    });

TEST_F(CommandRunnerTest, MusicListPlaysAllSongsFromTheTappedOne)
{
    auto play = command(KDCommandTypePlayList);
    QList<KDListViewElementPtr> folders, songs;
    for (int i = 0; i < 10; ++i)
        folders.append(row(QStringLiteral("Folder %1").arg(i), KDMediaTypeFolder, command(KDCommandTypeOpen)));
    for (int i = 0; i < 30; ++i)
        songs.append(row(QStringLiteral("Song %1").arg(i + 1), KDMediaTypeMusic, play));
    load(folders);
    load(songs);

    // This song is row 13 of the list, after ten folders and three songs. The start must still be
    // 3, since it counts within the collected songs.
    runner->tapElement(songs[3]);

    ASSERT_EQ(play->plays.size(), 1);
    const auto& [array, start] = play->plays[0];
    ASSERT_EQ(array.size(), 30);
    EXPECT_EQ(start, 3);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(array[i], songs[i]->mediaInfo());
}

TEST_F(CommandRunnerTest, StartIsFoundByIdentityNotByEqualContents)
{
    auto play = command(KDCommandTypePlayList);
    // Two rows standing for records with the same contents (as a list may
    // show the same file twice).
    KDListViewElementPtr first = row(QStringLiteral("same.mkv"), KDMediaTypeVideo, play);
    KDListViewElementPtr second = row(QStringLiteral("same.mkv"), KDMediaTypeVideo, play);
    // This row is made with the record of the first row, so two rows of the list point to one and
    // the same object.
    KDListViewElementPtr shared = KDListViewElement::elementWithName(
        QStringLiteral("alias"), QStringLiteral("%icons%/file.png"), first->mediaInfo(),
        QStringLiteral("KDDefaultCell"), play);
    load({first, second, shared});

    runner->runCommand(play, second);
    ASSERT_EQ(play->plays.size(), 1);
    // Comparing contents would find the first record and give 0. Only a comparison of addresses
    // gives 1 here.
    EXPECT_EQ(play->plays[0].start, 1);
    EXPECT_EQ(play->plays[0].array[1], second->mediaInfo());

    // A row sharing the first row's record starts where that record first is.
    runner->runCommand(play, shared);
    ASSERT_EQ(play->plays.size(), 2);
    // The tapped row is the third one, but its record already occurs at the first row, and the
    // first match counts.
    EXPECT_EQ(play->plays[1].start, 0);
}

TEST_F(CommandRunnerTest, ListCommandsOnRowWithoutKindDoNothing)
{
    auto play = command(KDCommandTypePlayList);
    auto all = command(KDCommandTypeExecuteWithList);
    // Type 0 is no kind. Without that rule, the other untyped row would match this one and be
    // collected with it.
    KDListViewElementPtr untyped = row(QStringLiteral("untyped"), 0, play);
    KDListViewElementPtr noRecord = row(QStringLiteral("entry"), -1, play);
    load({untyped, noRecord, row(QStringLiteral("other untyped"), 0)});

    for (const KDListViewElementPtr& r : {untyped, noRecord}) {
        runner->runCommand(play, r);
        runner->runCommand(all, r);
    }

    EXPECT_EQ(play->callCount(), 0);
    EXPECT_EQ(all->callCount(), 0);
    // A tap that plays nothing must not leave a request either, or rows loaded later would be
    // added to a playback that did not start.
    EXPECT_FALSE(runner->playRequest());
}

TEST_F(CommandRunnerTest, PlainListCollectsAlsoRowsHiddenByTheFilter)
{
    auto play = command(KDCommandTypePlayList);
    QList<KDListViewElementPtr> rows = load({row(QStringLiteral("a.mkv"), V, play), row(QStringLiteral("b.mkv"), V, play)});
    list.filterSet = true; // the context answers with all loaded rows whatever is shown

    runner->runCommand(play, rows[1]);

    ASSERT_EQ(play->plays.size(), 1);
    EXPECT_EQ(play->plays[0].array.size(), 2);
    EXPECT_EQ(play->plays[0].start, 1);
    EXPECT_TRUE(list.filterSet) << "playing does not touch the filter";
}

TEST_F(CommandRunnerTest, GroupedListCollectsOnlyTheTappedSectionAndKeepsNoRequest)
{
    // Makes the list answer with one section instead of all its rows, and makes it refuse to keep
    // a play request.
    list.plain = false;
    auto play = command(KDCommandTypePlayList);
    QList<KDListViewElementPtr> favourites{row(QStringLiteral("fav 1"), V, play), row(QStringLiteral("fav 2"), V, play)};
    QList<KDListViewElementPtr> history{row(QStringLiteral("hist 1"), V, play), row(QStringLiteral("hist 2"), V, play),
                                        row(QStringLiteral("hist 3"), V, play)};
    list.sections = {favourites, history};

    // The position comes with the tap and selects section 1. The favourites are of the same kind
    // and would be collected too if the section were ignored.
    runner->tapElement(history[2], ui::IndexPath::indexPathForItem(2, 1));

    ASSERT_EQ(play->plays.size(), 1);
    EXPECT_EQ(play->plays[0].array,
              (QList<KDMediaInfoPtr>{history[0]->mediaInfo(), history[1]->mediaInfo(), history[2]->mediaInfo()}));
    EXPECT_EQ(play->plays[0].start, 2);
    // There is no request because the list's keepsPlayRequest() is false, so the video handed over
    // next joins nothing.
    EXPECT_FALSE(runner->playRequest());

    runner->addItemsToPlaybackQueue({row(QStringLiteral("later"), V)});
    EXPECT_TRUE(play->additions.isEmpty());

    // The section went away between the tap and the run.
    runner->runCommand(play, favourites[0], ui::IndexPath::indexPathForItem(0, 5));
    // Section 5 lies beyond the two sections of the list, so the list answers nullopt and the
    // count stays at the one play from before.
    EXPECT_EQ(play->plays.size(), 1);
}

// --- Rows that arrive after a play request ---

TEST_F(CommandRunnerTest, PlayListStoresARequestWithTheTappedKindAndCurrentTarget)
{
    auto play = command(KDCommandTypePlayList);
    KDListViewElementPtr song = row(QStringLiteral("song"), KDMediaTypeMusic, play);
    load({song});

    runner->runCommand(play, song);

    KDRuntimeInfoPtr request = runner->playRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->command(), play);
    // The kind is taken from the tapped row's record and later decides which new rows may join.
    EXPECT_EQ(request->mediaType(), KDMediaTypeMusic);
    EXPECT_EQ(request->renderer(), list.renderer);

    // A later type-5 tap replaces it.
    auto other = command(KDCommandTypePlayList);
    KDListViewElementPtr video = row(QStringLiteral("video"), KDMediaTypeVideo, other);
    load({video});
    runner->runCommand(other, video);
    // One request is held at a time, so rows loaded from now on go to the second command only.
    ASSERT_TRUE(runner->playRequest());
    EXPECT_EQ(runner->playRequest()->command(), other);
    EXPECT_EQ(runner->playRequest()->mediaType(), KDMediaTypeVideo);
}

TEST_F(CommandRunnerTest, LaterRowsJoinThePlaybackInArrivalOrder)
{
    RecordingCommandPtr play = startVideoPlayback();
    // The target changes after the request: the request's own target decides.
    auto requestTarget = list.renderer;
    list.renderer = std::make_shared<ScriptedRenderer>(QStringLiteral("uuid:other"));

    KDListViewElementPtr v1 = row(QStringLiteral("v1.mkv"), V);
    KDListViewElementPtr refused = row(QStringLiteral("refused.mkv"), V);
    KDListViewElementPtr v2 = row(QStringLiteral("v2.mkv"), V);
    // The refusal is added after the request was made, so the target is asked again when the later
    // rows arrive.
    requestTarget->refused.insert(refused.get());
    list.renderer->refused.insert(v2.get()); // the new target's opinion does not count

    // Of these six rows two remain: the song and the folder are of another kind, one video is
    // refused by the request's target, and the entry has no record.
    runner->addItemsToPlaybackQueue({v1, row(QStringLiteral("song.mp3"), M), refused,
                                     row(QStringLiteral("folder"), F), row(QStringLiteral("entry"), -1), v2});
    runner->addItemsToPlaybackQueue({row(QStringLiteral("sub"), F)});

    ASSERT_EQ(play->additions.size(), 2);
    EXPECT_EQ(play->additions[0], (QList<KDMediaInfoPtr>{v1->mediaInfo(), v2->mediaInfo()}));
    EXPECT_TRUE(play->additions[1].isEmpty()) << "a batch without playable rows still reaches the command";
}

TEST_F(CommandRunnerTest, LaterRowsGoNowhereAfterDropOrWhenTheCommandIsGone)
{
    {
        // The command is still alive in this block, so the missing additions can only come from
        // the dropped request.
        RecordingCommandPtr play = startVideoPlayback();
        runner->dropPlayRequest(); // a new loader took over the list
        runner->addItemsToPlaybackQueue({row(QStringLiteral("late.mkv"), V)});
        EXPECT_TRUE(play->additions.isEmpty());
    }
    {
        RecordingCommandPtr play = startVideoPlayback();
        std::weak_ptr<RecordingCommand> weak = play;
        // The rows own the command too, including the row left over from the block above, so the
        // section has to be emptied before the last pointer is released.
        list.sections[0].clear();
        play.reset(); // the rows, and the command with them, are gone
        ASSERT_TRUE(weak.expired()) << "the request must not keep the command alive";
        // No command is left to inspect. The point of the call is that the runner finds the
        // command expired and leaves the new rows alone.
        runner->addItemsToPlaybackQueue({row(QStringLiteral("late.mkv"), V)});
    }
}

TEST_F(CommandRunnerTest, StillLoadingListFeedsVideosUntilAFolderOpens)
{
    auto play = command(KDCommandTypePlayList);
    auto open = command(KDCommandTypeOpen);
    // Each page has one row of every kind used here, and just the video can join a video playback.
    auto page = [&](int n) {
        QList<KDListViewElementPtr> rows{row(QStringLiteral("Folder %1").arg(n), F, open),
                                         row(QStringLiteral("Video %1").arg(n), V, play),
                                         row(QStringLiteral("Song %1").arg(n), M)};
        load(rows); // the list appends, then hands the batch on
        runner->addItemsToPlaybackQueue(rows);
        return rows;
    };

    // The first page is handed on before anything has been tapped, so there is no request and its
    // rows are not added anywhere.
    QList<KDListViewElementPtr> first = page(1);
    runner->tapElement(first[1]);
    QList<KDListViewElementPtr> second = page(2);
    ASSERT_EQ(play->additions.size(), 1);
    // The folder and the song of page 2 are left out, and the videos of page 1 are not added
    // again, since the tap had already collected the one listed.
    EXPECT_EQ(play->additions[0], QList<KDMediaInfoPtr>{second[1]->mediaInfo()});

    // Opening the folder drops the request, so page 3 arrives with nothing to join and the count
    // of additions stays at 1.
    runner->tapElement(second[0]); // open a folder
    ASSERT_EQ(stack.pushes.size(), 1u);
    page(3);
    EXPECT_EQ(play->additions.size(), 1);
}

// --- The tap and the long-press sheet ---

TEST_F(CommandRunnerTest, TapAsksTheStackThenTheTarget)
{
    auto exec = command(KDCommandTypeExecute);
    KDListViewElementPtr item = row(QStringLiteral("item"), V, exec);
    load({item});

    // The stack is asked first. While it says no, the target must not be asked, since asking it
    // could bring up a warning for a row that would not run anyway.
    stack.allow = false;
    runner->tapElement(item);
    ASSERT_EQ(stack.askedBy.size(), 1);
    EXPECT_EQ(stack.askedBy[0], &list.column);
    EXPECT_EQ(exec->callCount(), 0);
    EXPECT_TRUE(list.renderer->warnings.isEmpty()) << "a column that may not run asks no target";

    stack.allow = true;
    // Now the stack agrees and the target refuses: the user gets one warning for the tapped row,
    // and the command does not run.
    list.renderer->refused.insert(item.get());
    runner->tapElement(item);
    EXPECT_EQ(exec->callCount(), 0);
    ASSERT_EQ(list.renderer->warnings.size(), 1);
    EXPECT_EQ(list.renderer->warnings[0], item);

    list.renderer->refused.clear();
    runner->tapElement(item);
    EXPECT_EQ(exec->executed, QList<KDMediaInfoPtr>{item->mediaInfo()});
}

TEST_F(CommandRunnerTest, TapWithoutStackOrTargetRunsNothing)
{
    auto exec = command(KDCommandTypeExecute);
    KDListViewElementPtr item = row(QStringLiteral("item"), V, exec);
    load({item});

    // A missing stack gives no permission and a missing target accepts no row. Each is taken away
    // while the other is in place, so each check is tested by itself.
    list.stack = nullptr;
    runner->tapElement(item);
    list.stack = &stack;
    list.renderer = nullptr;
    runner->tapElement(item);

    EXPECT_EQ(exec->callCount(), 0);
}

TEST_F(CommandRunnerTest, SheetOffersDefaultThenExtraCommandsAfterTheTargetCheckOnly)
{
    auto play = command(KDCommandTypePlayList);
    auto download = command(KDCommandTypeExecute);
    auto remove = command(KDCommandTypeExecute);
    remove->setIsDelete(true);
    // The null among the extra commands must be skipped, so that the sheet does not offer an
    // action without a command.
    KDListViewElementPtr item = row(QStringLiteral("item"), V, play, {download, nullptr, remove});
    load({item});
    // Contrast with a tap, where this answer would stop everything. The empty askedBy below shows
    // that the stack was not consulted.
    stack.allow = false; // the sheet does not ask the stack

    const QList<KDCommandPtr> commands = runner->sheetCommandsForElement(item);
    EXPECT_EQ(commands, (QList<KDCommandPtr>{play, download, remove}));
    EXPECT_TRUE(stack.askedBy.isEmpty());

    // Choosing an action runs it by its type.
    runner->runCommand(commands[1], item);
    EXPECT_EQ(download->executed, QList<KDMediaInfoPtr>{item->mediaInfo()});

    // Without a default command the extra ones move up to the front, so the first entry of the
    // sheet is not necessarily the default.
    KDListViewElementPtr extrasOnly = row(QStringLiteral("extras"), V, nullptr, {download});
    EXPECT_EQ(runner->sheetCommandsForElement(extrasOnly), QList<KDCommandPtr>{download});
    EXPECT_TRUE(runner->sheetCommandsForElement(row(QStringLiteral("none"), V)).isEmpty());
    EXPECT_TRUE(list.renderer->warnings.isEmpty());
}

TEST_F(CommandRunnerTest, SheetForRowTheTargetRefusesShowsTheWarningInstead)
{
    auto download = command(KDCommandTypeExecute);
    KDListViewElementPtr item = row(QStringLiteral("item"), V, download);
    // The row is not loaded into the list: the target check needs the row itself and not its
    // position.
    list.renderer->refused.insert(item.get());

    // An empty answer also means a row without commands. The warning is what tells the two cases
    // apart.
    EXPECT_TRUE(runner->sheetCommandsForElement(item).isEmpty());
    ASSERT_EQ(list.renderer->warnings.size(), 1);
    EXPECT_EQ(list.renderer->warnings[0], item);
}

// A list that keeps no copy of the target asks the shared targets list.
class SharedTargetList : public ScriptedList {
public:
    std::shared_ptr<KDRenderer> commandRenderer() const override
    {
        // Goes back to the inherited default, which ScriptedList replaces with its own target.
        return KDCommandListContext::commandRenderer();
    }
};

// A runner over a list that asks the shared targets list, in a new home.
class CommandRunnerSharedTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shared list lives as long as the process, so it is dropped before the test and again
        // after it. Otherwise the current target of one test would be seen by the next.
        KDRenderersList::resetShared();
        list.stack = &stack;
    }
    void TearDown() override { KDRenderersList::resetShared(); }

    // Declared first, so it exists before the other members and is destroyed after them.
    testsupport::TestHome home;
    SharedTargetList list;
    RecordingStack stack;
    KDCommandRunner runner{&list};
};

TEST_F(CommandRunnerSharedTarget, UsesTheCurrentTargetOfTheSharedList)
{
    auto play = command(KDCommandTypePlayList);
    KDListViewElementPtr a = row(QStringLiteral("a.mkv"), V, play);
    KDListViewElementPtr b = row(QStringLiteral("b.mkv"), V, play);
    list.sections[0] = {a, b};

    auto target = std::make_shared<ScriptedRenderer>();
    // Refusing the first row serves both taps: tapping it shows the warning, and tapping the
    // second row must collect one record and not two.
    target->refused.insert(a.get());
    KDRenderersList::shared().setCurrentRenderer(target);

    runner.tapElement(a);
    EXPECT_EQ(target->warnings, QList<KDListViewElementPtr>{a});
    runner.tapElement(b);
    ASSERT_EQ(play->plays.size(), 1);
    EXPECT_EQ(play->plays[0].array, QList<KDMediaInfoPtr>{b->mediaInfo()});
    ASSERT_TRUE(runner.playRequest());
    EXPECT_EQ(runner.playRequest()->renderer(), target);

    // Lets go of the target while the rows that its refused set points to still exist.
    KDRenderersList::resetShared();
}

// Until the area owning the targets has registered, there is no target:
// rows are refused quietly, nothing plays, and nobody is told of a change.
TEST_F(CommandRunnerSharedTarget, WithoutRegisteredTargetsNothingPlays)
{
    ASSERT_TRUE(KDPlaybackTargets::provider()) << "the program's targets register as it loads";
    // Registering null takes the program's provider out and hands it to the test, which owns it
    // until it is registered again below.
    std::unique_ptr<KDPlaybackTargetProvider> program = KDPlaybackTargets::registerProvider(nullptr);

    auto play = command(KDCommandTypePlayList);
    KDListViewElementPtr a = row(QStringLiteral("a.mkv"), V, play);
    list.sections[0] = {a};
    int changes = 0;
    // Subscribes while no provider is registered. The address of the counter serves as the
    // observer's identity and is used again to remove it.
    KDPlaybackTargets::observeCurrentTarget(&changes, [&changes] { ++changes; });

    runner.tapElement(a);
    EXPECT_TRUE(play->plays.isEmpty());
    EXPECT_FALSE(runner.playRequest());
    EXPECT_TRUE(runner.sheetCommandsForElement(a).isEmpty());
    EXPECT_FALSE(KDPlaybackTargets::currentTarget());
    EXPECT_FALSE(KDPlaybackTargets::checkedCurrentTarget());
    EXPECT_FALSE(KDPlaybackTargets::deviceTarget());
    // A null target counts as this device for the kind and the label, although no device target
    // can be given at the moment.
    EXPECT_EQ(KDPlaybackTargets::kind(nullptr), KDPlaybackTargetDevice);
    EXPECT_EQ(KDPlaybackTargets::eventLabel(nullptr), QStringLiteral("on_device"));

    KDPlaybackTargets::registerProvider(std::move(program));
    foundation::NotificationCenter::defaultCenter().postNotification(
        KDRenderersList::rendererSettingsInfoUpdatedNotification());
    // The provider is back when the notification is posted, yet nothing is counted: an observer
    // added without a provider is not passed on to one registered later.
    EXPECT_EQ(changes, 0);
    // The observer's identity is the address of a local variable, so it must not stay registered
    // after the test returns.
    foundation::NotificationCenter::defaultCenter().removeObserver(&changes);

    // Back with the program's targets, this device is current and plays the row.
    EXPECT_EQ(KDPlaybackTargets::currentTarget(), KDPlaybackTargets::deviceTarget());
    runner.tapElement(a);
    EXPECT_EQ(play->plays.size(), 1);
}

// --- The base command and rows made by the factories ---

// Answers one English key in one translation context; everything else is
// left untranslated.
class OneKeyTranslator : public QTranslator {
public:
    OneKeyTranslator(QByteArray context, QByteArray english, QString translation)
        : m_context(std::move(context))
        , m_english(std::move(english))
        , m_translation(std::move(translation))
    {
        // Works from construction to destruction, so a test limits the translation to a scope by
        // placing the object.
        QCoreApplication::installTranslator(this);
    }
    ~OneKeyTranslator() override { QCoreApplication::removeTranslator(this); }

    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        // Both the context and the text have to match, so a lookup in the wrong context shows up
        // as an untranslated title.
        if (m_context == context && m_english == sourceText)
            return m_translation;
        // A null string tells Qt that this translator has no answer, and the source text is used
        // in the end.
        return {};
    }
    // A QTranslator without a loaded file counts as empty, and installTranslator() reports failure
    // for an empty one. This one answers from its members instead.
    bool isEmpty() const override { return false; }

private:
    QByteArray m_context;
    QByteArray m_english;
    QString m_translation;
};

// --- The long-press sheet ---

// A runner whose sheets are presented over a window of their own.
class CommandRunnerSheetTest : public CommandRunnerTest {
protected:
    CommandRunnerSheetTest()
    {
        // The window is made key, given a root controller and shown, so that the runner has a
        // place to present its sheets.
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        window.widget()->show();
    }
    // The key window is a program-wide pointer to the window member, so it is cleared before that
    // member is destroyed.
    ~CommandRunnerSheetTest() override { ui::Application::setKeyWindow(nullptr); }

    // Null when nothing is presented and also when the presented controller is not an alert, so a
    // test can use it for both answers.
    KNAlertController* sheet() const { return qobject_cast<KNAlertController*>(root->presentedViewController()); }

    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
};

TEST_F(CommandRunnerSheetTest, SheetMarksOnlyExtraDeletesDestructiveAndRunsTheChoiceAtThePressedPosition)
{
    list.plain = false;
    auto play = command(KDCommandTypePlayList);
    play->setName(QStringLiteral("Play"));
    play->setIsDelete(true); // the default command stays a plain action even so
    auto remove = command(KDCommandTypeExecute);
    remove->setName(QStringLiteral("Delete"));
    remove->setIsDelete(true);
    KDListViewElementPtr elsewhere = row(QStringLiteral("elsewhere.mkv"), V);
    KDListViewElementPtr pressed = row(QStringLiteral("pressed.mkv"), V, play, {remove});
    KDListViewElementPtr next = row(QStringLiteral("next.mkv"), V);
    // The pressed row is the first item of section 1. A third video in section 0 would be
    // collected as well if the position were lost between the press and the choice.
    list.sections = {{elsewhere}, {pressed, next}};
    // Not a list cell, so it has no popover view of its own: the sheet
    // points at the cell itself.
    auto* cell = new QWidget(root->view());
    cell->setGeometry(40, 80, 300, 44);
    // The title of the cancel action is looked up under the class whose meta-object is passed with
    // the call below, so the translation has to appear although the runner itself is another
    // class.
    const OneKeyTranslator german("KDGroupedCollectionView", "Cancel", QStringLiteral("Abbrechen"));

    runner->presentSheetForElement(pressed, cell, ui::IndexPath::indexPathForItem(0, 1),
                                   KDGroupedCollectionView::staticMetaObject);

    KNAlertController* shown = sheet();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->title(), QStringLiteral("pressed.mkv"));
    EXPECT_EQ(shown->preferredStyle(), ui::AlertController::StyleActionSheet);
    EXPECT_EQ(shown->popoverPresentationController()->sourceView(), cell);
    // The rectangle is in the cell's own coordinates. It starts at 0,0 and not at 40,80, where the
    // cell lies in its parent.
    EXPECT_EQ(shown->popoverPresentationController()->sourceRect(), QRectF(0, 0, 300, 44));
    QStringList titles;
    QList<ui::AlertAction::Style> styles;
    for (const KNAlertActionPtr& action : shown->actions()) {
        titles.append(action->title());
        styles.append(action->style());
    }
    // The order is the default command, then the extra ones, then cancel. An action's index
    // therefore depends on how many commands the row has.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Play"), QStringLiteral("Delete"), QStringLiteral("Abbrechen")}));
    EXPECT_EQ(styles, (QList<ui::AlertAction::Style>{ui::AlertAction::StyleDefault, ui::AlertAction::StyleDestructive,
                                                     ui::AlertAction::StyleCancel}));
    EXPECT_EQ(play->callCount(), 0) << "presenting runs nothing";

    // The list-wide command collects from the section the row was pressed in.
    shown->performAction(0);
    ASSERT_EQ(play->plays.size(), 1);
    // Both rows of section 1 are collected and the video of section 0 is not, so the position
    // given when the sheet was presented is still in use when the choice is made.
    EXPECT_EQ(play->plays[0].array, (QList<KDMediaInfoPtr>{pressed->mediaInfo(), next->mediaInfo()}));
    EXPECT_EQ(play->plays[0].start, 0);
    EXPECT_EQ(remove->callCount(), 0);
}

TEST_F(CommandRunnerSheetTest, NoSheetWithoutACellAndNothingRunsOnceTheRunnerIsGone)
{
    auto exec = command(KDCommandTypeExecute);
    KDListViewElementPtr item = row(QStringLiteral("item"), V, exec);
    load({item});
    auto* cell = new QWidget(root->view());
    cell->setGeometry(0, 0, 300, 44);

    // A sheet needs a cell to point at and a row to act on. Each is left out in turn, and nothing
    // may be presented in either case.
    runner->presentSheetForElement(item, nullptr, std::nullopt, KDGroupedCollectionView::staticMetaObject);
    EXPECT_EQ(sheet(), nullptr);
    runner->presentSheetForElement(nullptr, cell, std::nullopt, KDGroupedCollectionView::staticMetaObject);
    EXPECT_EQ(sheet(), nullptr);

    runner->presentSheetForElement(item, cell, std::nullopt, KDGroupedCollectionView::staticMetaObject);
    KNAlertController* shown = sheet();
    ASSERT_NE(shown, nullptr);
    // The sheet and its actions are still there, and the row still holds the command. The action
    // has to check that its runner exists before it runs anything.
    runner.reset(); // the list went away while its sheet stayed open
    shown->performAction(0);
    EXPECT_EQ(exec->callCount(), 0);
}

class BrowseCommand : public KDCommand {
public:
    BrowseCommand() { setType(KDCommandTypeOpen); }
};

TEST(KDCommandBase, DefaultsToExecuteNamedOpenAndNotDestructive)
{
    // Made and read before any translator is installed, so the English source text comes through.
    const KDCommandPtr untranslated = KDCommand::command();
    EXPECT_EQ(untranslated->name(), QStringLiteral("Open"));

    // The name is looked up in the program's one translation context.
    OneKeyTranslator german("Vantroc", "Open", QStringLiteral("\u00d6ffnen"));
    const KDCommandPtr command = KDCommand::command();
    EXPECT_EQ(command->name(), QStringLiteral("\u00d6ffnen"));
    // The number is checked as well as the name, so that a renumbered enum is noticed.
    EXPECT_EQ(command->type(), 2);
    EXPECT_EQ(command->type(), KDCommandTypeExecute);
    EXPECT_FALSE(command->isDelete());
    // The base class makes no column in either overload; a command that opens one has to override
    // the overload that matches its type.
    EXPECT_EQ(command->controllerWithFrame(QRectF(0, 0, 320, 480)), nullptr);
    EXPECT_EQ(command->controllerWithFrame(QRectF(0, 0, 320, 480), QVariant(1)), nullptr);

    // command<T>() makes the receiving class, whose constructor sets its own
    // type over the base defaults.
    const std::shared_ptr<BrowseCommand> browse = KDCommand::command<BrowseCommand>();
    EXPECT_EQ(browse->type(), KDCommandTypeOpen);
    EXPECT_EQ(browse->name(), QStringLiteral("\u00d6ffnen"));
    EXPECT_FALSE(browse->isDelete());
}

TEST_F(CommandRunnerTest, BaseLoadAndOpenNeverCallsItsBlockSoNoColumnOpens)
{
    const KDCommandPtr base = KDCommand::command();
    int calls = 0;
    // The base version takes the block and drops it. A subclass of the load type must override
    // this method, or its column will not open.
    base->executeAndLoadWithMedia(record(F, QStringLiteral("NAS")), [&](const QVariant&) { ++calls; });
    EXPECT_EQ(calls, 0);

    // The same base object is now run through the runner, which must leave the list, the stack and
    // the play request as they are.
    base->setType(KDCommandTypeLoadAndOpen);
    KDListViewElementPtr host = row(QStringLiteral("NAS"), F, base);
    load({host});
    RecordingCommandPtr play = startVideoPlayback();

    runner->runCommand(base, host);
    runner->tapElement(host);
    // Gives a call that was only queued the chance to run, so that a late push would be caught
    // too.
    QCoreApplication::processEvents();

    EXPECT_TRUE(stack.pushes.empty());
    EXPECT_EQ(list.willPushCount, 0);
    EXPECT_TRUE(runner->playRequest()) << "no column opened, so the play request stays";
}

TEST_F(CommandRunnerTest, RowFromTheShortFactoryOffersOnlyItsDefaultCommand)
{
    auto open = command(KDCommandTypeOpen);
    const KDMediaInfoPtr media = record(V, QStringLiteral("clip.mkv"));
    // The short form takes no details, cover art, support flag or extra commands. The checks below
    // fix what a row has in their place: a null string, no art, false and an empty list.
    const KDListViewElementPtr element = KDListViewElement::elementWithName(
        QStringLiteral("clip.mkv"), QStringLiteral("%icons%/video.png"), media, QStringLiteral("KDDefaultCell"), open);
    load({element});

    EXPECT_EQ(element->name(), QStringLiteral("clip.mkv"));
    EXPECT_EQ(element->icon(), QStringLiteral("%icons%/video.png"));
    EXPECT_EQ(element->mediaInfo(), media);
    EXPECT_EQ(element->cellClass(), QStringLiteral("KDDefaultCell"));
    EXPECT_EQ(element->command(), open);
    EXPECT_TRUE(element->details().isNull());
    EXPECT_EQ(element->coverArt(), nullptr);
    // A row made this way is not marked as one that may be unsupported, in contrast to the longer
    // factories, where the caller passes the flag.
    EXPECT_FALSE(element->canBeUnsupported());
    EXPECT_TRUE(element->extraCommands().isEmpty());

    EXPECT_EQ(runner->sheetCommandsForElement(element), QList<KDCommandPtr>{open});
}

// A row class of its own, as the servers list has, made through the factories.
class ServerRow : public KDListViewElement {
public:
    using KDListViewElement::KDListViewElement;
    // Set by the member initialiser, so reading 7 shows that a real ServerRow was constructed and
    // not a plain row.
    int kind = 7;
};

TEST_F(CommandRunnerTest, FactoriesMakeRowsOfTheNamedSubclass)
{
    // Checked by the compiler without calling the factory: leaving out the template argument has
    // to give a pointer to the plain row class.
    static_assert(std::is_same_v<decltype(KDListViewElement::elementWithName(QString(), QString(), nullptr, QString(),
                                                                            nullptr)),
                                 KDListViewElementPtr>,
                  "the factories make plain rows by default");
    auto open = command(KDCommandTypeOpen);
    auto extra = command(KDCommandTypeExecute);
    const KDMediaInfoPtr media = record(F, QStringLiteral("NAS"));

    // The class has to be named as the template argument too. Calling an inherited static method
    // through ServerRow does not tell the method which class to make.
    const std::shared_ptr<ServerRow> shortForm = ServerRow::elementWithName<ServerRow>(
        QStringLiteral("NAS"), QStringLiteral("%icons%/server.png"), media, QStringLiteral("KDServerCell"), open);
    // The two longer forms differ in the details text, which follows the name in the second one.
    // The icon therefore moves one place along.
    const std::shared_ptr<ServerRow> noDetails = ServerRow::elementWithName<ServerRow>(
        QStringLiteral("NAS"), QStringLiteral("%icons%/server.png"), true, nullptr, media,
        QStringLiteral("KDServerCell"), open, {extra});
    const std::shared_ptr<ServerRow> full = ServerRow::elementWithName<ServerRow>(
        QStringLiteral("NAS"), QStringLiteral("192.168.1.2"), QStringLiteral("%icons%/server.png"), true, nullptr,
        media, QStringLiteral("KDServerCell"), open, {extra});

    for (const std::shared_ptr<ServerRow>& server : {shortForm, noDetails, full}) {
        ASSERT_TRUE(server);
        EXPECT_EQ(server->kind, 7);
        EXPECT_EQ(server->name(), QStringLiteral("NAS"));
        EXPECT_EQ(server->mediaInfo(), media);
        EXPECT_EQ(server->cellClass(), QStringLiteral("KDServerCell"));
        EXPECT_EQ(server->command(), open);
        // The list and its runner see a plain row.
        const KDListViewElementPtr element = server;
        // Casting back gives the same object, so code that knows the subclass can reach its extra
        // fields from the plain row that the list hands out.
        EXPECT_EQ(std::dynamic_pointer_cast<ServerRow>(element), server);
    }
    EXPECT_FALSE(shortForm->canBeUnsupported());
    EXPECT_TRUE(noDetails->details().isNull());
    EXPECT_TRUE(noDetails->canBeUnsupported());
    EXPECT_EQ(full->details(), QStringLiteral("192.168.1.2"));
    // The extra command given to the longer form appears in the sheet after the default one, while
    // the short form has just its default.
    EXPECT_EQ(runner->sheetCommandsForElement(full), (QList<KDCommandPtr>{open, extra}));
    EXPECT_EQ(runner->sheetCommandsForElement(shortForm), QList<KDCommandPtr>{open});
}

} // namespace
