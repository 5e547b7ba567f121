// A folder favourite after minidlna renumbered its objects: the favourite
// ("Long Album") is saved from what the server lists; then the server is
// stopped, a folder that sorts first ("Aardvark") is added beside it and the
// server is started again with a rebuilt database, so the favourite's stored
// id now names that other folder. Opening the favourite must not list the
// other folder's songs under its name: it ends in the error state that
// points to "Fix Alias...". Before the renumbering the same favourite lists
// its own songs. A song kept as a favourite, whose stored item id names the
// other folder's song now, is not played: an alert says it moved. minidlna runs in one namespace of a veth pair, the program
// (this binary again, running the child case) in the other. Skipped without
// root, namespaces or minidlna.
#include "access/dlna/KDDLNABrowser.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "library/KDCacheUtils.h"
#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "player/music/KDMusicPlayer.h"
#include "model/KDMediaInfo.h"
#include "model/KNHTTPURL.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "servers/ServerProcess.h"
#include "sources/BrowsePlayTestSupport.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "support/MediaFixtures.h"
#include "support/RealPeers.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <iostream>

#include <gtest/gtest.h>

namespace {

const QString kRenumberedServer = QStringLiteral("4d696e69-444c-164e-9d41-0000000f1a67");
const QString kRenumberedName = QStringLiteral("VT Renumbered");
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

QString folderID(const QList<KNDLNAMediaItemPtr>& items, const QString& title)
{
    for (const KNDLNAMediaItemPtr& item : items)
        if (item->name == title && item->type == KNDLNAMediaItemTypeFolder)
            return item->objectID;
    return QString();
}

// The id of "Browse Folders/Music/<album>" now, or "".
QString albumID(const QString& album)
{
    const QString folders = folderID(childrenOf(QStringLiteral("0")), QStringLiteral("Browse Folders"));
    const QString music = folders.isEmpty() ? QString() : folderID(childrenOf(folders), QStringLiteral("Music"));
    return music.isEmpty() ? QString() : folderID(childrenOf(music), album);
}

// A song without tags: the server titles it by its file name.
QString untaggedSong()
{
    return fixtures::made("renumbered-song.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a",
                                                  "libmp3lame", "-map_metadata", "-1", "-id3v2_version", "0"});
}

struct Opened {
    std::unique_ptr<KDPlainCollectionViewHolder> view;
    QStringList rows;
};

// Opens the favourite's row as the favourites screen makes it and waits for
// the list to end.
Opened openFavourite(const KDMediaInfoPtr& favourite, QWidget* parent)
{
    Opened opened;
    const KDListViewElementPtr row = KDCacheUtils::listViewElementForDLNAMedia(favourite, false, {});
    const auto command = row ? std::dynamic_pointer_cast<KDBrowseDLNACommand>(row->command()) : nullptr;
    EXPECT_TRUE(command);
    if (!command)
        return opened;
    // As the list does: the server is found by its name first.
    bool found = false;
    command->executeAndLoadWithMedia(favourite, [&found](const QVariant&) { found = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return found; }, kRenumberWait));
    opened.view.reset(
        qobject_cast<KDPlainCollectionViewHolder*>(command->controllerWithFrame(QRectF(0, 0, 400, 600), QVariant())));
    EXPECT_TRUE(opened.view);
    if (!opened.view)
        return opened;
    opened.view->setParent(parent);
    opened.view->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.view->loader()->result() != KDLoaderResultLoading; },
                                kRenumberWait));
    for (const auto& element : opened.view->displayArray())
        opened.rows << element->value()->name();
    return opened;
}

} // namespace

// Run in namespace B by the test below, as a process of its own.
TEST(DLNAFavoriteRenumberedChild, TheFavouriteNeverListsAnotherFolder)
{
    const QString shared = qEnvironmentVariable("VANTROC_TEST_RENUMBERED_DLNA_CHILD");
    if (shared.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    testsupport::TestHome home;
    ui::Animation::setAnimationsEnabled(false);
    ui::Window window;
    auto* root = new ui::ViewController;
    window.setRootViewController(root);
    ui::Application::setKeyWindow(&window);
    window.widget()->resize(400, 600);
    window.widget()->show();
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.isOnlineServerWithUUID(kRenumberedServer); }, kRenumberWait));

    // The favourite, saved from what the server lists now.
    QString before;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(before = albumID(QStringLiteral("Long Album"))).isEmpty(); },
                                kRenumberWait)); // minidlna reads the files
    auto favourite = std::make_shared<KDMediaInfo>();
    favourite->setLocation(KDMediaLocationDLNA);
    favourite->setType(KDMediaTypeFolder);
    favourite->setServerID(kRenumberedName);
    favourite->setPath(QStringLiteral("Browse Folders/Music/Long Album"));
    favourite->setFilename(QStringLiteral("Long Album"));
    favourite->setObjectID(before);
    KDMediaInfoPtr song;
    for (const KNDLNAMediaItemPtr& item : childrenOf(before)) {
        if (item->name != QStringLiteral("Long Song") || item->type != KNDLNAMediaItemTypeMusic)
            continue;
        song = std::make_shared<KDMediaInfo>();
        song->setLocation(KDMediaLocationDLNA);
        song->setType(KDMediaTypeMusic);
        song->setServerID(kRenumberedName);
        song->setPath(QStringLiteral("Browse Folders/Music/Long Album/Long Song"));
        song->setFilename(item->name);
        song->setTitle(item->name);
        song->setUrl(KNHTTPURL::initWithString(item->url));
        song->setDidl(item->didl);
        song->setObjectID(before);
    }
    ASSERT_TRUE(song);
    {
        const Opened opened = openFavourite(favourite, root->view());
        ASSERT_TRUE(opened.view);
        EXPECT_EQ(opened.view->loader()->result(), KDLoaderResultDone) << opened.view->loader()->errorText().toStdString();
        EXPECT_EQ(opened.rows, QStringList{QStringLiteral("Long Song")});
    }

    printf("RENUMBER\n");
    fflush(stdout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(shared + QStringLiteral("/renumbered")); }, kRenumberWait));
    QString after;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (!browser.isOnlineServerWithUUID(kRenumberedServer))
            return false;
        after = albumID(QStringLiteral("Long Album"));
        return !after.isEmpty() && after != before;
    }, 2 * kRenumberWait));
    EXPECT_EQ(albumID(QStringLiteral("Aardvark")), before) << "the stored id names the new folder now";

    const Opened opened = openFavourite(favourite, root->view());
    ASSERT_TRUE(opened.view);
    EXPECT_FALSE(opened.rows.contains(QStringLiteral("Aardvark Song"))) << opened.rows.join(u',').toStdString();
    EXPECT_TRUE(opened.rows.isEmpty()) << opened.rows.join(u',').toStdString();
    EXPECT_EQ(opened.view->loader()->result(), KDLoaderResultError);
    EXPECT_EQ(opened.view->loader()->errorText().toStdString(),
              "\"Long Album\" has moved on the server; use \"Fix Alias...\"");
    const QString shot = testsupport::saveScreenshot(opened.view.get(), QStringLiteral("dlna-favourite-renumbered.png"));
    EXPECT_FALSE(shot.isEmpty());
    std::cout << "[ screen   ] " << shot.toStdString() << std::endl;
    EXPECT_EQ(favourite->objectID(), before) << "opening repairs nothing by itself";

    // The song favourite's row, tapped.
    const KDListViewElementPtr songRow = KDCacheUtils::listViewElementForDLNAMedia(song, true, {});
    ASSERT_TRUE(songRow && songRow->command());
    EXPECT_EQ(songRow->command()->type(), KDCommandTypePlayList);
    songRow->command()->playMediaArray({song}, 0);
    const auto alertMessage = [] {
        auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
        return alert ? alert->message() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertMessage().isEmpty(); }, kRenumberWait));
    EXPECT_EQ(alertMessage().toStdString(), "\"Long Song\" has moved on the server; use \"Fix Alias...\"");
    EXPECT_EQ(KDMusicPlayer::shared().streamer(), nullptr) << "another song plays under the favourite's name";
    KDMusicPlayer::resetShared();

    ui::Application::setKeyWindow(nullptr);
    KDDLNABrowser::resetShared();
}

TEST(DLNAFavoriteRenumbered, AFolderFavouriteWhoseIdMovedShowsTheRepairErrorAndNoOtherRows)
{
    NetnsPair pair;
    VT_SET_UP_DLNA_PEERS_OR_SKIP(pair);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString media = dir.path() + QStringLiteral("/media");
    const QString song = untaggedSong();
    ASSERT_FALSE(song.isEmpty());
    ASSERT_TRUE(QDir().mkpath(media + QStringLiteral("/Music/Long Album")));
    ASSERT_TRUE(QFile::copy(song, media + QStringLiteral("/Music/Long Album/Long Song.mp3")));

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
         QStringLiteral("VANTROC_TEST_RENUMBERED_DLNA_CHILD=") + dir.path(), QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=DLNAFavoriteRenumberedChild.*")},
        childLog);
    ASSERT_GT(program, 0);
    const auto childOutput = [&] {
        QFile file(childLog);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QElapsedTimer timer;
    timer.start();
    bool ended = false;
    while (!childOutput().contains("RENUMBER") && timer.elapsed() < 180000)
        if ((ended = testservers::reap(program, 200)))
            break;
    if (!ended && childOutput().contains("RENUMBER")) {
        // A new artist's folder that sorts first; the database is rebuilt.
        pair.stop(minidlna);
        ASSERT_TRUE(QDir().mkpath(media + QStringLiteral("/Music/Aardvark")));
        ASSERT_TRUE(QFile::copy(song, media + QStringLiteral("/Music/Aardvark/Aardvark Song.mp3")));
        minidlna = pair.start(NetnsPair::A, server, log);
        ASSERT_GT(minidlna, 0);
        QFile flag(dir.path() + QStringLiteral("/renumbered"));
        ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
        flag.close();
    }
    if (!ended)
        ended = testservers::reap(program, 300000);
    const QByteArray output = childOutput();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(6000).toStdString();
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("SCREENSHOT=") || line.startsWith("[ screen"))
            std::cout << line.constData() << std::endl;
    if (HasFailure()) {
        for (const QString& path : {log, dir.path() + QStringLiteral("/server/log/minidlna.log")}) {
            QFile peers(path);
            peers.open(QIODevice::ReadOnly);
            printf("%s:\n%s\n", qPrintable(path), peers.readAll().right(4000).constData());
        }
    }
}
