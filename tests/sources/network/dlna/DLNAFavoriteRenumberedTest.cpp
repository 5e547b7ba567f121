// Favourites, history entries and an open list against minidlna while it
// renumbers its objects. The favourites (the folder "Browse Folders/Music/
// Beta/Long Album" and its song "Long Four") and a history entry of that song
// are saved from what the server lists, and the favourite folder's column is
// left open. Then the server is stopped, a file is added and it is started
// again with a rebuilt database, twice:
// 1. "Alpha/Big Song" sorts before the album: every id stays, every address
//    of the album moves one file on. The stored song plays its new address,
//    which the favourites and the history keep; the open column, tapped,
//    says it is out of date instead of playing another song's file, and
//    opened again plays the right one.
// 2. "Ant/Long Album/Ab Song" sorts before Beta: the favourite folder's id
//    names Ant's "Long Album" now, and the song's id nothing. The folder
//    says it moved (pointing to "Fix Alias..." from the favourites, not
//    from the history) instead of listing "Ab Song"; so do the song's rows;
//    the open column, tapped and opened again, says it moved too. A
//    favourite whose stored address the server no longer serves (and which
//    cannot be asked for by its id) says so and points to "Fix Alias...",
//    its history entry does not.
// The music queue's songs, saved from what the server lists and restored as
// at the next start, are held the same way: after step 1 the restored queue
// plays its current song and the song it moves on to at their new addresses,
// which the saved queue keeps; after step 2, in the same session, a song
// says it moved and the queue stays on it instead of playing another file
// under its title.
// minidlna runs in one namespace of a veth pair, the program (this binary
// again, running the child case) in the other. Skipped without root,
// namespaces or minidlna.
#include "access/dlna/KDDLNABrowser.h"
#include "browser/KDGroupedResult.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "library/KDFavoritesLoader.h"
#include "library/KDHistoryLoader.h"
#include "model/KDFavorites.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNHTTPURL.h"
#include "model/KNUtils.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "player/music/KDMusicPlayer.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerStreamer.h"
#include "player/music/KDMusicPlayerUI.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "servers/ServerProcess.h"
#include "sources/BrowsePlayTestSupport.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "sources/network/dlna/KDBrowseDLNALoader.h"
#include "support/MediaFixtures.h"
#include "support/RealPeers.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <iostream>

#include <gtest/gtest.h>

namespace {

const QString kRenumberedServer = QStringLiteral("4d696e69-444c-164e-9d41-0000000f1a67");
const QString kRenumberedName = QStringLiteral("VT Renumbered");
const QString kBetaPath = QStringLiteral("Browse Folders/Music/Beta");
const QString kAlbumPath = kBetaPath + QStringLiteral("/Long Album");
constexpr int kRenumberWait = 60000;

// Every child of `folder`, page after page, off the main thread.
QList<KNDLNAMediaItemPtr> childrenOf(const QString& folder)
{
    return std::async(std::launch::async, [folder] {
        QList<KNDLNAMediaItemPtr> all;
        qint32 start = 0;
        for (int guard = 0; guard < 100; ++guard) {
            QString error;
            const qint32 left =
                KDDLNABrowser::shared().browse(kRenumberedServer, folder, QString(), QString(), &start, all, error, QString());
            if (left <= 0)
                break;
        }
        return all;
    }).get();
}

QMap<QString, KNDLNAMediaItemPtr> byTitle(const QList<KNDLNAMediaItemPtr>& items)
{
    QMap<QString, KNDLNAMediaItemPtr> titled;
    for (const KNDLNAMediaItemPtr& item : items)
        titled.insert(item->name, item);
    return titled;
}

// The container "Browse Folders/Music/<folders...>" now, or none.
KNDLNAMediaItemPtr folderAt(const QStringList& folders)
{
    KNDLNAMediaItemPtr found;
    QString id = QStringLiteral("0");
    for (const QString& title : QStringList{QStringLiteral("Browse Folders"), QStringLiteral("Music")} + folders) {
        const KNDLNAMediaItemPtr next = byTitle(childrenOf(id)).value(title);
        if (!next || next->type != KNDLNAMediaItemTypeFolder)
            return nullptr;
        found = next;
        id = next->objectID;
    }
    return found;
}

QString folderID(const QStringList& folders)
{
    const KNDLNAMediaItemPtr folder = folderAt(folders);
    return folder ? folder->objectID : QString();
}

// A song without tags: the server titles it by its file name.
QString untaggedSong()
{
    return fixtures::made("renumbered-song.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a",
                                                  "libmp3lame", "-map_metadata", "-1", "-id3v2_version", "0"});
}

KDListViewElementPtr rowOf(const KDGroupedResultPtr& result, const KDMediaInfoPtr& record)
{
    for (const KDLoaderSectionPtr& section : result->sections())
        for (const KDListViewElementPtr& row : section->items())
            if (row->mediaInfo() == record)
                return row;
    return nullptr;
}

// The row the favourites screen (or the history screen) shows for `record`.
KDListViewElementPtr favouriteRow(const KDMediaInfoPtr& record)
{
    return rowOf(std::make_shared<KDFavoritesLoader>()->getItems(), record);
}

KDListViewElementPtr historyRow(const KDMediaInfoPtr& record)
{
    return rowOf(std::make_shared<KDHistoryLoader>()->getItems(), record);
}

// A tap on a favourite's or history entry's row.
void tapStored(const KDListViewElementPtr& row)
{
    ASSERT_TRUE(row && row->command());
    if (row->command()->type() == KDCommandTypePlayList)
        row->command()->playMediaArray({row->mediaInfo()}, 0);
    else
        row->command()->executeWithMedia(row->mediaInfo());
}

struct Column {
    std::unique_ptr<KDPlainCollectionViewHolder> view;

    QStringList rows() const
    {
        QStringList names;
        for (const auto& element : view->displayArray())
            names << element->value()->name();
        return names;
    }
    void tap(const QString& name) const
    {
        const auto& display = view->displayArray();
        for (qsizetype i = 0; i < display.size(); ++i)
            if (display[i]->value()->name() == name)
                view->didSelectItemAtIndexPath(view->collectionView(), ui::IndexPath{0, int(i)});
    }
    bool waitLoaded() const
    {
        return QTest::qWaitFor([&] { return view->loader() && view->loader()->result() != KDLoaderResultLoading; },
                               kRenumberWait);
    }
};

// Opens a folder command as a list column does and waits for the list to end.
Column openFolder(const KDCommandPtr& command, const KDMediaInfoPtr& record, QWidget* parent)
{
    static browseplaytest::OneColumnStack stack;
    Column column;
    const auto browse = std::dynamic_pointer_cast<KDBrowseDLNACommand>(command);
    EXPECT_TRUE(browse);
    if (!browse)
        return column;
    // As the list does: the server is found by its name first.
    bool found = false;
    browse->executeAndLoadWithMedia(record, [&found](const QVariant&) { found = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return found; }, kRenumberWait));
    column.view.reset(
        qobject_cast<KDPlainCollectionViewHolder*>(browse->controllerWithFrame(QRectF(0, 0, 400, 600), QVariant())));
    EXPECT_TRUE(column.view);
    if (!column.view)
        return column;
    column.view->setHierarchyDelegate(&stack);
    column.view->setParent(parent);
    column.view->show();
    EXPECT_TRUE(column.waitLoaded());
    return column;
}

KNAlertController* topAlert()
{
    return qobject_cast<KNAlertController*>(KNUtils::topViewController());
}

QString alertMessage()
{
    KNAlertController* alert = topAlert();
    return alert ? alert->message() : QString();
}

// Waits for an alert and answers it with the button titled `button`;
// returns its message.
QString answerAlert(const QString& button = QStringLiteral("OK"), const QString& screenshot = QString())
{
    if (!QTest::qWaitFor([] { return topAlert() != nullptr; }, kRenumberWait))
        return QString();
    KNAlertController* alert = topAlert();
    const QString message = alert->message();
    if (!screenshot.isEmpty() && alert->alertWindow()) {
        const QString shot = testsupport::saveScreenshot(alert->alertWindow()->widget(), screenshot);
        EXPECT_FALSE(shot.isEmpty());
        std::cout << "[ screen   ] " << shot.toStdString() << std::endl;
    }
    const QList<KNAlertActionPtr> actions = alert->actions();
    for (qsizetype i = 0; i < actions.size(); ++i)
        if (actions[i]->title() == button) {
            alert->performAction(i);
            QCoreApplication::processEvents();
            return message;
        }
    ADD_FAILURE() << "no button " << button.toStdString() << " on \"" << message.toStdString() << "\"";
    return message;
}

// The address of what the music queue plays now, once it plays something.
QString playedAddress()
{
    static_cast<void>(QTest::qWaitFor(
        [] { return KDMusicPlayer::shared().streamer() != nullptr || topAlert() != nullptr; }, kRenumberWait));
    const KDMusicPlayerStreamer* streamer = KDMusicPlayer::shared().streamer();
    const QString address = streamer && streamer->currentItem() && streamer->currentItem()->url()
                                ? streamer->currentItem()->url()->string()
                                : QString();
    KDMusicPlayer::shared().stop();
    return address;
}

// The program's side of a child case: a home, a window and, at the end,
// no queue, queue store or browser left.
struct ChildProgram {
    testsupport::TestHome home;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController;

    ChildProgram()
    {
        ui::Animation::setAnimationsEnabled(false);
        window.setRootViewController(root);
        ui::Application::setKeyWindow(&window);
        window.widget()->resize(400, 600);
        window.widget()->show();
    }
    ~ChildProgram()
    {
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::resetShared();
        ui::Application::setKeyWindow(nullptr);
        KDDLNABrowser::resetShared();
    }
};

// Tells the parent to take step `step`, then waits until it has.
bool renumber(const QString& shared, int step)
{
    printf("RENUMBER %d\n", step);
    fflush(stdout);
    return QTest::qWaitFor([&] { return QFile::exists(shared + QStringLiteral("/renumbered-%1").arg(step)); },
                           kRenumberWait);
}

// Takes step 1 (the same ids, new addresses) and gives the album's songs
// once the server serves `song` at another address than `stored` (none
// when it did not in time).
QMap<QString, KNDLNAMediaItemPtr> renumberToNewAddresses(const QString& shared, const QString& album,
                                                         const QString& song, const QString& stored)
{
    QMap<QString, KNDLNAMediaItemPtr> now;
    if (!renumber(shared, 1))
        return {};
    const bool moved = QTest::qWaitFor([&] {
        if (!KDDLNABrowser::shared().isOnlineServerWithUUID(kRenumberedServer))
            return false;
        now = byTitle(childrenOf(album));
        return now.contains(song) && now.value(song)->url != stored;
    }, 2 * kRenumberWait);
    return moved ? now : QMap<QString, KNDLNAMediaItemPtr>();
}

// Takes step 2 and waits until the album's stored id names Ant's "Long
// Album" (the ids name other objects).
bool renumberToOtherObjects(const QString& shared, const QString& album)
{
    return renumber(shared, 2) && QTest::qWaitFor([&] {
        return KDDLNABrowser::shared().isOnlineServerWithUUID(kRenumberedServer)
               && folderID({QStringLiteral("Ant"), QStringLiteral("Long Album")}) == album;
    }, 2 * kRenumberWait);
}

} // namespace

// Run in namespace B by the test below, as a process of its own.
TEST(DLNAFavoriteRenumberedChild, StoredAndListedItemsAreHeldAgainstWhatTheServerSaysNow)
{
    const QString shared = qEnvironmentVariable("VANTROC_TEST_RENUMBERED_DLNA_CHILD");
    if (shared.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    ChildProgram program;
    ui::ViewController* root = program.root;
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.isOnlineServerWithUUID(kRenumberedServer); }, kRenumberWait));

    // Saved from what the server lists, as the rows of its lists make them.
    QString album;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(album = folderID({QStringLiteral("Beta"), QStringLiteral("Long Album")})).isEmpty(); },
                                kRenumberWait)); // minidlna reads the files
    const KNDLNAMediaItemPtr beta = folderAt({QStringLiteral("Beta")});
    ASSERT_TRUE(beta);
    const QMap<QString, KNDLNAMediaItemPtr> songs = byTitle(childrenOf(album));
    ASSERT_EQ(songs.size(), 5);
    const auto albumList = KDBrowseDLNALoader::loaderWithServer(kRenumberedName, kRenumberedServer, album, kAlbumPath);
    const auto betaList = KDBrowseDLNALoader::loaderWithServer(kRenumberedName, kRenumberedServer, beta->objectID, kBetaPath);
    const KDMediaInfoPtr folder = betaList->rowForItem(byTitle(childrenOf(beta->objectID)).value(QStringLiteral("Long Album")))->mediaInfo();
    const KDMediaInfoPtr song = albumList->rowForItem(songs.value(QStringLiteral("Long Four")))->mediaInfo();
    const KDMediaInfoPtr entry = albumList->rowForItem(songs.value(QStringLiteral("Long Four")))->mediaInfo();
    KDFavorites::shared().addFavorite(folder);
    KDFavorites::shared().addFavorite(song);
    KDHistory::shared().addHistory(entry);
    const QString storedFour = song->url()->string();

    // The favourite folder's column, left open.
    Column column = openFolder(favouriteRow(folder)->command(), folder, root->view());
    ASSERT_TRUE(column.view);
    ASSERT_EQ(column.view->loader()->result(), KDLoaderResultDone) << column.view->loader()->errorText().toStdString();
    ASSERT_EQ(column.rows(), (QStringList{"Long Five", "Long Four", "Long One", "Long Three", "Long Two"}));

    {
        SCOPED_TRACE("the same ids at new addresses");
        const QMap<QString, KNDLNAMediaItemPtr> now = renumberToNewAddresses(shared, album, QStringLiteral("Long Four"), storedFour);
        ASSERT_FALSE(now.isEmpty());
        ASSERT_EQ(now.value(QStringLiteral("Long Four"))->objectID, songs.value(QStringLiteral("Long Four"))->objectID)
            << "the stored id still names Long Four";
        const QString newFour = now.value(QStringLiteral("Long Four"))->url;
        const QString newFive = now.value(QStringLiteral("Long Five"))->url;

        // The open column plays nothing of what it no longer is.
        const KDPlainLoader* before = column.view->loader().get();
        column.tap(QStringLiteral("Long Five"));
        const QString outOfDate = answerAlert(QStringLiteral("Open Again"), QStringLiteral("dlna-list-out-of-date.png"));
        EXPECT_TRUE(outOfDate.startsWith(QStringLiteral("This list is out of date"))) << outOfDate.toStdString();
        EXPECT_EQ(KDMusicPlayer::shared().streamer(), nullptr) << "a song plays from the list that is out of date";
        ASSERT_TRUE(QTest::qWaitFor([&] { return column.view->loader().get() != before; }, kRenumberWait));
        ASSERT_TRUE(column.waitLoaded());
        EXPECT_EQ(column.view->loader()->result(), KDLoaderResultDone) << column.view->loader()->errorText().toStdString();
        column.tap(QStringLiteral("Long Five"));
        EXPECT_EQ(playedAddress().toStdString(), newFive.toStdString()) << "opened again, the column plays Long Five";

        // The stored song plays its new address, which the stores keep.
        tapStored(historyRow(entry));
        EXPECT_EQ(playedAddress().toStdString(), newFour.toStdString());
        EXPECT_EQ(entry->url()->string().toStdString(), newFour.toStdString());
        const QList<KDMediaInfoPtr> storedHistory =
            storedrecords::load(KDHistory::userDefaultsKey(), "[KDHistory]", "the history");
        ASSERT_FALSE(storedHistory.isEmpty());
        EXPECT_EQ(storedHistory.first()->url()->string().toStdString(), newFour.toStdString());
        tapStored(favouriteRow(song));
        EXPECT_EQ(playedAddress().toStdString(), newFour.toStdString()) << "the favourite plays another song's file under its name";
        EXPECT_EQ(song->url()->string().toStdString(), newFour.toStdString());
        bool saved = false;
        for (const KDMediaInfoPtr& stored :
             storedrecords::load(KDFavorites::userDefaultsKey(), "[KDFavorites]", "the favourites"))
            saved = saved || (stored->filename() == QStringLiteral("Long Four") && stored->url()->string() == newFour);
        EXPECT_TRUE(saved) << "the favourite keeps its new address";
        EXPECT_TRUE(alertMessage().isEmpty()) << alertMessage().toStdString();
    }

    {
        SCOPED_TRACE("the ids name other objects");
        ASSERT_TRUE(renumberToOtherObjects(shared, album)) << "the stored id names Ant's Long Album";

        const Column moved = openFolder(favouriteRow(folder)->command(), folder, root->view());
        ASSERT_TRUE(moved.view);
        EXPECT_TRUE(moved.rows().isEmpty()) << moved.rows().join(u',').toStdString();
        EXPECT_EQ(moved.view->loader()->result(), KDLoaderResultError);
        EXPECT_EQ(moved.view->loader()->errorText().toStdString(),
                  "\"Long Album\" has moved on the server; use \"Fix Alias...\"");
        const QString shot = testsupport::saveScreenshot(moved.view.get(), QStringLiteral("dlna-favourite-renumbered.png"));
        EXPECT_FALSE(shot.isEmpty());
        std::cout << "[ screen   ] " << shot.toStdString() << std::endl;
        EXPECT_EQ(folder->objectID(), album) << "opening repairs nothing by itself";

        // The history entry's folder: there is no "Fix Alias..." to point to.
        const KDMediaInfoPtr played = KDHistory::shared().allHistory().value(0);
        ASSERT_TRUE(played);
        const KDListViewElementPtr playedRow = historyRow(played);
        ASSERT_TRUE(playedRow);
        ASSERT_FALSE(playedRow->extraCommands().isEmpty());
        const Column playedFolder = openFolder(playedRow->extraCommands().first(), played, root->view());
        ASSERT_TRUE(playedFolder.view);
        EXPECT_TRUE(playedFolder.rows().isEmpty()) << playedFolder.rows().join(u',').toStdString();
        EXPECT_EQ(playedFolder.view->loader()->errorText().toStdString(), "\"Long Album\" has moved on the server.");

        tapStored(favouriteRow(song));
        EXPECT_EQ(answerAlert().toStdString(), "\"Long Four\" has moved on the server; use \"Fix Alias...\"");
        tapStored(playedRow);
        EXPECT_EQ(answerAlert().toStdString(), "\"Long Four\" has moved on the server.");
        EXPECT_EQ(KDMusicPlayer::shared().streamer(), nullptr);

        // The column left open, tapped, then opened again.
        column.tap(QStringLiteral("Long Five"));
        EXPECT_TRUE(answerAlert(QStringLiteral("Open Again")).startsWith(QStringLiteral("This list is out of date")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return column.view->loader()->result() == KDLoaderResultError; }, kRenumberWait));
        EXPECT_TRUE(column.rows().isEmpty()) << column.rows().join(u',').toStdString();
        EXPECT_EQ(column.view->loader()->errorText().toStdString(),
                  "\"Long Album\" has moved on the server; use \"Fix Alias...\"");

        // A song whose stored address the server no longer serves, and which
        // cannot be asked for by its id.
        const auto gone = [&] {
            const KDMediaInfoPtr record = albumList->rowForItem(songs.value(QStringLiteral("Long Four")))->mediaInfo();
            record->setFilename(QStringLiteral("Long Gone"));
            record->setTitle(QStringLiteral("Long Gone"));
            record->setPath(kAlbumPath + QStringLiteral("/Long Gone"));
            record->setDidl(QString());
            QUrl address(storedFour);
            address.setPath(QStringLiteral("/MediaItems/99999.mp3"));
            record->setUrl(KNHTTPURL::initWithString(address.toString()));
            return record;
        };
        const KDMediaInfoPtr goneFavourite = gone();
        const KDMediaInfoPtr goneEntry = gone();
        KDFavorites::shared().addFavorite(goneFavourite);
        KDHistory::shared().addHistory(goneEntry);
        tapStored(favouriteRow(goneFavourite));
        EXPECT_EQ(answerAlert(QStringLiteral("OK"), QStringLiteral("dlna-favourite-address-fails.png")).toStdString(),
                  "\"Long Gone\" could not be played: the server no longer serves it at its stored address. "
                  "\"Fix Alias...\" may repair it.");
        tapStored(historyRow(goneEntry));
        EXPECT_EQ(answerAlert().toStdString(),
                  "\"Long Gone\" could not be played: the server no longer serves it at its stored address.");
        EXPECT_EQ(KDMusicPlayer::shared().streamer(), nullptr);

        // A stored address where nothing answers (a port the server does not
        // listen on): "Fix Alias..." is named only for a favourite whose
        // server, by its name, is listed now.
        struct Silent {
            const char* what;
            bool favourite;
            QString serverName;
            std::string said;
        };
        const QString listedName = goneFavourite->serverID();
        const Silent silentCases[] = {
            {"a favourite of a listed server", true, listedName,
             "\"Long Silent\" could not be played: the server did not answer at its stored address. "
             "\"Fix Alias...\" may repair it."},
            {"a history entry of a listed server", false, listedName,
             "\"Long Silent\" could not be played: the server did not answer."},
            {"a favourite of a server listed nowhere", true, QStringLiteral("Nowhere Server"),
             "\"Long Silent\" could not be played: the server did not answer."},
        };
        for (const Silent& c : silentCases) {
            SCOPED_TRACE(c.what);
            const KDMediaInfoPtr silent = gone();
            silent->setFilename(QStringLiteral("Long Silent"));
            silent->setTitle(QStringLiteral("Long Silent"));
            silent->setServerID(c.serverName);
            QUrl address(silent->url()->string());
            address.setPort(9);
            silent->setUrl(KNHTTPURL::initWithString(address.toString()));
            KDListViewElementPtr row;
            if (c.favourite) {
                KDFavorites::shared().addFavorite(silent);
                row = favouriteRow(silent);
            } else {
                KDHistory::shared().addHistory(silent);
                row = historyRow(silent);
            }
            ASSERT_TRUE(row);
            tapStored(row);
            EXPECT_EQ(answerAlert().toStdString(), c.said);
            if (c.favourite)
                KDFavorites::shared().removeFavorite(silent);
        }
    }

    column.view.reset();
}

// Run in namespace B by the test below, as a process of its own.
TEST(DLNAFavoriteRenumberedChild, QueuedSongsAreHeldAgainstWhatTheServerSaysNow)
{
    const QString shared = qEnvironmentVariable("VANTROC_TEST_RENUMBERED_DLNA_CHILD");
    if (shared.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    ChildProgram program;
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.isOnlineServerWithUUID(kRenumberedServer); }, kRenumberWait));
    QString album;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(album = folderID({QStringLiteral("Beta"), QStringLiteral("Long Album")})).isEmpty(); },
                                kRenumberWait)); // minidlna reads the files
    const QMap<QString, KNDLNAMediaItemPtr> songs = byTitle(childrenOf(album));
    ASSERT_EQ(songs.size(), 5);

    // The album queued from its list, "Long Three" played, and the program
    // quit: the queue is in the store.
    const QStringList titles{"Long Five", "Long Four", "Long One", "Long Three", "Long Two"};
    const auto albumList = KDBrowseDLNALoader::loaderWithServer(kRenumberedName, kRenumberedServer, album, kAlbumPath);
    QList<KDMediaInfoPtr> queued;
    for (const QString& title : titles)
        queued << albumList->rowForItem(songs.value(title))->mediaInfo();
    KDMusicPlayer::shared().playWithItems(queued, 3);
    EXPECT_EQ(playedAddress().toStdString(), songs.value(QStringLiteral("Long Three"))->url.toStdString());
    KDMusicPlayer::resetShared();
    KDMusicPlayerCache::resetShared();

    auto* screen = new KDMusicPlayerUI;
    ASSERT_TRUE(program.root->presentViewController(screen));
    KDMusicPlayer& queue = KDMusicPlayer::shared(); // restored, as at the next start
    ASSERT_EQ(queue.items().size(), 5);
    ASSERT_EQ(queue.startIndex(), 3);
    const auto playing = [&](qint64 index) {
        const KDMusicPlayerStreamer* streamer = queue.streamer();
        return queue.startIndex() == index && streamer && streamer->currentItem() == queue.items().at(index)
               && streamer->state() == KDMusicPlayerStreamer::Playing;
    };
    const auto playingAddress = [&] {
        return queue.streamer()->currentItem()->url()->string().toStdString();
    };

    {
        SCOPED_TRACE("the same ids at new addresses");
        const QMap<QString, KNDLNAMediaItemPtr> now = renumberToNewAddresses(
            shared, album, QStringLiteral("Long Three"), songs.value(QStringLiteral("Long Three"))->url);
        ASSERT_FALSE(now.isEmpty());
        const QString newThree = now.value(QStringLiteral("Long Three"))->url;
        const QString newTwo = now.value(QStringLiteral("Long Two"))->url;

        // The restored song, then the one the queue moves on to by itself.
        queue.setUiDelegate(screen);
        queue.playPause();
        ASSERT_TRUE(QTest::qWaitFor([&] { return playing(3) || topAlert(); }, kRenumberWait)) << alertMessage().toStdString();
        EXPECT_EQ(playingAddress(), newThree.toStdString()) << "the restored queue plays another file under Long Three's title";
        ASSERT_TRUE(QTest::qWaitFor([&] { return playing(4) || topAlert(); }, kRenumberWait)) << alertMessage().toStdString();
        EXPECT_EQ(playingAddress(), newTwo.toStdString()) << "the queue moves on to another file under Long Two's title";
        queue.stop();
        EXPECT_TRUE(alertMessage().isEmpty()) << alertMessage().toStdString();

        // The stored queue keeps the new addresses.
        KDMusicPlayerCache::resetShared();
        const KDMusicPlayerCache::Data& stored = KDMusicPlayerCache::shared().data();
        ASSERT_EQ(stored.items.size(), 5);
        EXPECT_EQ(stored.items.at(3)->url()->string().toStdString(), newThree.toStdString());
        EXPECT_EQ(stored.items.at(4)->url()->string().toStdString(), newTwo.toStdString());
    }

    {
        SCOPED_TRACE("the ids name other objects");
        ASSERT_TRUE(renumberToOtherObjects(shared, album)) << "the stored ids name Ant's Long Album and what is in it";
        const QString storedTwo = queue.items().at(4)->url()->string();

        // In the same session: the current song, then the one before it.
        queue.playPause();
        EXPECT_EQ(answerAlert(QStringLiteral("OK"), QStringLiteral("music-queue-song-moved.png")).toStdString(),
                  "\"Long Two\" has moved on the server.");
        EXPECT_EQ(queue.streamer(), nullptr) << "another file plays under Long Two's title";
        EXPECT_EQ(queue.startIndex(), 4) << "the queue stays on the song";
        EXPECT_EQ(screen->nameLabel()->text().toStdString(), "Long Two");
        EXPECT_EQ(queue.items().at(4)->url()->string(), storedTwo);
        queue.previous();
        EXPECT_EQ(answerAlert().toStdString(), "\"Long Three\" has moved on the server.");
        EXPECT_EQ(queue.streamer(), nullptr);
        EXPECT_EQ(queue.startIndex(), 3);
        EXPECT_EQ(screen->nameLabel()->text().toStdString(), "Long Three");
    }
    queue.setUiDelegate(nullptr);
}

namespace {

// Serves the album with minidlna in namespace A and runs the child case
// `childCase` in namespace B, taking each step it asks for: minidlna is
// stopped, the step's file added and minidlna started again, which rebuilds
// its database.
void runAgainstRenumberingServer(const QString& childCase)
{
    NetnsPair pair;
    VT_SET_UP_DLNA_PEERS_OR_SKIP(pair);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString media = dir.path() + QStringLiteral("/media");
    const QString song = untaggedSong();
    ASSERT_FALSE(song.isEmpty());
    const auto put = [&](const QString& file) {
        const QString path = media + QStringLiteral("/Music/") + file;
        return QDir().mkpath(QFileInfo(path).path()) && QFile::copy(song, path);
    };
    ASSERT_TRUE(put(QStringLiteral("Alpha/Aa Song.mp3")));
    for (const char* title : {"Long One", "Long Two", "Long Three", "Long Four", "Long Five"})
        ASSERT_TRUE(put(QStringLiteral("Beta/Long Album/%1.mp3").arg(QLatin1String(title))));
    // What each step adds before the server rebuilds its database.
    const QStringList steps = {QStringLiteral("Alpha/Big Song.mp3"), QStringLiteral("Ant/Long Album/Ab Song.mp3")};

    const QStringList server = dlnapeers::miniDlna(dir.path() + QStringLiteral("/server"),
                                                   pair.interfaceName(NetnsPair::A), 8200, kRenumberedServer,
                                                   kRenumberedName, media);
    const QString log = dir.path() + QStringLiteral("/server.log");
    pid_t minidlna = pair.start(NetnsPair::A, server, log);
    ASSERT_GT(minidlna, 0);

    const QString childLog = dir.path() + QStringLiteral("/child.log");
    const pid_t program = pair.start(
        NetnsPair::B,
        {QStringLiteral("/usr/bin/env"), QStringLiteral("VANTROC_SSDP_DESTINATION="),
         QStringLiteral("VANTROC_VLC_ARGS=--aout=dummy"),
         QStringLiteral("VANTROC_TEST_RENUMBERED_DLNA_CHILD=") + dir.path(), QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=DLNAFavoriteRenumberedChild.") + childCase},
        childLog);
    ASSERT_GT(program, 0);
    const auto childOutput = [&] {
        QFile file(childLog);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QElapsedTimer timer;
    timer.start();
    bool ended = false;
    for (int step = 1; step <= steps.size() && !ended; ++step) {
        const QByteArray asked = "RENUMBER " + QByteArray::number(step);
        while (!childOutput().contains(asked) && timer.elapsed() < 300000)
            if ((ended = testservers::reap(program, 200)))
                break;
        if (ended || !childOutput().contains(asked))
            break;
        pair.stop(minidlna);
        ASSERT_TRUE(put(steps[step - 1]));
        minidlna = pair.start(NetnsPair::A, server, log);
        ASSERT_GT(minidlna, 0);
        QFile flag(dir.path() + QStringLiteral("/renumbered-%1").arg(step));
        ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    }
    if (!ended)
        ended = testservers::reap(program, 300000);
    const QByteArray output = childOutput();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(8000).toStdString();
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("SCREENSHOT=") || line.startsWith("[ screen"))
            std::cout << line.constData() << std::endl;
    if (::testing::Test::HasFailure()) {
        for (const QString& path : {log, dir.path() + QStringLiteral("/server/log/minidlna.log")}) {
            QFile peers(path);
            peers.open(QIODevice::ReadOnly);
            printf("%s:\n%s\n", qPrintable(path), peers.readAll().right(4000).constData());
        }
    }
}

} // namespace

TEST(DLNAFavoriteRenumbered, StoredAndListedItemsAreHeldAgainstWhatTheServerSaysNow)
{
    runAgainstRenumberingServer(QStringLiteral("StoredAndListedItemsAreHeldAgainstWhatTheServerSaysNow"));
}

TEST(DLNAFavoriteRenumbered, QueuedSongsAreHeldAgainstWhatTheServerSaysNow)
{
    runAgainstRenumberingServer(QStringLiteral("QueuedSongsAreHeldAgainstWhatTheServerSaysNow"));
}
