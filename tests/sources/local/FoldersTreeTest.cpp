// The folder picker: which folders it offers for each kind and in what order
// and depth, the row of the source folder, its screen, moving (and stopping
// at an entry whose name is taken at the destination), and its cell layout.

#include "FileManagerTestSupport.h"

#include "model/KDIconsManager.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "sources/local/KDFoldersTree.h"
#include "sources/local/KDFoldersTreeCell.h"

#include <QAbstractButton>
#include <QMap>
#include <QTest>

namespace {

using filemanagertest::DocumentsFixture;

// Two ways of testing meet here: some tests build a KDFoldersTree directly and read its folders
// and current row, others let showPicker() put one on screen, tap rows and look at the disk and
// the navigation stack. Row 0 of the table is the Documents root, which folders() leaves out, so
// the folder at index i stands in row i + 1.
class FoldersTreeTest : public DocumentsFixture {
protected:
    // Makes one folder of each sort the picker must tell apart, with something nested inside. Just
    // the deepest paths are named; tests count on parents such as "Plain" being made along the
    // way.
    void fillTree()
    {
        for (const char* path : {"Inbox/Saved", "Plain/Deep/Deeper", "Tunes.music/Live.music", "Clips.videos/Inner",
                                 "Shots.images/Trip.images"})
            makeFolder(QString::fromLatin1(path));
        makeFile(QStringLiteral("Plain/song.mp3")); // files are never destinations
    }

    // path -> "name level"
    static QMap<QString, QString> offered(const KDFoldersTree& tree)
    {
        // QMap orders by key, so comparing two of these maps checks paths, names and levels but
        // says nothing about the order of folders(). EachFolderComesRightAfterItsParent covers
        // that.
        QMap<QString, QString> map;
        for (const KDFolderPtr& folder : tree.folders())
            map.insert(folder->path(), folder->name() + QLatin1Char(' ') + QString::number(folder->level()));
        return map;
    }

    // A picker pushed above a file manager for `folder`, as Move does.
    KDFoldersTree* showPicker(const QString& folder, const QStringList& files)
    {
        manager = new KDFileManager(folder);
        navigation = present(manager);
        QList<QByteArray> paths;
        for (const QString& file : files)
            paths.append(QFile::encodeName(file));
        auto* picker = new KDFoldersTree(folder, paths);
        navigation->pushViewController(picker);
        picker->view();
        picker->tableView()->layoutIfNeeded();
        return picker;
    }

    static KDFoldersTreeCell* cell(KDFoldersTree* picker, int row)
    {
        picker->tableView()->layoutIfNeeded();
        return static_cast<KDFoldersTreeCell*>(picker->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, row}));
    }

    // Selects with a real mouse click. The row is scrolled into view first, since the click needs
    // a cell that is there to receive it. The ASSERT leaves this helper but not the calling test,
    // which goes on with the earlier selection.
    static void tapRow(KDFoldersTree* picker, int row)
    {
        picker->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, row}, ui::CollectionView::ScrollPosition::None);
        KDFoldersTreeCell* c = cell(picker, row);
        ASSERT_NE(c, nullptr) << row;
        QTest::mouseClick(c, Qt::LeftButton, {}, c->rect().center());
    }

    // Gives the table row for a path, so the folder at index 0 gives 1. A path that is not offered
    // gives -1, the value current() has in that case too.
    static int rowOf(const KDFoldersTree& tree, const QString& path)
    {
        for (int i = 0; i < tree.folders().size(); ++i) {
            if (tree.folders().at(i)->path() == path)
                return i + 1;
        }
        return -1;
    }

    // A file that cannot be opened reads as empty, so the tests compare with non-empty text and a
    // missing file fails the comparison.
    QByteArray read(const QString& relative) const
    {
        QFile f(doc(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces whatever the file held. QFile does not make folders, so the parent must exist
    // already.
    void writeFile(const QString& relative, const QByteArray& data)
    {
        QFile f(doc(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    KDFileManager* manager = nullptr;
    ui::NavigationController* navigation = nullptr;
};

// ---------------------------------------------------------------------------
// Offered folders

struct KindCase {
    int kind;
    QMap<QString, QString> offered;
};

// The level counts path parts, not offered ancestors: "Inbox/Saved" has level 2 although Inbox is
// left out, and "Clips.videos/Inner" is offered at level 2 even for kinds that skip
// "Clips.videos". A skipped folder must therefore still be searched for folders inside it.
TEST_F(FoldersTreeTest, OffersPlainFoldersAndTheKindsOwnFoldersAtEveryDepthButNeverInbox)
{
    fillTree();
    const QMap<QString, QString> plain = {
        {QStringLiteral("Inbox/Saved"), QStringLiteral("Saved 2")},
        {QStringLiteral("Plain"), QStringLiteral("Plain 1")},
        {QStringLiteral("Plain/Deep"), QStringLiteral("Deep 2")},
        {QStringLiteral("Plain/Deep/Deeper"), QStringLiteral("Deeper 3")},
        {QStringLiteral("Clips.videos/Inner"), QStringLiteral("Inner 2")},
    };
    auto with = [&plain](std::initializer_list<std::pair<QString, QString>> extra) {
        QMap<QString, QString> map = plain;
        for (const auto& [path, value] : extra)
            map.insert(path, value);
        return map;
    };
    const QList<KindCase> cases = {
        {0, with({{QStringLiteral("Tunes.music"), QStringLiteral("Tunes 1")},
                  {QStringLiteral("Tunes.music/Live.music"), QStringLiteral("Live 2")}})},
        {1, with({{QStringLiteral("Clips.videos"), QStringLiteral("Clips 1")}})},
        {2, with({{QStringLiteral("Shots.images"), QStringLiteral("Shots 1")},
                  {QStringLiteral("Shots.images/Trip.images"), QStringLiteral("Trip 2")}})},
    };
    for (const KindCase& c : cases) {
        // The kind is shared state of KDFileManager and not an argument of the tree, so it has to
        // be set before the tree is built.
        KDFileManager::setState(c.kind);
        const KDFoldersTree tree(QString(), {});
        EXPECT_EQ(offered(tree), c.offered) << "kind " << c.kind;
    }
}

TEST_F(FoldersTreeTest, EachFolderComesRightAfterItsParent)
{
    fillTree();
    // Gives "Plain" two children. Whichever comes later is separated from "Plain" by the other
    // one's rows, so the inner loop has something to check.
    makeFolder(QStringLiteral("Plain/Second"));
    const KDFoldersTree tree(QString(), {});
    const QList<KDFolderPtr>& folders = tree.folders();
    for (int i = 0; i < folders.size(); ++i) {
        const QString path = folders.at(i)->path();
        const int slash = int(path.lastIndexOf(QLatin1Char('/')));
        if (slash < 0)
            continue;
        const QString parent = path.left(slash);
        // Used as an index, this row number points just after the parent: with "Plain" at index 4,
        // rowOf gives 5 and the inner loop starts at folders.at(5).
        const int parentRow = rowOf(tree, parent);
        if (parentRow < 0)
            continue; // the parent itself is not offered (Inbox, a folder of another kind)
        // Everything between the parent and this folder lies inside the parent.
        for (int j = parentRow; j < i; ++j)
            EXPECT_TRUE(folders.at(j)->path().startsWith(parent + QLatin1Char('/'))) << path.toStdString();
    }
}

TEST_F(FoldersTreeTest, CurrentIsTheRowOfTheSourceFolder)
{
    fillTree();
    struct Case {
        const char* folder;
        bool offered;
    };
    // A null and an empty folder both stand for the Documents root. The expectation for
    // "Clips.videos" holds while the current kind is not 1, and this test sets none itself.
    for (const Case& c : {Case{nullptr, true}, Case{"", true}, Case{"Plain/Deep", true}, Case{"Inbox/Saved", true},
                          Case{"Inbox", false}, Case{"Clips.videos", false}, Case{"Missing", false}}) {
        const QString folder = c.folder ? QString::fromLatin1(c.folder) : QString();
        const KDFoldersTree tree(folder, {});
        const int expected = folder.isEmpty() ? 0 : (c.offered ? rowOf(tree, folder) : -1);
        EXPECT_EQ(tree.current(), expected) << (c.folder ? c.folder : "(null)");
        EXPECT_EQ(tree.selected(), tree.current());
        // Without this check a folder missing from the tree would pass unnoticed, as rowOf and
        // current() would then agree on -1.
        if (c.offered && !folder.isEmpty()) {
            EXPECT_GT(tree.current(), 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Screen

TEST_F(FoldersTreeTest, ScreenShowsTheTreeWithTheSourceRowBoldAndPreselected)
{
    fillTree();
    KDFoldersTree* picker = showPicker(QStringLiteral("Plain/Deep"), {doc(QStringLiteral("Plain/Deep/x.mp3"))});
    EXPECT_EQ(picker->title(), QStringLiteral("Move to..."));
    EXPECT_EQ(picker->preferredContentSize(), QSizeF(600, 600));
    EXPECT_EQ(picker->tableView()->rowHeight(), 50);
    EXPECT_TRUE(picker->isModalInPresentation());
    EXPECT_EQ(picker->leftBarButton(), picker->cancelButton());
    EXPECT_EQ(picker->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(picker->rightBarButton(), picker->moveButton());
    EXPECT_EQ(picker->moveButton()->text(), QStringLiteral("Move"));
    EXPECT_FALSE(picker->moveButton()->isEnabled());
    EXPECT_TRUE(picker->toolbar()->isVisible());
    EXPECT_EQ(picker->tableView()->numberOfItemsInSection(0), picker->folders().size() + 1);

    const int current = picker->current();
    ASSERT_GT(current, 0);
    EXPECT_EQ(picker->tableView()->indexPathsForSelectedItems(), (QList<ui::IndexPath>{ui::IndexPath{0, current}}));

    KDFoldersTreeCell* top = cell(picker, 0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->reuseIdentifier(), QStringLiteral("Cell"));
    EXPECT_EQ(top->textLabel()->text(), QStringLiteral("Documents"));
    EXPECT_EQ(top->level(), 0);
    EXPECT_EQ(top->textLabel()->font(), ui::Label::systemFont(16));
    EXPECT_FALSE(top->imageView()->image().isNull());

    KDFoldersTreeCell* source = cell(picker, current);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->textLabel()->text(), QStringLiteral("Deep"));
    EXPECT_EQ(source->level(), 2);
    EXPECT_EQ(source->textLabel()->font(), ui::Label::systemFont(16, false, true));
    EXPECT_TRUE(source->isSelected());

    // Choosing another row allows Move; choosing the source again does not.
    tapRow(picker, 0);
    EXPECT_EQ(picker->selected(), 0);
    EXPECT_TRUE(picker->moveButton()->isEnabled());
    tapRow(picker, current);
    EXPECT_EQ(picker->selected(), current);
    EXPECT_FALSE(picker->moveButton()->isEnabled());
    // Calls move() directly, past the disabled button, which shows that move() itself does nothing
    // when the selected row is the source row.
    picker->move();
    EXPECT_EQ(navigation->topViewController(), picker) << "nothing to do: the picker stays";
}

// Inbox is the source but is not offered, so current() stays -1 and "Plain" is the one folder
// listed, in row 1. Even with that row tapped, move() is expected to leave the file in place and
// the picker on top.
TEST_F(FoldersTreeTest, WithoutTheSourceFolderOfferedNothingIsPreselectedAndNothingMoves)
{
    makeFolder(QStringLiteral("Inbox"));
    makeFolder(QStringLiteral("Plain"));
    makeFile(QStringLiteral("Inbox/a.mp3"));
    KDFoldersTree* picker = showPicker(QStringLiteral("Inbox"), {doc(QStringLiteral("Inbox/a.mp3"))});
    EXPECT_EQ(picker->current(), -1);
    EXPECT_TRUE(picker->tableView()->indexPathsForSelectedItems().isEmpty());
    tapRow(picker, 1);
    picker->move();
    EXPECT_TRUE(exists(QStringLiteral("Inbox/a.mp3")));
    EXPECT_EQ(navigation->topViewController(), picker);
}

// ---------------------------------------------------------------------------
// Moving

TEST_F(FoldersTreeTest, MovesEveryEntryAndReturnsToARefreshedFileManager)
{
    makeFolder(QStringLiteral("Box/Inner.music"));
    makeFolder(QStringLiteral("Target"));
    makeFile(QStringLiteral("Box/a.mp3"));
    makeFile(QStringLiteral("Box/Inner.music/b.mp3"));
    makeFile(QStringLiteral("Box/stays.mp3"));
    // "stays.mp3" is left out of the list, to show that an entry not named stays behind.
    // "Inner.music" moves as a whole, with "b.mp3" inside.
    KDFoldersTree* picker =
        showPicker(QStringLiteral("Box"), {doc(QStringLiteral("Box/a.mp3")), doc(QStringLiteral("Box/Inner.music"))});
    const int target = rowOf(*picker, QStringLiteral("Target"));
    ASSERT_GT(target, 0);
    tapRow(picker, target);
    ASSERT_TRUE(picker->moveButton()->isEnabled());
    QTest::mouseClick(picker->moveButton(), Qt::LeftButton);

    EXPECT_EQ(errorAlert(), nullptr);
    EXPECT_TRUE(exists(QStringLiteral("Target/a.mp3")));
    EXPECT_TRUE(exists(QStringLiteral("Target/Inner.music/b.mp3")));
    EXPECT_FALSE(exists(QStringLiteral("Box/a.mp3")));
    EXPECT_FALSE(exists(QStringLiteral("Box/Inner.music")));
    EXPECT_EQ(navigation->topViewController(), manager);
    // The file manager was opened before the move, so a count of 1 shows that it has read the
    // folder again. ASSERT is used because first() needs a non-empty list.
    ASSERT_EQ(manager->files().size(), 1);
    EXPECT_EQ(manager->files().first()->name(), QStringLiteral("stays.mp3"));
    EXPECT_TRUE(manager->tableView()->indexPathsForSelectedItems().isEmpty());
}

TEST_F(FoldersTreeTest, MovesToTheDocumentsRoot)
{
    makeFolder(QStringLiteral("Box"));
    makeFile(QStringLiteral("Box/a.mp3"));
    KDFoldersTree* picker = showPicker(QStringLiteral("Box"), {doc(QStringLiteral("Box/a.mp3"))});
    tapRow(picker, 0);
    picker->move();
    EXPECT_TRUE(exists(QStringLiteral("a.mp3")));
    EXPECT_FALSE(exists(QStringLiteral("Box/a.mp3")));
    EXPECT_EQ(navigation->topViewController(), manager);
}

// The order of the three entries matters: the first can be moved, the second clashes and the third
// would clash too. That separates stopping at a clash from skipping it, since going on would reach
// "last.mp3" and fail a second time.
TEST_F(FoldersTreeTest, ANameTakenAtTheDestinationStopsTheMoveWithoutReplacingIt)
{
    makeFolder(QStringLiteral("Box/Taken.music"));
    makeFolder(QStringLiteral("Target/Taken.music"));
    writeFile(QStringLiteral("Box/first.mp3"), "first");
    writeFile(QStringLiteral("Box/Taken.music/mine.mp3"), "mine");
    writeFile(QStringLiteral("Target/Taken.music/theirs.mp3"), "theirs");
    writeFile(QStringLiteral("Box/last.mp3"), "last");
    writeFile(QStringLiteral("Target/last.mp3"), "also taken, never reached");
    KDFoldersTree* picker = showPicker(QStringLiteral("Box"),
                                       {doc(QStringLiteral("Box/first.mp3")), doc(QStringLiteral("Box/Taken.music")),
                                        doc(QStringLiteral("Box/last.mp3"))});
    tapRow(picker, rowOf(*picker, QStringLiteral("Target")));
    picker->move();

    // A folder is named in the error without its suffix, as "Taken", while a file keeps its own,
    // as "song.mp3" does in the next test.
    EXPECT_EQ(takeError(), QStringLiteral("Could not move \"Taken\""));
    EXPECT_EQ(errorAlert(), nullptr) << "one error only";
    EXPECT_EQ(read(QStringLiteral("Target/first.mp3")), "first") << "moved before the clash: stays moved";
    EXPECT_EQ(read(QStringLiteral("Box/Taken.music/mine.mp3")), "mine");
    EXPECT_EQ(read(QStringLiteral("Target/Taken.music/theirs.mp3")), "theirs");
    EXPECT_FALSE(exists(QStringLiteral("Target/Taken.music/mine.mp3")));
    EXPECT_EQ(read(QStringLiteral("Box/last.mp3")), "last") << "after the clash nothing moves";
    EXPECT_EQ(read(QStringLiteral("Target/last.mp3")), "also taken, never reached");
    EXPECT_EQ(navigation->topViewController(), manager);
}

// The source is the root, so current() is 0 and "Target" can be chosen. The two files differ in
// content, so reading both back shows that the old one was not replaced and the new one not lost.
TEST_F(FoldersTreeTest, AFileOverAnExistingFileIsRefusedToo)
{
    makeFolder(QStringLiteral("Target"));
    writeFile(QStringLiteral("song.mp3"), "new");
    writeFile(QStringLiteral("Target/song.mp3"), "old");
    KDFoldersTree* picker = showPicker(QString(), {doc(QStringLiteral("song.mp3"))});
    tapRow(picker, rowOf(*picker, QStringLiteral("Target")));
    picker->move();
    EXPECT_EQ(takeError(), QStringLiteral("Could not move \"song.mp3\""));
    EXPECT_EQ(read(QStringLiteral("Target/song.mp3")), "old");
    EXPECT_EQ(read(QStringLiteral("song.mp3")), "new");
}

// Chooses a valid destination first, so a move would be possible and the Cancel click alone keeps
// the file where it is.
TEST_F(FoldersTreeTest, CancelMovesNothing)
{
    makeFolder(QStringLiteral("Target"));
    makeFile(QStringLiteral("a.mp3"));
    KDFoldersTree* picker = showPicker(QString(), {doc(QStringLiteral("a.mp3"))});
    tapRow(picker, rowOf(*picker, QStringLiteral("Target")));
    QTest::mouseClick(picker->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(exists(QStringLiteral("a.mp3")));
    EXPECT_EQ(navigation->topViewController(), manager);
}

// ---------------------------------------------------------------------------
// Cell layout

struct LayoutCase {
    int level;
    QRect image;
    int textX;
};

TEST(FoldersTreeCellTest, IndentsByLevelAndShrinksTheImageDownToLevelThree)
{
    KDFoldersTreeCell cell(QStringLiteral("Cell"));
    QImage image(36, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    cell.imageView()->setImage(image);
    cell.textLabel()->setText(QStringLiteral("Folder"));
    cell.resize(600, 50);
    cell.show(); // resizes reach a shown widget at once
    // x = 48 l + 5, s = min(l, 3) * 6, size (36 - s) x (30 - s), centred;
    // text from 36 - s + 5 + 48 l + 5 to the right edge, full height.
    const QList<LayoutCase> cases = {
        {0, QRect(5, 10, 36, 30), 46},   {1, QRect(53, 13, 30, 24), 88},   {2, QRect(101, 16, 24, 18), 130},
        {3, QRect(149, 19, 18, 12), 172}, {4, QRect(197, 19, 18, 12), 220},
    };
    for (const LayoutCase& c : cases) {
        cell.setLevel(c.level);
        EXPECT_EQ(cell.imageView()->geometry(), c.image) << "level " << c.level;
        EXPECT_EQ(cell.textLabel()->geometry(), QRect(c.textX, 0, 600 - c.textX, 50)) << "level " << c.level;
    }
    // A new size keeps the level's layout.
    cell.resize(400, 60);
    // The loop left the cell at level 4. The vertical place and the text width follow the new
    // size: y = (60 - 12) / 2 = 24 and 400 - 220 = 180.
    EXPECT_EQ(cell.imageView()->geometry(), QRect(197, 24, 18, 12));
    EXPECT_EQ(cell.textLabel()->geometry(), QRect(220, 0, 180, 60));
}

TEST(FoldersTreeCellTest, TheFolderImageHasTheSizeTheLayoutWasMadeFor)
{
    const QImage folder = KDIconsManager::create(QStringLiteral("%ResourcesNamed%/Toolbar/FileManager/Folder"));
    ASSERT_FALSE(folder.isNull());
    // Pixels are divided by the pixel ratio, so a 72 x 60 image with ratio 2 passes as well as a
    // 36 x 30 one with ratio 1.
    EXPECT_EQ(QSizeF(folder.size()) / folder.devicePixelRatio(), QSizeF(36, 30));
}

} // namespace
