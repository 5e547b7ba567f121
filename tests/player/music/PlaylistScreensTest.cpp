// The playlists screens over real playlist files in a private Documents: the
// manager and picker modes ("1 song added to 'Mix.m3u8'", a swipe deleting at
// once, the fixed "New Playlist" row), the editor's modes and every warning
// (empty name, empty list, a rename onto a taken name, a create onto one, a
// name the store refuses), cancel restoring the list, the fixed add row; the
// track picker adding rows 1, 3, 5 in that order with its Select All / None
// states; the bar's "Add" and "Save" from the keyboard; and playing from the
// editor starting the device queue. A screenshot of the editor is saved
// beside the test binary.
#include "MusicQueueSupport.h"

#include "model/KDURLsManager.h"
#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/Window.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerPlaylists.h"
#include "player/music/KDMusicPlayerPlaylistsAddTracksController.h"
#include "player/music/KDMusicPlayerPlaylistsInfoController.h"
#include "player/music/KDMusicPlayerPlaylistsViewController.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerUI.h"
#include "support/FocusRing.h"
#include "support/Gestures.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace musictest;

namespace {

// The title matches the file name on purpose. Documents entries are saved as a bare address and
// named after the file on reading, so song("a") comes back as "a", while its artist and album
// exist only in memory.
KDMediaInfoPtr song(const QString& name, const QString& artist = QString(), const QString& album = QString())
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeMusic);
    media->setLocation(100);
    media->setUrl(KDURLsManager::createURLWithString(QStringLiteral("file:///music/%1.mp3").arg(name)));
    media->setTitle(name);
    media->setArtist(artist);
    media->setAlbum(album);
    return media;
}

// A cell the screen makes for `row`, owned here: a table view is not there
// to take it.
std::unique_ptr<ui::TableViewCell> madeCell(ui::TableViewDataSource* source, ui::TableView* table, int row)
{
    return std::unique_ptr<ui::TableViewCell>(source->cellForRowAtIndexPath(table, ui::IndexPath{0, row}));
}

// Reduces records to their titles, so that lists can be compared by content and order even after a
// reload has made new objects.
QStringList titles(const QList<KDMediaInfoPtr>& items)
{
    QStringList out;
    for (const auto& item : items)
        out << item->title();
    return out;
}

// A delegate that records what the screens ask it to play.
class RecordingPlaylistsDelegate : public KDMusicPlayerPlaylistsDelegate {
public:
    // Each call stores its records in `played` and its kind in `how`, so a test can tell the three
    // ways of playing apart.
    void playlistsDelegatePlayPlaylistWithItems(const QList<KDMediaInfoPtr>& items) override { played = items; how = "play"; }
    void playlistsDelegateShufflePlaylistWithItems(const QList<KDMediaInfoPtr>& items) override
    {
        played = items;
        how = "shuffle";
    }
    void playlistsDelegatePlayItems(const QList<KDMediaInfoPtr>& items, qint64 start) override
    {
        played = items;
        how = "items";
        startAt = start;
    }
    // Stands for the current play queue, which is where the track picker takes its rows from.
    QList<KDMediaInfoPtr> playlistsDelegateMediaList() override { return queue; }
    QList<KDMediaInfoPtr> played;
    QList<KDMediaInfoPtr> queue;
    QString how;
    qint64 startAt = -1;
};

// Builds a real window over a private Documents folder, with a scripted streamer in place of
// playback. The members that need a set order of destruction are pointers, so TearDown can release
// them one by one.
class PlaylistScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first, so that the settings, cache and playlist files used afterwards belong to
        // the private folder.
        home = std::make_unique<testsupport::TestHome>();
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        KDMusicPlayerSettings::resetShared();
        KDMusicPlayerCache::resetShared();
        // Asks for the shared cache again right after the reset, so that it is set up here and not
        // at some later point in a test.
        KDMusicPlayerCache::shared();
        KDMusicPlayer::setStreamerFactory([](const KDMediaInfoPtr& item, qint64 startTime, bool native) {
            return new ScriptedStreamer(item, startTime, native);
        });
        root = new ui::ViewController;
        window = std::make_unique<ui::Window>();
        window->setRootViewController(root);
        ui::Application::setKeyWindow(window.get());
        window->widget()->resize(1024, 768);
        window->widget()->show();
    }
    void TearDown() override
    {
        // An alert lies on top of whatever else is presented, so it is closed before the screen
        // below it.
        closeAlert();
        if (root->presentedViewController())
            root->presentedViewController()->dismissViewController();
        // Carries out the deletions that closing has only queued, while the window and the shared
        // player still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The key window is a plain pointer, so it is cleared before the window it points to is
        // destroyed.
        ui::Application::setKeyWindow(nullptr);
        window.reset();
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::resetShared();
        // Cleared after the player has been reset, so the player does not lose its scripted
        // factory while it is still in place.
        KDMusicPlayer::setStreamerFactory(nullptr);
        KDMusicPlayerSettings::resetShared();
        home.reset();
    }

    // Opens the playlists screens as the music screen does.
    KDMusicPlayerPlaylistsViewController* open(KDMusicPlayerPlaylistsDelegate* delegate, const KDMediaInfoPtr& add = nullptr)
    {
        // The fixture's pointer moves to the new controller, so top() looks at the screens opened
        // last.
        navigation = KDMusicPlayerPlaylistsViewController::controller();
        auto* screen = KDMusicPlayerPlaylistsViewController::playlistsScreen(navigation);
        screen->setDelegate(delegate);
        // Decides the mode: null opens the manager, a record opens the picker that adds this
        // record. It is set before the screen is presented.
        screen->setItemToAdd(add);
        EXPECT_TRUE(root->presentViewController(navigation));
        return screen;
    }
    template <typename T>
    T* top() const
    {
        // Gives null both when the playlists UI is gone and when another kind of screen is on top,
        // so a test can assert on the result to learn where a tap has led.
        return navigation ? qobject_cast<T*>(navigation->topViewController()) : nullptr;
    }
    // Without arguments this only asks whether the root still presents something, which is how the
    // tests see that the playlists UI has closed itself.
    bool open() const { return root->presentedViewController() != nullptr; }
    // An absent alert gives an empty string, so a comparison with the expected message fails on
    // its own without a separate check.
    QString alertText()
    {
        auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
        return alert ? alert->message() : QString();
    }
    void closeAlert()
    {
        if (auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController()))
            alert->dismissViewController();
        // Lets the work queued by the dismissal run, so the next look at the top screen does not
        // find the old alert.
        QCoreApplication::processEvents();
    }
    // Reads the message before closing, because the text can no longer be reached through the top
    // screen afterwards.
    QString expectAlert()
    {
        const QString text = alertText();
        closeAlert();
        return text;
    }
    // Calls the delegate directly and leaves the table's own selection untouched. That is enough
    // for rows that open or run something, but the track picker needs the selection set as well.
    static void tap(ui::TableViewDataSource* source, ui::TableViewDelegate* delegate, ui::TableView* table, int row)
    {
        Q_UNUSED(source);
        delegate->didSelectRowAtIndexPath(table, ui::IndexPath{0, row});
    }
    QString file(const QString& name) const { return home->documents() + u'/' + name; }

    std::unique_ptr<testsupport::TestHome> home;
    std::unique_ptr<ui::Window> window;
    ui::ViewController* root = nullptr;
    // Becomes null by itself when the controller is deleted, which top() relies on after a screen
    // has closed.
    QPointer<ui::NavigationController> navigation;
};

} // namespace

// Follows the same rows through both modes. Row 0 is the fixed "New Playlist" row, so the playlist
// at index n of playlists() stands in row n + 1.
TEST_F(PlaylistScreensTest, ManagerAndPickerModesOverRealFiles)
{
    RecordingPlaylistsDelegate delegate;
    auto* screen = open(&delegate);
    EXPECT_EQ(screen->title(), QStringLiteral("Playlists"));
    EXPECT_EQ(screen->numberOfRowsInSection(screen->tableView(), 0), 1) << "only the new-playlist row";
    EXPECT_EQ(madeCell(screen, screen->tableView(), 0)->textLabel()->text(),
              QStringLiteral("New Playlist"));
    // The fixed row has no file behind it, so deleting it has to leave the list as it was.
    screen->commitDeleteAtRow(0);
    EXPECT_EQ(screen->numberOfRowsInSection(screen->tableView(), 0), 1);
    root->dismissViewController();

    ASSERT_TRUE(KDMusicPlayerPlaylists::createPlaylistWithName(QStringLiteral("Mix"), {song("a"), song("b")}));
    ASSERT_TRUE(KDMusicPlayerPlaylists::createPlaylistWithName(QStringLiteral("Old"), {song("c")}));

    // Picker: a playlist row appends the record, tells and closes.
    const KDMediaInfoPtr extra = song("extra");
    // Opened only now that both files exist. "Mix.m3u8" is row 1 and "Old.m3u8" row 2.
    screen = open(&delegate, extra);
    EXPECT_EQ(screen->title(), QStringLiteral("Add to a Playlist"));
    EXPECT_EQ(screen->playlists(), (QStringList{"Mix.m3u8", "Old.m3u8"}));
    EXPECT_EQ(madeCell(screen, screen->tableView(), 1)->accessoryType(),
              ui::TableViewCell::AccessoryType::None);
    tap(screen, screen, screen->tableView(), 1);
    EXPECT_EQ(expectAlert(), QStringLiteral("1 song added to 'Mix.m3u8'"));
    EXPECT_FALSE(open());
    // The two stored records plus the added one. The last check of this test shows that the new
    // one goes to the end.
    EXPECT_EQ(titles(KDMusicPlayerPlaylists::loadPlaylistWithName(QStringLiteral("Mix.m3u8"))).size(), 3);

    // A playlist that cannot be rewritten: the error, and the screen stays.
    screen = open(&delegate, extra);
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("Old.m3u8"))));
    // A folder under the playlist's name blocks the rewrite while the open screen still lists the
    // playlist in row 2.
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("Old.m3u8"))));
    tap(screen, screen, screen->tableView(), 2);
    EXPECT_EQ(expectAlert(), QStringLiteral("Playlist could not be saved"));
    EXPECT_TRUE(open());
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("Old.m3u8"))).isDir()) << "a folder is never removed";
    // Removes the blocking folder, so the list checked next holds just "Gone.m3u8" and "Mix.m3u8".
    ASSERT_TRUE(QDir(file(QStringLiteral("Old.m3u8"))).removeRecursively());
    root->dismissViewController();

    // Manager: disclosure rows, a swipe deletes the file at once.
    ASSERT_TRUE(KDMusicPlayerPlaylists::createPlaylistWithName(QStringLiteral("Gone"), {song("g")}));
    screen = open(&delegate);
    EXPECT_EQ(screen->playlists(), (QStringList{"Gone.m3u8", "Mix.m3u8"}));
    EXPECT_EQ(madeCell(screen, screen->tableView(), 2)->accessoryType(),
              ui::TableViewCell::AccessoryType::DisclosureIndicator);
    EXPECT_EQ(screen->headerLabel()->text(), QStringLiteral("   Playlists"));
    // The row's widget is looked up next, and a table makes its cells during layout.
    screen->tableView()->layoutIfNeeded();
    QWidget* goneRow = screen->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 1});
    ASSERT_TRUE(goneRow);
    // Goes through the gesture on the visible row instead of calling commitDeleteAtRow, so the
    // path from swipe to file is covered too.
    testsupport::swipeLeft(goneRow);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("Gone.m3u8"))));
    EXPECT_EQ(screen->playlists(), QStringList{"Mix.m3u8"});
    EXPECT_FALSE(qobject_cast<KNAlertController*>(KNUtils::topViewController())) << "no question asked";

    // A tap opens the editor on that playlist.
    tap(screen, screen, screen->tableView(), 1);
    // With "Gone.m3u8" deleted, "Mix.m3u8" has moved up to row 1, the row just tapped.
    auto* editor = top<KDMusicPlayerPlaylistsInfoController>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->playlistName(), QStringLiteral("Mix.m3u8"));
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(titles(editor->items()), (QStringList{"a", "b", "extra"}));
}

// Keeps one editor through viewing, editing, failed saves and a rename, then tries new playlists.
// The steps build on each other: the files and the names in the list at each point come from the
// saves before it.
TEST_F(PlaylistScreensTest, EditorModesWarningsAndRenames)
{
    ASSERT_TRUE(KDMusicPlayerPlaylists::createPlaylistWithName(QStringLiteral("Mix"),
                                                               {song("a", "Art", "Alb"), song("b", QString(), "Alb"), song("c")}));
    ASSERT_TRUE(KDMusicPlayerPlaylists::createPlaylistWithName(QStringLiteral("Taken"), {song("t")}));
    RecordingPlaylistsDelegate delegate;
    auto* screen = open(&delegate);
    tap(screen, screen, screen->tableView(), 1); // Mix.m3u8
    auto* editor = top<KDMusicPlayerPlaylistsInfoController>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title(), QStringLiteral("Mix.m3u8"));
    EXPECT_EQ(editor->textField()->text(), QStringLiteral("Mix.m3u8"));
    EXPECT_TRUE(editor->textField()->isReadOnly());
    EXPECT_EQ(editor->numberOfRowsInSection(editor->tableView(), 0), 3);
    KDMusicPlayerPlaylistsMusicTrackCell row;
    row.configureWithItem(song("x", QString(), "Alb"));
    EXPECT_EQ(row.detailTextLabel()->text(), QStringLiteral("??? - Alb"));
    EXPECT_EQ(row.textLabel()->text(), QStringLiteral("x"));
    EXPECT_EQ(KDMusicPlayerPlaylistsMusicTrackCell::detailText(QStringLiteral("Art"), QStringLiteral("Alb")),
              QStringLiteral("Art - Alb"));
    EXPECT_EQ(KDMusicPlayerPlaylistsMusicTrackCell::detailText(QStringLiteral("Art"), QString()), QStringLiteral("Art"));
    EXPECT_TRUE(KDMusicPlayerPlaylistsMusicTrackCell::detailText(QString(), QString()).isNull());

    // Editing: the add row first, fixed; cancel brings the records back.
    editor->onEdit();
    EXPECT_TRUE(editor->isModalInPresentation());
    // While editing, the field shows the name without its extension; the extension comes back once
    // the playlist is saved.
    EXPECT_EQ(editor->textField()->text(), QStringLiteral("Mix"));
    // Three records and the fixed add row, so in edit mode row n holds the record at index n - 1.
    EXPECT_EQ(editor->numberOfRowsInSection(editor->tableView(), 0), 4);
    EXPECT_EQ(madeCell(editor, editor->tableView(), 0)->textLabel()->text(),
              QStringLiteral("Add Music"));
    editor->commitDeleteAtRow(0);
    EXPECT_EQ(editor->editItems().size(), 3) << "the add row cannot be deleted";
    // Row 3 is "c" at index 2. The target, row 0, belongs to the add row, so the record lands in
    // row 1, which is index 0.
    editor->moveRow(3, 0);
    EXPECT_EQ(titles(editor->editItems()), (QStringList{"c", "a", "b"})) << "dropped above the add row lands below it";
    // Row 1 is index 0, which holds "c" after the move.
    editor->commitDeleteAtRow(1);
    EXPECT_EQ(titles(editor->editItems()), (QStringList{"a", "b"}));
    editor->onCancel();
    EXPECT_FALSE(editor->isEditing());
    // Moves and deletions work on editItems() and reach items() only through a save, so cancelling
    // gives back the stored order, with "c" included.
    EXPECT_EQ(titles(editor->items()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(editor->numberOfRowsInSection(editor->tableView(), 0), 3);

    // Warnings; the editor stays with what was typed.
    editor->onEdit();
    struct Case {
        const char* typed;
        bool emptyList;
        const char* warning;
    };
    // Renaming onto another playlist's name gives the general save error, while creating a new
    // playlist under a taken name, further down, gets a message of its own. "a/b" fails because of
    // the slash.
    for (const Case c : {Case{"", false, "Playlist name cannot be empty"}, Case{"Mix", true, "Playlist cannot be empty"},
                         Case{"Taken", false, "Playlist could not be saved"},
                         Case{"a/b", false, "Playlist could not be saved"}}) {
        SCOPED_TRACE(c.typed);
        // A failed save leaves the editor in edit mode with the typed name, so each case cancels
        // and starts again. This also brings back the records that the empty-list case deletes.
        editor->onCancel();
        editor->onEdit();
        if (c.emptyList)
            while (!editor->editItems().isEmpty())
                editor->commitDeleteAtRow(1);
        editor->textField()->setText(QLatin1String(c.typed));
        editor->onSave();
        EXPECT_EQ(expectAlert(), QLatin1String(c.warning));
        EXPECT_TRUE(editor->isEditing());
        EXPECT_EQ(editor->textField()->text(), QLatin1String(c.typed));
    }
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("Mix.m3u8"))));
    // The refused rename has not touched the playlist whose name was taken.
    EXPECT_EQ(KDMusicPlayerPlaylists::loadPlaylistWithName(QStringLiteral("Taken.m3u8")).size(), 1);

    // The name left as it is rewrites in place; a new one renames.
    editor->onCancel();
    editor->onEdit();
    // Row 3 is the record at index 2, "c", which leaves "a" and "b" to be saved under the
    // unchanged name.
    editor->commitDeleteAtRow(3);
    editor->onSave();
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(titles(KDMusicPlayerPlaylists::loadPlaylistWithName(QStringLiteral("Mix.m3u8"))), (QStringList{"a", "b"}));
    editor->onEdit();
    editor->textField()->setText(QStringLiteral("Party"));
    editor->onSave();
    EXPECT_FALSE(editor->isEditing());
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("Mix.m3u8"))));
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("Party.m3u8"))));
    EXPECT_EQ(editor->textField()->text(), QStringLiteral("Party.m3u8"));
    // The title keeps the name the editor was opened with, while the field above already shows the
    // new one.
    EXPECT_EQ(editor->title(), QStringLiteral("Mix.m3u8"));

    // A new playlist over a taken name.
    navigation->popViewController();
    // Row 0 opens an editor that starts in edit mode with no records, unlike a tap on an existing
    // playlist.
    tap(screen, screen, screen->tableView(), 0);
    auto* fresh = top<KDMusicPlayerPlaylistsInfoController>();
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->isEditing());
    EXPECT_EQ(fresh->title(), QStringLiteral("New Playlist"));
    EXPECT_EQ(fresh->textField()->placeholderText(), QStringLiteral("Playlist Name"));
    // Gives the list a record, so that the saves below are judged by the name and not stopped for
    // an empty playlist.
    fresh->addTracks({song("n")});
    fresh->textField()->setText(QStringLiteral("Taken"));
    fresh->onSave();
    EXPECT_EQ(expectAlert(), QStringLiteral("Playlist 'Taken' already exists"));
    fresh->textField()->setText(QStringLiteral(".."));
    fresh->onSave();
    EXPECT_EQ(expectAlert(), QStringLiteral("Playlist could not be saved")) << "a name the store refuses";
    // The same editor goes on after two refusals, with its record still there, so only the name
    // has to change.
    fresh->textField()->setText(QStringLiteral("Brand"));
    fresh->onSave();
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("Brand.m3u8"))));
    EXPECT_EQ(navigation->topViewController(), screen) << "back to the list";
    // Called directly so that the list is read again before it is checked, without waiting for the
    // screen change to finish.
    screen->viewWillAppear(false);
    EXPECT_TRUE(screen->playlists().contains(QStringLiteral("Brand.m3u8")));

    // Reached in picker mode: the record is listed, a save closes everything.
    root->dismissViewController();
    screen = open(&delegate, song("picked"));
    tap(screen, screen, screen->tableView(), 0);
    auto* picked = top<KDMusicPlayerPlaylistsInfoController>();
    ASSERT_TRUE(picked);
    EXPECT_EQ(titles(picked->editItems()), QStringList{"picked"});
    picked->textField()->setText(QStringLiteral("Picked"));
    picked->onSave();
    // In picker mode a successful save ends the whole task and closes the UI, whereas the manager
    // above went back to its list.
    EXPECT_FALSE(open());
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("Picked.m3u8"))));
}

// Checks the picker's buttons against the selection at each step, and that the order in which rows
// are chosen has no effect on the result.
TEST_F(PlaylistScreensTest, TrackPickerAddsInListOrderWithSelectStates)
{
    RecordingPlaylistsDelegate delegate;
    auto* screen = open(&delegate);
    tap(screen, screen, screen->tableView(), 0);
    auto* editor = top<KDMusicPlayerPlaylistsInfoController>();
    ASSERT_TRUE(editor);

    // An empty queue: nothing to pick.
    tap(editor, editor, editor->tableView(), 0);
    // The delegate's queue is still empty, so the picker has no rows, and neither selecting nor
    // adding is possible.
    auto* picker = top<KDMusicPlayerPlaylistsAddTracksController>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title(), QStringLiteral("Add Music"));
    EXPECT_FALSE(picker->selectAllButton()->isEnabled());
    EXPECT_FALSE(picker->addButton()->isEnabled());
    picker->cancel();
    EXPECT_EQ(navigation->topViewController(), editor);

    for (int i = 0; i < 7; ++i)
        delegate.queue << song(QStringLiteral("q%1").arg(i));
    // The picker is opened anew after the queue has been filled with q0 to q6.
    editor->openTrackPicker();
    picker = top<KDMusicPlayerPlaylistsAddTracksController>();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->selectAllButton()->isEnabled());
    EXPECT_FALSE(picker->selectNoneButton()->isEnabled());
    // Chosen out of order on purpose: with 1, 3, 5 the test could not tell list order from the
    // order of the taps.
    for (int row : {5, 1, 3}) {
        // A real tap both changes the table's selection and tells the delegate. Both are done here
        // by hand so that the buttons are updated from the new selection.
        picker->tableView()->selectRowAtIndexPath(ui::IndexPath{0, row}, false);
        picker->didSelectRowAtIndexPath(picker->tableView(), ui::IndexPath{0, row});
    }
    EXPECT_TRUE(picker->addButton()->isEnabled());
    EXPECT_TRUE(picker->selectNoneButton()->isEnabled());
    picker->selectAllItems();
    EXPECT_FALSE(picker->selectAllButton()->isEnabled());
    picker->deselectAllItems();
    EXPECT_FALSE(picker->addButton()->isEnabled());
    EXPECT_FALSE(picker->selectNoneButton()->isEnabled());
    EXPECT_TRUE(picker->selectAllButton()->isEnabled());
    // Selecting all and none has wiped the first choice, so the rows are chosen again before
    // adding.
    for (int row : {5, 1, 3}) {
        picker->tableView()->selectRowAtIndexPath(ui::IndexPath{0, row}, false);
        picker->didSelectRowAtIndexPath(picker->tableView(), ui::IndexPath{0, row});
    }
    picker->addButton()->click();
    EXPECT_EQ(navigation->topViewController(), editor);
    // The picker has no fixed row, so row n is the queue's record n, and rows 5, 1, 3 give q1, q3,
    // q5.
    EXPECT_EQ(titles(editor->editItems()), (QStringList{"q1", "q3", "q5"}));
    EXPECT_EQ(editor->numberOfRowsInSection(editor->tableView(), 0), 4);

    // Sets a fixed size and lets the layout settle, so the picture does not depend on how the UI
    // happened to be sized.
    navigation->view()->resize(540, 620);
    QCoreApplication::processEvents();
    editor->tableView()->layoutIfNeeded();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(navigation->view()->grab().toImage().save(folder + QStringLiteral("/music-playlist-editor.png")));
}

// From the keyboard: Tab reaches the bar's "Add" of the track picker and
// "Save" of a new playlist, each showing the ring, and Return presses it.
TEST_F(PlaylistScreensTest, TabReachesTheBarButtonsWhichShowTheRingAndAnswerReturn)
{
    // Keyboard focus needs an active window, so the test stops here if the system does not grant
    // it.
    window->widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->widget()));
    const auto focus = [this] { return window->widget()->focusWidget(); };
    const auto press = [this](Qt::Key key) {
        // Sent to the window and not to a widget, so Qt itself passes the key to whatever has the
        // focus, as with a real keyboard.
        QTest::keyClick(window->widget()->windowHandle(), key);
        QCoreApplication::processEvents();
    };
    // Tab to `button`: true when it gets there, drawn with the ring.
    const auto tabTo = [&](QAbstractButton* button) {
        // Taken before the first Tab as the picture without a ring, so the button must not have
        // the focus yet when this is called.
        const QImage plain = button->grab().toImage();
        // Twelve presses limit the search, so a button that Tab cannot reach ends in false instead
        // of an endless loop.
        for (int i = 0; i < 12 && focus() != button; ++i)
            press(Qt::Key_Tab);
        if (focus() != button)
            return false;
        EXPECT_TRUE(testsupport::drawsFocusRing(button, plain)) << button->text().toStdString() << ": no ring";
        return true;
    };
    RecordingPlaylistsDelegate delegate;
    for (int i = 0; i < 3; ++i)
        delegate.queue << song(QStringLiteral("q%1").arg(i));
    // A popover, as the music screen shows it on the desktop.
    navigation = KDMusicPlayerPlaylistsViewController::controller();
    // The steps of open() are repeated here because the popover style and its source view have to
    // be set before the controller is presented.
    auto* screen = KDMusicPlayerPlaylistsViewController::playlistsScreen(navigation);
    screen->setDelegate(&delegate);
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    navigation->popoverPresentationController()->setSourceView(root->view());
    ASSERT_TRUE(root->presentViewController(navigation));
    // Focus arrives some time after the screen is presented, so the test waits for it before going
    // on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == screen->tableView(); }));
    tap(screen, screen, screen->tableView(), 0);
    auto* editor = top<KDMusicPlayerPlaylistsInfoController>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == editor->textField(); }));
    // The name is typed before the picker is opened, so the load at the end also shows that it
    // survives the way there and back.
    QTest::keyClicks(editor->textField(), QStringLiteral("Keys"));

    editor->openTrackPicker();
    auto* picker = top<KDMusicPlayerPlaylistsAddTracksController>();
    ASSERT_TRUE(picker);
    picker->selectAllItems();
    // Tab skips a disabled button, and "Add" is enabled only while something is selected.
    ASSERT_TRUE(picker->addButton()->isEnabled());
    ASSERT_TRUE(tabTo(picker->addButton())) << "Tab reaches Add";
    press(Qt::Key_Return);
    EXPECT_EQ(navigation->topViewController(), editor);
    EXPECT_EQ(titles(editor->editItems()), (QStringList{"q0", "q1", "q2"}));

    ASSERT_TRUE(tabTo(editor->rightBarButton())) << "Tab reaches Save";
    press(Qt::Key_Return);
    // Loading under the typed name shows that Return on "Save" wrote the file, with the records in
    // queue order.
    EXPECT_EQ(titles(KDMusicPlayerPlaylists::loadPlaylistWithName(QStringLiteral("Keys.m3u8"))),
              (QStringList{"q0", "q1", "q2"}));
}

// Uses the shared player as the delegate instead of a recording one, so a tap in the editor has to
// reach the real queue and the music screen's labels.
TEST_F(PlaylistScreensTest, PlayingFromTheEditorStartsTheDeviceQueue)
{
    ASSERT_TRUE(KDMusicPlayerPlaylists::createPlaylistWithName(QStringLiteral("Mix"), {song("a"), song("b"), song("c")}));
    // Turned on beforehand so that the two ways of starting can be told apart: a tapped record
    // keeps shuffle, while the play button switches it off.
    KDMusicPlayerSettings::shared().setShuffle(true);

    // From the device music screen's playlists button.
    auto* music = new KDMusicPlayerUI;
    ASSERT_TRUE(root->presentViewController(music));
    music->playlistsButton()->click();
    // Stored in the fixture so that top() works for a UI that the music screen has opened itself.
    navigation = qobject_cast<ui::NavigationController*>(music->presentedViewController());
    ASSERT_TRUE(navigation);
    auto* screen = KDMusicPlayerPlaylistsViewController::playlistsScreen(navigation);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->delegate(), static_cast<KDMusicPlayerPlaylistsDelegate*>(&KDMusicPlayer::shared()));
    tap(screen, screen, screen->tableView(), 1);
    auto* editor = top<KDMusicPlayerPlaylistsInfoController>();
    ASSERT_TRUE(editor);
    // Outside edit mode there is no add row, so row 1 is the record at index 1, "b".
    tap(editor, editor, editor->tableView(), 1);
    EXPECT_EQ(music->presentedViewController(), nullptr) << "the playlists UI closed";
    ASSERT_TRUE(KDMusicPlayer::shared().streamer());
    EXPECT_EQ(KDMusicPlayer::shared().streamer()->currentItem()->title(), QStringLiteral("b"));
    EXPECT_EQ(KDMusicPlayer::shared().items().size(), 3);
    // "b" is second in the file but first in the shuffled queue, so the label shows 1 and not 2.
    EXPECT_EQ(music->songNumberLabel()->text(), QStringLiteral("1 / 3")) << "shuffle on: the chosen record leads";

    // The play button plays in stored order with shuffle off.
    music->playlistsButton()->click();
    navigation = qobject_cast<ui::NavigationController*>(music->presentedViewController());
    ASSERT_TRUE(navigation);
    screen = KDMusicPlayerPlaylistsViewController::playlistsScreen(navigation);
    tap(screen, screen, screen->tableView(), 1);
    // Starts from the first stored record and turns shuffle off, which the three checks below
    // confirm.
    top<KDMusicPlayerPlaylistsInfoController>()->playPlaylist();
    EXPECT_FALSE(KDMusicPlayerSettings::shared().shuffle());
    EXPECT_EQ(titles(KDMusicPlayer::shared().items()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(KDMusicPlayer::shared().streamer()->currentItem()->title(), QStringLiteral("a"));

    // The extra options sheet's "Add to a Playlist" opens the picker mode.
    music->onAddItemToPlaylist(KDMusicPlayer::shared().items().at(2));
    navigation = qobject_cast<ui::NavigationController*>(music->presentedViewController());
    ASSERT_TRUE(navigation);
    screen = KDMusicPlayerPlaylistsViewController::playlistsScreen(navigation);
    ASSERT_TRUE(screen);
    // Compares pointers: the picker holds the very record from the queue, not a new one with the
    // same address.
    EXPECT_EQ(screen->itemToAdd(), KDMusicPlayer::shared().items().at(2));
    tap(screen, screen, screen->tableView(), 1);
    EXPECT_EQ(expectAlert(), QStringLiteral("1 song added to 'Mix.m3u8'"));
    // "c" was already in the playlist and is added again, so adding does not filter out
    // duplicates.
    EXPECT_EQ(titles(KDMusicPlayerPlaylists::loadPlaylistWithName(QStringLiteral("Mix.m3u8"))),
              (QStringList{"a", "b", "c", "c"}));
}
