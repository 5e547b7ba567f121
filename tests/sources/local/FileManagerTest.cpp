// The file manager of Documents: the kinds it shows (chosen by click or by
// keyboard), its bars and buttons, selection, opening subfolders, creating
// folders (typed by the kind, with refused names), deleting with confirmation
// (and reporting what could not be removed), handing the selection to the
// folder picker, and a picture.

#include "FileManagerTestSupport.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/CustomViewBarButton.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"
#include "sources/local/KDFoldersTree.h"
#include "support/FocusRing.h"

#include <QLineEdit>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using filemanagertest::DocumentsFixture;

// Runs a real KDFileManager against real entries on disk. A test first creates entries through the
// fixture, then showManager() presents the manager, and the test clicks rows or calls handlers
// such as onDelete() and onMove(). Results are checked twice: in the names the manager lists and
// in what is left on disk. Rows are addressed by their position in files(), so the helpers
// translate between names and rows. The kind is static state of KDFileManager, shared by managers
// opened one after another, and it decides both which entries are listed and which suffix a new
// folder gets.
class FileManagerTest : public DocumentsFixture {
protected:
    // Documents with one entry of every type.
    void fillDocuments()
    {
        // The suffix of a folder ties it to one kind and is dropped in the row: "Tunes.music" is
        // listed as "Tunes" while kind 0 is chosen. "Plain" has no suffix, so it shows up under
        // all three kinds.
        makeFolder(QStringLiteral("Plain"));
        makeFolder(QStringLiteral("Tunes.music"));
        makeFolder(QStringLiteral("Clips.videos"));
        makeFolder(QStringLiteral("Shots.images"));
        makeFile(QStringLiteral("song.mp3"));
        makeFile(QStringLiteral("movie.mkv"));
        makeFile(QStringLiteral("movie.srt"));
        makeFile(QStringLiteral("photo.jpg"));
    }

    // A file manager shown at the root of a presented navigation controller.
    KDFileManager* showManager(const QString& folder = QString())
    {
        // An empty folder name stands for Documents itself; otherwise the path is relative to
        // Documents, with suffixes kept, as in "Tunes.music".
        auto* manager = new KDFileManager(folder);
        navigation = present(manager);
        manager->view();
        // Layout is forced here so that tests can read cells and geometry straight away, without
        // waiting for the event loop.
        manager->tableView()->layoutIfNeeded();
        return manager;
    }

    static QStringList rowNames(KDFileManager* manager)
    {
        // These are display names in list order, so an index in this list is also a row number in
        // section 0.
        QStringList names;
        for (const KDFilePtr& file : manager->files())
            names.append(file->name());
        return names;
    }

    static ui::TableViewCell* cell(KDFileManager* manager, int row)
    {
        // A refresh or a change of kind may have altered the rows since the last layout, so
        // pending layout runs before the cell is looked up.
        manager->tableView()->layoutIfNeeded();
        return manager->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, row});
    }

    static void tapRow(KDFileManager* manager, int row)
    {
        // A fatal assertion returns from this helper only, not from the calling test. The helper
        // has to return void for ASSERT_NE to compile.
        ui::TableViewCell* c = cell(manager, row);
        ASSERT_NE(c, nullptr) << row;
        // A folder row also holds an open button, which does not select. The click therefore goes
        // to a fixed point near the left edge, halfway down the row.
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(40, c->height() / 2));
    }

    static void selectRows(KDFileManager* manager, const QList<int>& rows)
    {
        // A tap toggles its row, so the rows given must be distinct and unselected at the start; a
        // row listed twice would end up deselected.
        for (int row : rows)
            tapRow(manager, row);
    }

    static int rowOf(KDFileManager* manager, const QString& name)
    {
        // Gives -1 when the name is not listed. With equal display names the first one wins, which
        // can happen when different bytes decode to the same text.
        return int(rowNames(manager).indexOf(name));
    }

    static ui::AlertController* presentedAlert(KDFileManager* manager)
    {
        // Null both when nothing is presented and when the presented controller is not an alert,
        // so callers assert on it before use.
        return qobject_cast<ui::AlertController*>(manager->presentedViewController());
    }

    // Opens "Create a new folder", types `name` and answers OK.
    void createFolder(KDFileManager* manager, const QString& name)
    {
        manager->onCreateFolder();
        ui::AlertController* alert = presentedAlert(manager);
        ASSERT_NE(alert, nullptr);
        ASSERT_EQ(alert->textFields().size(), 1);
        alert->textFields().first()->setText(name);
        // Actions are addressed by position: 0 is Cancel and 1 is OK. The text must be set before
        // this call, because OK reads it.
        alert->performAction(1);
        // This holds for refused names too: a failure is not presented on the manager itself, so
        // tests read it with takeError() or errorAlert().
        EXPECT_EQ(manager->presentedViewController(), nullptr);
    }

    // Set by showManager() and overwritten by its next call. It is null until then, and a test
    // that shows a second manager dismisses the first one beforehand.
    ui::NavigationController* navigation = nullptr;
};

// ---------------------------------------------------------------------------
// Kinds

struct KindCase {
    // The same number serves as segment index, as argument of segmentedControlValueChanged() and
    // as value of KDFileManager::state().
    int kind;
    // Expected rows in order: folders come before files, and each group is sorted by name. For
    // kind 1 that gives Clips, Plain, then movie.mkv, movie.srt.
    QStringList names;
};

TEST_F(FileManagerTest, EachKindShowsPlainFoldersAndItsOwnEntriesOnly)
{
    fillDocuments();
    const QList<KindCase> cases = {
        {0, {QStringLiteral("Plain"), QStringLiteral("Tunes"), QStringLiteral("song.mp3")}},
        {1, {QStringLiteral("Clips"), QStringLiteral("Plain"), QStringLiteral("movie.mkv"), QStringLiteral("movie.srt")}},
        {2, {QStringLiteral("Plain"), QStringLiteral("Shots"), QStringLiteral("photo.jpg")}},
    };
    KDFileManager* manager = showManager();
    ASSERT_NE(manager->segmentedControl(), nullptr);
    for (const KindCase& c : cases) {
        // One manager goes through the kinds in turn, so each step also shows that the rows of the
        // previous kind are gone.
        manager->segmentedControlValueChanged(c.kind);
        EXPECT_EQ(KDFileManager::state(), c.kind);
        EXPECT_EQ(rowNames(manager), c.names) << "kind " << c.kind;
        // Compares the table with the model: a list that changed without the table being reloaded
        // would pass the name check but fail here.
        EXPECT_EQ(manager->tableView()->numberOfItemsInSection(0), c.names.size());
    }
}

TEST_F(FileManagerTest, TheKindSetElsewhereIsTheSelectedSegmentOfTheNextFileManager)
{
    fillDocuments();
    // Must come before showManager(), since the new manager takes its selected segment and its
    // first list from this value.
    KDFileManager::setState(1); // as when a Videos list opens
    KDFileManager* manager = showManager();
    EXPECT_EQ(manager->segmentedControl()->selectedSegmentIndex(), 1);
    EXPECT_EQ(rowNames(manager).size(), 4);

    // A click on the images segment changes the kind for the whole process.
    ui::SegmentedControl* control = manager->segmentedControl();
    // A real click on the middle of segment 2, so the path from the mouse event to the change of
    // kind is covered, not just the handler.
    QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(2).center().toPoint());
    EXPECT_EQ(KDFileManager::state(), 2);
    EXPECT_EQ(rowNames(manager), (QStringList{QStringLiteral("Plain"), QStringLiteral("Shots"),
                                              QStringLiteral("photo.jpg")}));
    // The first manager has to go before another can be presented from the root. The next one then
    // starts on segment 2 purely from the static state.
    root->dismissViewController();
    EXPECT_EQ(showManager()->segmentedControl()->selectedSegmentIndex(), 2);
}

TEST_F(FileManagerTest, TabReachesTheKindsAndLeftAndRightChangeTheKind)
{
    fillDocuments();
    window.widget()->activateWindow();
    // Keyboard focus needs an active window. Without this wait, the key presses below could arrive
    // while no widget has focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    KDFileManager* manager = showManager();
    ui::SegmentedControl* kinds = manager->segmentedControl();
    ASSERT_EQ(kinds->selectedSegmentIndex(), 0);
    const auto press = [this](Qt::Key key) {
        // Keys go to the window, not to the control, so that Qt's own focus handling decides who
        // receives them.
        QTest::keyClick(window.widget()->windowHandle(), key);
        QCoreApplication::processEvents();
    };
    // Taken before the control has focus. The focus ring is detected as a difference from this
    // picture, so it must precede the first Tab.
    const QImage plain = kinds->grab().toImage();
    // The number of Tabs depends on how many focusable widgets come first, so the loop stops at
    // the control. The limit of 8 turns an unreachable control into a failure instead of an
    // endless loop.
    for (int i = 0; i < 8 && window.widget()->focusWidget() != kinds; ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(window.widget()->focusWidget(), kinds) << "Tab never reached the kinds";
    EXPECT_TRUE(testsupport::drawsFocusRing(kinds, plain));
    press(Qt::Key_Right);
    EXPECT_EQ(KDFileManager::state(), 1);
    EXPECT_EQ(rowNames(manager), (QStringList{QStringLiteral("Clips"), QStringLiteral("Plain"),
                                              QStringLiteral("movie.mkv"), QStringLiteral("movie.srt")}));
    press(Qt::Key_Left);
    EXPECT_EQ(KDFileManager::state(), 0);
    // Changing the kind reloads the list twice here, and the focus must survive that, or a second
    // arrow key would go elsewhere.
    EXPECT_EQ(window.widget()->focusWidget(), kinds);
}

// ---------------------------------------------------------------------------
// Screen

TEST_F(FileManagerTest, RootScreenHasKindsDoneAndAToolbarOfAddMoveAndDelete)
{
    fillDocuments();
    KDFileManager* manager = showManager();
    EXPECT_EQ(manager->title(), QStringLiteral("Documents"));
    EXPECT_EQ(manager->preferredContentSize(), QSizeF(600, 600));
    EXPECT_EQ(manager->tableView()->rowHeight(), 56);
    EXPECT_TRUE(manager->tableView()->allowsMultipleSelection());
    EXPECT_TRUE(manager->isModalInPresentation());

    auto* left = qobject_cast<ui::CustomViewBarButton*>(manager->leftBarButton());
    ASSERT_NE(left, nullptr);
    // The kinds sit in the left bar button as a custom view, so the wrapper is checked first and
    // then the control inside it.
    EXPECT_EQ(left->customView(), manager->segmentedControl());
    EXPECT_EQ(manager->segmentedControl()->numberOfSegments(), 3);
    EXPECT_EQ(manager->rightBarButton(), manager->doneButton());
    EXPECT_EQ(manager->doneButton()->text(), QStringLiteral("Done"));

    // The null entries are the flexible spaces between the three buttons.
    EXPECT_EQ(manager->toolbar()->items(),
              (QList<QWidget*>{manager->addButton(), nullptr, manager->moveButton(), nullptr, manager->deleteButton()}));
    EXPECT_TRUE(manager->toolbar()->isVisible());
    EXPECT_TRUE(manager->addButton()->isEnabled());
    EXPECT_FALSE(manager->moveButton()->isEnabled());
    EXPECT_FALSE(manager->deleteButton()->isEnabled());
    // Flexible spaces put move in the middle and delete at the right edge.
    const int width = manager->toolbar()->width();
    // The limits scale with the toolbar. At a width of 600, add must end before 150, the centre of
    // move must lie within 2 of 300, and delete must start after 450.
    EXPECT_LT(manager->addButton()->geometry().right(), width / 4);
    EXPECT_NEAR(manager->moveButton()->geometry().center().x(), width / 2, 2);
    EXPECT_GT(manager->deleteButton()->geometry().left(), width * 3 / 4);

    // A click beside the popover leaves it open.
    const QPoint outside(4, window.widget()->height() - 4);
    // The point is 4 pixels in from the left and bottom edges of the window. The click goes to
    // whichever widget lies there, in that widget's own coordinates, as a user's click would.
    QWidget* target = window.widget()->childAt(outside);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window.widget(), outside));
    EXPECT_EQ(root->presentedViewController(), navigation);
}

TEST_F(FileManagerTest, RowsShowNameAndTypeImageAndFoldersGetAnOpenButton)
{
    fillDocuments();
    // Kind 1 gives a list with both a folder and a video, so the two sorts of row can be compared
    // side by side.
    KDFileManager::setState(1);
    KDFileManager* manager = showManager();
    const int folder = rowOf(manager, QStringLiteral("Clips"));
    const int video = rowOf(manager, QStringLiteral("movie.mkv"));
    ui::TableViewCell* folderCell = cell(manager, folder);
    ui::TableViewCell* videoCell = cell(manager, video);
    ASSERT_NE(folderCell, nullptr);
    ASSERT_NE(videoCell, nullptr);
    EXPECT_EQ(folderCell->reuseIdentifier(), QStringLiteral("CellIdentifier"));
    EXPECT_EQ(folderCell->textLabel()->text(), QStringLiteral("Clips"));
    EXPECT_EQ(folderCell->textLabel()->font(), ui::Label::systemFont(16));
    EXPECT_EQ(folderCell->textLabel()->numberOfLines(), 2);
    EXPECT_FALSE(folderCell->imageView()->image().isNull());
    EXPECT_NE(folderCell->imageView()->image(), videoCell->imageView()->image());
    ASSERT_NE(folderCell->accessoryView(), nullptr);
    EXPECT_EQ(folderCell->accessoryView()->size(), QSize(30, 30));
    // The open button carries its row number in the "tag" property, the same number
    // accessoryButtonTapped() takes. A stale tag would open the wrong folder.
    EXPECT_EQ(folderCell->accessoryView()->property("tag").toInt(), folder);
    EXPECT_EQ(videoCell->accessoryView(), nullptr);
}

TEST_F(FileManagerTest, FolderButtonOpensTheFolderAndDoneClosesFromAnyDepth)
{
    fillDocuments();
    makeFolder(QStringLiteral("Tunes.music/Live.music"));
    KDFileManager* manager = showManager();
    ui::TableViewCell* c = cell(manager, rowOf(manager, QStringLiteral("Tunes")));
    ASSERT_NE(c, nullptr);
    // (15, 15) is the middle of the 30 by 30 button.
    QTest::mouseClick(c->accessoryView(), Qt::LeftButton, {}, QPoint(15, 15));

    // The folder opens as a second manager on the same navigation controller, so the outer manager
    // stays alive underneath and can still be checked.
    auto* inner = qobject_cast<KDFileManager*>(navigation->topViewController());
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(inner, manager);
    EXPECT_EQ(inner->folder(), QStringLiteral("Tunes.music"));
    EXPECT_EQ(inner->title(), QStringLiteral("Tunes"));
    // Only the manager of Documents offers the kinds; one opened for a subfolder lists by the kind
    // already chosen.
    EXPECT_EQ(inner->segmentedControl(), nullptr);
    EXPECT_EQ(rowNames(inner), QStringList{QStringLiteral("Live")});
    EXPECT_TRUE(manager->tableView()->indexPathsForSelectedItems().isEmpty()) << "the tap did not select";

    inner->accessoryButtonTapped(0);
    auto* deepest = qobject_cast<KDFileManager*>(navigation->topViewController());
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->folder(), QStringLiteral("Tunes.music/Live.music"));
    // The title is the path below Documents with just the last suffix dropped:
    // "Tunes.music/Live.music" becomes "Tunes.music/Live".
    EXPECT_EQ(deepest->title(), QStringLiteral("Tunes.music/Live"));

    QTest::mouseClick(deepest->doneButton(), Qt::LeftButton);
    // Done dismisses the whole presentation, two levels deep here, instead of going back one
    // folder.
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(FileManagerTest, MoveAndDeleteFollowWhetherAnyRowIsSelected)
{
    fillDocuments();
    KDFileManager* manager = showManager();
    tapRow(manager, 0);
    EXPECT_TRUE(manager->moveButton()->isEnabled());
    EXPECT_TRUE(manager->deleteButton()->isEnabled());
    // The selection goes from {0} to {0, 2}, then {2}, then empty. The buttons must follow whether
    // it is empty, not whether the last tap selected or deselected.
    tapRow(manager, 2);
    tapRow(manager, 0); // deselects; row 2 still selected
    EXPECT_TRUE(manager->moveButton()->isEnabled());
    EXPECT_TRUE(manager->deleteButton()->isEnabled());
    tapRow(manager, 2);
    EXPECT_FALSE(manager->moveButton()->isEnabled());
    EXPECT_FALSE(manager->deleteButton()->isEnabled());

    // Nothing selected: neither asks anything.
    manager->onDelete();
    manager->onMove();
    EXPECT_EQ(manager->presentedViewController(), nullptr);
    EXPECT_EQ(navigation->topViewController(), manager);
}

// ---------------------------------------------------------------------------
// Create folder

TEST_F(FileManagerTest, CreateFolderAsksForANameAndAddsTheKindSuffix)
{
    KDFileManager* manager = showManager();
    manager->onCreateFolder();
    ui::AlertController* alert = presentedAlert(manager);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Create a new folder"));
    EXPECT_EQ(alert->message(), QStringLiteral("Enter folder name:"));
    EXPECT_EQ(alert->preferredStyle(), ui::AlertController::StyleAlert);
    ASSERT_EQ(alert->actions().size(), 2);
    EXPECT_EQ(alert->actions().at(0)->title(), QStringLiteral("Cancel"));
    EXPECT_EQ(alert->actions().at(1)->title(), QStringLiteral("OK"));
    // A name is typed before Cancel so that the check below shows the text being discarded, not
    // merely an empty field being ignored.
    alert->textFields().first()->setText(QStringLiteral("Ignored"));
    alert->performAction(0);
    EXPECT_FALSE(exists(QStringLiteral("Ignored.music")));

    struct SuffixCase {
        int kind;
        const char* name;
        const char* created;
    };
    for (const SuffixCase& c : {SuffixCase{0, "Live", "Live.music"}, SuffixCase{1, "Trips", "Trips.videos"},
                                SuffixCase{2, "Summer", "Summer.images"}}) {
        // The suffix comes from the kind at the time of creation, so it is switched before each
        // folder: "Trips" under kind 1 becomes "Trips.videos" and is listed as "Trips".
        manager->segmentedControlValueChanged(c.kind);
        createFolder(manager, QString::fromLatin1(c.name));
        EXPECT_TRUE(QFileInfo(doc(QString::fromLatin1(c.created))).isDir()) << c.created;
        EXPECT_TRUE(rowNames(manager).contains(QString::fromLatin1(c.name))) << c.name;
        EXPECT_EQ(errorAlert(), nullptr);
    }
}

TEST_F(FileManagerTest, CreateFolderInASubfolderCreatesItThere)
{
    makeFolder(QStringLiteral("Tunes.music"));
    KDFileManager* manager = showManager(QStringLiteral("Tunes.music"));
    createFolder(manager, QStringLiteral("Live"));
    EXPECT_TRUE(QFileInfo(doc(QStringLiteral("Tunes.music/Live.music"))).isDir());
    EXPECT_EQ(rowNames(manager), QStringList{QStringLiteral("Live")});
}

TEST_F(FileManagerTest, ExistingNameIsAnErrorAndTheListIsRefreshedAnyway)
{
    makeFolder(QStringLiteral("Live.music"));
    KDFileManager* manager = showManager();
    // Created after the manager has read the folder, so it can appear in the rows only if the list
    // is read again. The failed creation must still cause that.
    makeFolder(QStringLiteral("Other")); // appears with the refresh
    createFolder(manager, QStringLiteral("Live"));
    EXPECT_EQ(takeError(), QStringLiteral("Could not create folder"));
    EXPECT_EQ(rowNames(manager), (QStringList{QStringLiteral("Live"), QStringLiteral("Other")}));
}

TEST_F(FileManagerTest, EmptyNameCreatesNothingAndRefreshes)
{
    KDFileManager* manager = showManager();
    // As the manager was opened on an empty Documents, this row proves the refresh.
    makeFolder(QStringLiteral("Other"));
    createFolder(manager, QString());
    // An empty name is passed over silently, unlike the refused names in the next test, which
    // raise an error.
    EXPECT_EQ(errorAlert(), nullptr);
    EXPECT_EQ(QDir(documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Other")});
    EXPECT_EQ(rowNames(manager), QStringList{QStringLiteral("Other")});
}

TEST_F(FileManagerTest, NamesThatAreNotOneFolderNameAreRefused)
{
    makeFolder(QStringLiteral("Tunes.music"));
    KDFileManager* manager = showManager();
    const QStringList before = QDir(documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QString refused =
        QStringLiteral("Could not create folder: a folder name cannot be \".\" or \"..\" or contain \"/\"");
    // "Tunes.music/Inner" would land in an existing folder and "../Outside" beside Documents. The
    // last name has a null character in the middle: passed on as a C string it would be cut to
    // "Nul", and a folder nobody typed would appear.
    const QList<QString> names = {QStringLiteral("Tunes.music/Inner"), QStringLiteral("../Outside"),
                                  QStringLiteral("a/b"), QStringLiteral("/"), QStringLiteral("."),
                                  QStringLiteral(".."), QStringLiteral("Nul") + QChar(0) + QStringLiteral("Name")};
    for (const QString& name : names) {
        createFolder(manager, name);
        EXPECT_EQ(takeError(), refused) << name.toStdString();
    }
    EXPECT_EQ(QDir(documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // The listing compared above covers the top level only, so the two places that names with a
    // slash could reach are checked separately.
    EXPECT_TRUE(QDir(doc(QStringLiteral("Tunes.music"))).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(documents() + QStringLiteral("/../Outside.music")));
}

TEST_F(FileManagerTest, AMissingParentIsNotCreated)
{
    makeFolder(QStringLiteral("Gone"));
    KDFileManager* manager = showManager(QStringLiteral("Gone"));
    // Removed behind the manager's back while it still shows the folder. Creating the whole path
    // would bring "Gone" back, so creation must make just the last folder and fail when its parent
    // is missing.
    ASSERT_TRUE(QDir(doc(QStringLiteral("Gone"))).removeRecursively());
    createFolder(manager, QStringLiteral("Live"));
    EXPECT_EQ(takeError(), QStringLiteral("Could not create folder"));
    EXPECT_FALSE(exists(QStringLiteral("Gone")));
}

// ---------------------------------------------------------------------------
// Delete

TEST_F(FileManagerTest, DeleteAsksWithTheNameOrTheCountAndRemovesOnlyOnDelete)
{
    fillDocuments();
    // Gives the folder contents, so deleting "Tunes" only works if the removal goes through
    // everything inside.
    makeFile(QStringLiteral("Tunes.music/inside.mp3"));
    KDFileManager* manager = showManager(); // Plain, Tunes, song.mp3

    tapRow(manager, rowOf(manager, QStringLiteral("Tunes")));
    manager->onDelete();
    ui::AlertController* alert = presentedAlert(manager);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Delete"));
    EXPECT_EQ(alert->message(), QStringLiteral("Delete \"Tunes\"?"));
    EXPECT_EQ(alert->preferredStyle(), ui::AlertController::StyleAlert);
    ASSERT_EQ(alert->actions().size(), 2);
    EXPECT_EQ(alert->actions().at(0)->title(), QStringLiteral("Cancel"));
    EXPECT_EQ(alert->actions().at(0)->style(), ui::AlertAction::StyleDefault);
    EXPECT_EQ(alert->actions().at(1)->title(), QStringLiteral("Delete"));
    EXPECT_EQ(alert->actions().at(1)->style(), ui::AlertAction::StyleDestructive);
    alert->performAction(0);
    EXPECT_TRUE(exists(QStringLiteral("Tunes.music/inside.mp3")));

    // Cancel left "Tunes" selected, so these two taps bring the selection to three. A single entry
    // is asked about by name, several by their count.
    tapRow(manager, rowOf(manager, QStringLiteral("Plain")));
    tapRow(manager, rowOf(manager, QStringLiteral("song.mp3")));
    manager->onDelete();
    alert = presentedAlert(manager);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), QStringLiteral("Delete 3 items?"));
    alert->performAction(1);

    EXPECT_EQ(errorAlert(), nullptr);
    EXPECT_FALSE(exists(QStringLiteral("Tunes.music")));
    EXPECT_FALSE(exists(QStringLiteral("Plain")));
    EXPECT_FALSE(exists(QStringLiteral("song.mp3")));
    EXPECT_TRUE(exists(QStringLiteral("Clips.videos"))) << "not shown, not touched";
    EXPECT_TRUE(rowNames(manager).isEmpty());
    EXPECT_FALSE(manager->deleteButton()->isEnabled());
    EXPECT_FALSE(manager->moveButton()->isEnabled());
}

TEST_F(FileManagerTest, DeletingALinkRemovesTheLinkOnly)
{
    makeFolder(QStringLiteral("Kept/Music.music"));
    makeFile(QStringLiteral("Kept/Music.music/song.mp3"));
    // The first argument is the target and the second the link. The target lies one level down in
    // "Kept", so the link is the only music folder at the top.
    ASSERT_TRUE(QFile::link(doc(QStringLiteral("Kept/Music.music")), doc(QStringLiteral("Linked.music"))));
    KDFileManager* manager = showManager();
    const int row = rowOf(manager, QStringLiteral("Linked"));
    ASSERT_GE(row, 0) << rowNames(manager).join(QLatin1Char(',')).toStdString();
    tapRow(manager, row);
    manager->onDelete();
    ASSERT_NE(presentedAlert(manager), nullptr);
    presentedAlert(manager)->performAction(1);
    // isSymLink() looks at the link itself. An existence check would follow it to the target and
    // could not tell a removed link from a broken one.
    EXPECT_FALSE(QFileInfo(doc(QStringLiteral("Linked.music"))).isSymLink());
    // Deleting through the link would have emptied the real folder and taken this file along.
    EXPECT_TRUE(exists(QStringLiteral("Kept/Music.music/song.mp3")));
}

// A folder whose name is not valid UTF-8 opens from its row by its bytes, and
// folders are created, entries deleted and moved out of it by their bytes.
TEST_F(FileManagerTest, AFolderWhoseNameIsNotUtf8OpensAndChangesByItsBytes)
{
    // The byte FF never occurs in UTF-8, so it is shown as the replacement character. Encoding
    // that character again gives EF BF BD, a different name, so a path rebuilt from the displayed
    // text would not find the folder.
    makeRawFolder("dir\xff");
    makeRawFile("dir\xff/inside\xfe.mp3");
    makeRawFile("dir\xff/keep.mp3");
    const QString replacement(QChar::ReplacementCharacter);
    KDFileManager* manager = showManager();
    const int row = rowOf(manager, QStringLiteral("dir") + replacement);
    ASSERT_GE(row, 0) << rowNames(manager).join(QLatin1Char(',')).toStdString();
    manager->accessoryButtonTapped(row);
    auto* inner = qobject_cast<KDFileManager*>(navigation->topViewController());
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(inner, manager);
    // The raw path must come through opening the row unchanged; the title and rows below use the
    // decoded form.
    EXPECT_EQ(inner->folderPath(), QByteArray("dir\xff"));
    EXPECT_EQ(inner->title(), QStringLiteral("dir") + replacement);
    EXPECT_EQ(rowNames(inner), (QStringList{QStringLiteral("inside") + replacement + QStringLiteral(".mp3"),
                                            QStringLiteral("keep.mp3")}));

    createFolder(inner, QStringLiteral("New"));
    EXPECT_TRUE(takeError().isNull());
    EXPECT_TRUE(rawExists("dir\xff/New.music"));

    tapRow(inner, rowOf(inner, QStringLiteral("inside") + replacement + QStringLiteral(".mp3")));
    inner->onDelete();
    ASSERT_NE(presentedAlert(inner), nullptr);
    presentedAlert(inner)->performAction(1);
    EXPECT_TRUE(takeError().isNull());
    EXPECT_FALSE(rawExists("dir\xff/inside\xfe.mp3"));

    // Out of it into Documents: the picker knows the folder the entry is in.
    tapRow(inner, rowOf(inner, QStringLiteral("keep.mp3")));
    inner->onMove();
    auto* picker = qobject_cast<KDFoldersTree*>(navigation->topViewController());
    ASSERT_NE(picker, nullptr);
    // Rows of the picker are one ahead of folders(): row 0 is Documents and row n is
    // folders().at(n - 1). A current row above 0 means the picker found the source folder by its
    // bytes.
    ASSERT_GT(picker->current(), 0);
    EXPECT_EQ(picker->folders().at(picker->current() - 1)->fileSystemPath(), QByteArray("dir\xff"));
    picker->didSelectRowAtIndexPath(picker->tableView(), ui::IndexPath{0, 0});
    picker->move();
    EXPECT_TRUE(takeError().isNull());
    EXPECT_TRUE(rawExists("keep.mp3"));
    EXPECT_FALSE(rawExists("dir\xff/keep.mp3"));

    // And back into it from Documents.
    root->dismissViewController();
    // Dismissed controllers may be waiting for deferred deletion, which needs an event loop to
    // run. Delivering those events here clears them before the next manager is shown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KDFileManager* top = showManager();
    tapRow(top, rowOf(top, QStringLiteral("keep.mp3")));
    top->onMove();
    picker = qobject_cast<KDFoldersTree*>(navigation->topViewController());
    ASSERT_NE(picker, nullptr);
    int target = -1;
    for (int i = 0; i < picker->folders().size(); ++i) {
        // The target is looked up by its bytes, since the displayed path could belong to more than
        // one folder. The + 1 turns the index into a picker row.
        if (picker->folders().at(i)->fileSystemPath() == "dir\xff")
            target = i + 1;
    }
    ASSERT_GT(target, 0);
    EXPECT_EQ(picker->folders().at(target - 1)->path(), QStringLiteral("dir") + replacement);
    picker->didSelectRowAtIndexPath(picker->tableView(), ui::IndexPath{0, target});
    picker->move();
    EXPECT_TRUE(takeError().isNull());
    EXPECT_TRUE(rawExists("dir\xff/keep.mp3"));
}

// Names that are not valid UTF-8 are shown with replacement characters and
// deleted and moved by their own bytes, files and folders alike.
TEST_F(FileManagerTest, NamesThatAreNotUtf8AreDeletedAndMovedByTheirBytes)
{
    makeFolder(QStringLiteral("Box"));
    makeFolder(QStringLiteral("Target"));
    makeRawFile("Box/gone\xff.mp3");
    makeRawFile("Box/bad\xff\xfe.mp3");
    // C3 starts a two-byte sequence, but "(" cannot continue it. Only C3 is replaced and the
    // bracket stays, while FF and FE in "bad" are replaced one by one.
    makeRawFolder("Box/dir\xc3(");
    makeRawFile("Box/dir\xc3(/inside\xfe.mp3");
    const QString replacement(QChar::ReplacementCharacter);
    KDFileManager* manager = showManager(QStringLiteral("Box"));
    ASSERT_EQ(rowNames(manager), (QStringList{QStringLiteral("dir") + replacement + QStringLiteral("("),
                                              QStringLiteral("bad") + replacement + replacement + QStringLiteral(".mp3"),
                                              QStringLiteral("gone") + replacement + QStringLiteral(".mp3")}));

    // Row 2 is the "gone" file, as the folder comes first and "bad" sorts before "gone". Deleting
    // the last row leaves the numbers of the other two unchanged.
    tapRow(manager, 2);
    manager->onDelete();
    ASSERT_NE(presentedAlert(manager), nullptr);
    presentedAlert(manager)->performAction(1);
    EXPECT_TRUE(takeError().isNull());
    EXPECT_FALSE(rawExists("Box/gone\xff.mp3"));
    ASSERT_EQ(rowNames(manager).size(), 2);

    selectRows(manager, {0, 1});
    manager->onMove();
    auto* picker = qobject_cast<KDFoldersTree*>(navigation->topViewController());
    ASSERT_NE(picker, nullptr);
    // The picker receives complete raw paths below Documents, not displayed names, so the move can
    // find both entries.
    EXPECT_EQ(picker->files(), (QList<QByteArray>{raw("Box/dir\xc3("), raw("Box/bad\xff\xfe.mp3")}));
    int target = -1;
    for (int i = 0; i < picker->folders().size(); ++i) {
        if (picker->folders().at(i)->path() == QLatin1String("Target"))
            target = i + 1;
    }
    ASSERT_GT(target, 0);
    picker->didSelectRowAtIndexPath(picker->tableView(), ui::IndexPath{0, target});
    picker->move();
    EXPECT_TRUE(takeError().isNull());
    EXPECT_TRUE(rawExists("Target/bad\xff\xfe.mp3"));
    EXPECT_TRUE(rawExists("Target/dir\xc3(/inside\xfe.mp3"));
    EXPECT_FALSE(rawExists("Box/bad\xff\xfe.mp3"));
    EXPECT_FALSE(rawExists("Box/dir\xc3("));

    // A folder holding such names goes with everything in it.
    root->dismissViewController();
    // Gets rid of the dismissed manager and picker before Documents is opened again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KDFileManager* top = showManager();
    const int row = rowOf(top, QStringLiteral("Target"));
    ASSERT_GE(row, 0);
    tapRow(top, row);
    top->onDelete();
    ASSERT_NE(presentedAlert(top), nullptr);
    presentedAlert(top)->performAction(1);
    EXPECT_TRUE(takeError().isNull());
    EXPECT_FALSE(rawExists("Target"));
}

// Makes an entry that cannot be removed: immutable for a privileged user,
// inside a read-only folder otherwise. False when neither works here.
bool protect(const QString& folder, const QString& entry, bool on)
{
    // Root is not held back by permission bits, so a read-only folder would not stop a deletion;
    // the immutable flag does.
    if (::geteuid() == 0) {
        // An immutable file can still be opened for reading, so the same call works for setting
        // and clearing the flag. O_NONBLOCK keeps the open from waiting.
        const int fd = ::open(QFile::encodeName(entry).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        // The current flags are read first so that only the immutable bit changes. File systems
        // without such flags fail here, and the caller then skips its test.
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    // Removing an entry needs write permission on the folder that holds it, not on the entry. This
    // branch therefore protects everything in the folder.
    return QFile::setPermissions(folder, on ? (QFile::ReadOwner | QFile::ExeOwner)
                                            : (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

TEST_F(FileManagerTest, EntriesThatCannotBeDeletedAreNamedInAnErrorAndStayListed)
{
    makeFolder(QStringLiteral("Box"));
    makeFile(QStringLiteral("Box/locked.mp3"));
    makeFile(QStringLiteral("Box/free.mp3"));
    makeFile(QStringLiteral("Box/other.mp3"));
    const QString locked = doc(QStringLiteral("Box/locked.mp3"));
    // Protection has to be in place before the deletion, and failure to set it skips the test
    // because nothing would be refused.
    if (!protect(doc(QStringLiteral("Box")), locked, true))
        GTEST_SKIP() << "no way to make an undeletable file here";
    KDFileManager* manager = showManager(QStringLiteral("Box"));
    for (int row = 0; row < 3; ++row)
        tapRow(manager, row);
    manager->onDelete();
    ASSERT_NE(presentedAlert(manager), nullptr);
    presentedAlert(manager)->performAction(1);
    const QString error = takeError();
    const bool immutable = ::geteuid() == 0;
    // Undone before the checks, so that a failing check cannot leave an entry behind that the
    // cleanup is unable to remove.
    protect(doc(QStringLiteral("Box")), locked, false);

    if (immutable) {
        // The order is free, locked, other. That other.mp3 is gone as well shows the deletion
        // carrying on past the entry that failed.
        EXPECT_EQ(error, QStringLiteral("Could not delete \"locked.mp3\""));
        EXPECT_EQ(rowNames(manager), QStringList{QStringLiteral("locked.mp3")});
    } else {
        // In a read-only folder all three fail, and a single error names them in row order.
        EXPECT_EQ(error, QStringLiteral("Could not delete \"free.mp3\", \"locked.mp3\", \"other.mp3\""));
        EXPECT_EQ(rowNames(manager).size(), 3);
    }
}

// ---------------------------------------------------------------------------
// Move

TEST_F(FileManagerTest, MoveHandsTheSelectedPathsToAPickerForThisFolder)
{
    makeFolder(QStringLiteral("Box/Inner"));
    makeFile(QStringLiteral("Box/a.mp3"));
    makeFile(QStringLiteral("Box/b.mp3"));
    KDFileManager* manager = showManager(QStringLiteral("Box"));
    ASSERT_EQ(rowNames(manager), (QStringList{QStringLiteral("Inner"), QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
    selectRows(manager, {2, 0});
    manager->onMove();
    auto* picker = qobject_cast<KDFoldersTree*>(navigation->topViewController());
    ASSERT_NE(picker, nullptr);
    // The rows were tapped as 2, then 0, yet the paths arrive in row order: Inner first, then
    // b.mp3.
    EXPECT_EQ(picker->files(), (QList<QByteArray>{raw("Box/Inner"), raw("Box/b.mp3")}));
    // Row 0 of the picker is Documents, so "Box" as the first folder is row 1.
    EXPECT_EQ(picker->current(), 1);

    // Cancel brings the manager back with nothing selected.
    picker->cancel();
    EXPECT_EQ(navigation->topViewController(), manager);
    // The selection is dropped although nothing was moved, and the buttons have to follow it back
    // to disabled.
    EXPECT_TRUE(manager->tableView()->indexPathsForSelectedItems().isEmpty());
    EXPECT_FALSE(manager->moveButton()->isEnabled());
}

// ---------------------------------------------------------------------------
// Picture

TEST_F(FileManagerTest, Screenshot)
{
    fillDocuments();
    makeFile(QStringLiteral("A rather long name of a music file that needs two lines to be shown in full.mp3"));
    KDFileManager* manager = showManager();
    // Folders come first, so row 1 is "Tunes" despite the long file name. With a row selected, the
    // picture shows the selection and the enabled move and delete buttons.
    tapRow(manager, 1);
    QCoreApplication::processEvents();
    const QImage image = window.widget()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Pictures go beside the test program, so the place does not depend on the working directory.
    // mkpath() also succeeds when the folder exists, and a later run overwrites the picture.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(image.save(folder + QStringLiteral("/file-manager.png")));
}

} // namespace
