// The download commands and the downloads screens:
// - which records the commands queue, by location, and under which name;
// - "Download" on an SMB video (a real Samba server) opens the downloads
//   screen from the toolbar, its bar moves, the file lands in Documents
//   byte-identical and plays in the engine from its row in the Videos list
//   of Documents; the same landing over FTP (pyftpdlib);
// - "Download All" makes one folder download of the kept records;
// - the screen's sections, buttons and info list, its empty text, and a
//   screenshot (written to VANTROC_SCREENSHOT_DIR when set);
// - a failed download's reason, whole, in its row;
// - a server gone in the middle of an SMB or FTP download: the lost
//   connection named in the row and the alert.
#include "library/DownloadTestSupport.h"
#include "sources/BrowsePlayTestSupport.h"

#include "access/ftp/KNFTPURL.h"
#include "access/KDCustomServersList.h"
#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBCredentials.h"
#include "access/smb/KNSMBURL.h"
#include "app/KDToolbar.h"
#include "cast/KDIOSRenderer.h"
#include "cast/KDRenderersList.h"
#include "library/KDDownloadAllCommand.h"
#include "library/KDDownloadCommand.h"
#include "library/KDDownloaderCell.h"
#include "library/KDDownloaderInfoCell.h"
#include "library/KDDownloaderInfoUI.h"
#include "library/KDFolderDownload.h"
#include "model/KDMediaInfo.h"
#include "model/KNHTTPURL.h"
#include "model/KNUtils.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "servers/FtpServer.h"
#include "servers/SambaServer.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "support/FakeKeychainStore.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"

#include <QImage>

using namespace downloadtest;
using testservers::FtpServer;


namespace {

// Builds a media record in memory, with no file or library entry behind it. The type defaults to
// 102; only the download-all test passes another value, because there the folder's kind is read
// from it.
KDMediaInfoPtr record(qint32 location, const QString& filename, const QString& mime, KNURLPtr url, qint32 type = 102)
{
    auto info = std::make_shared<KDMediaInfo>();
    info->setLocation(location);
    info->setFilename(filename);
    info->setMime(mime);
    info->setUrl(std::move(url));
    info->setType(type);
    return info;
}

// Adds to DownloadFixture the shared objects the commands touch: the toolbar, the list of manual
// servers, the noted SMB log-ons and the keychain. They outlive a single test, so whatever a test
// changes in them has to be undone in TearDown.
class DownloadCommandsTest : public DownloadFixture {
protected:
    // Set once, before the suite's first test, so that it is in place before a player is made. The
    // option is VLC's own for an audio output that needs no sound device.
    static void SetUpTestSuite() { qputenv("VANTROC_VLC_ARGS", "--aout=dummy"); }
    void SetUp() override
    {
        // The base goes first, since the toolbar below is placed in the view of its root
        // controller.
        DownloadFixture::SetUp();
        KDRenderersList::shared().setCurrentRenderer(KDIOSRenderer::shared());
        toolbar = KDToolbar::shared();
        toolbar->setParent(root->view());
        toolbar->setSafeAreaInsets(0, 0);
        // A strip 44 high along the bottom of a 1024 x 768 area, so its top edge is at y = 724.
        toolbar->setGeometry(0, 768 - 44, 1024, 44);
        toolbar->show();
        KDCustomServersList::resetShared();
        // The servers added by the tests carry passwords, so the fake store has to be in place
        // before a test adds one.
        testsupport::FakeKeychainStore::install();
    }
    void TearDown() override
    {
        // A Qt parent deletes its children. The toolbar is a shared object, so it is taken out of
        // the root's view before the base teardown and can be placed again by the next test.
        toolbar->setParent(nullptr);
        KDCustomServersList::resetShared();
        KNSMBCredentials::resetNoted();
        DownloadFixture::TearDown();
        // Comes last, so that the base teardown still runs with the fake store installed.
        security::Keychain::resetShared();
    }
    KDDownloaderUI* shownScreen() const
    {
        // Gives null when nothing is presented, when something other than a navigation controller
        // is, or when its first controller is not the downloads screen. Callers therefore need
        // just one check.
        auto* navigation = qobject_cast<ui::NavigationController*>(root->presentedViewController());
        return navigation ? qobject_cast<KDDownloaderUI*>(navigation->viewControllers().value(0)) : nullptr;
    }
    // Starts `server` and lists its private share as a manual server with its user's log-on.
    static bool startManualServer(SambaServer& server)
    {
        // The server has to be running before its port goes into the address below. On failure
        // nothing has been reset or added, and the caller reports the server's own error text.
        if (!server.start())
            return false;
        // Drops the shared SMB state and the noted log-ons, so that the log-on used is the one
        // stored with the entry added next and not one left from an earlier server.
        KNSMB::resetShared();
        KNSMBCredentials::resetNoted();
        KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                        QStringLiteral("127.0.0.1:%1/private").arg(server.port()),
                                                        QStringLiteral("NAS"), server.user(), server.password());
        return true;
    }
    // Runs "Download" and follows the screen's bar to the end.
    void downloadAndWatch(const KDMediaInfoPtr& media, const QString& savedAs, const QByteArray& bytes)
    {
        KDDownloadCommand::command()->executeWithMedia(media);
        // Expects an empty downloader at the start: a record left by an earlier step would make
        // the count 2, and first() might then be the wrong one.
        ASSERT_EQ(KDDownloader::shared().allDownloads().size(), 1);
        KDDownloadPtr download = KDDownloader::shared().allDownloads().first();
        KDDownloaderUI* screen = shownScreen();
        ASSERT_TRUE(screen) << "the downloads screen is not shown";
        // Holds the bar's successive distinct values as seen by the polling below, not one entry
        // per poll.
        QList<float> bars;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The only record is row 0 of section 0, whichever section that is at the moment.
                // The cell can be null while the table has not built it, so that poll just records
                // nothing.
                auto* cell = static_cast<KDDownloaderCell*>(screen->tableView()->cellForRowAtIndexPath({0, 0}));
                if (cell && (bars.isEmpty() || bars.last() != cell->progressView()->progress()))
                    bars.append(cell->progressView()->progress());
                // Any state but running ends the wait, so a failed download is reported at once by
                // the next check, with its reason, instead of using up the whole time-out.
                return download->state() != KDDownloadStateRunning;
            },
            kWait));
        ASSERT_EQ(download->state(), KDDownloadStateCompleted) << download->progressText().toStdString();
        // The first value seen counts as one entry, so two entries mean that the bar changed at
        // least once between polls.
        EXPECT_GE(bars.size(), 2); // the bar moved
        // Compares the whole listing, so a second file left in Documents fails here as well as a
        // wrong name.
        EXPECT_EQ(documentsFiles(), QStringList{savedAs});
        EXPECT_TRUE(readFile(KDUtils::documentsFile(savedAs)) == bytes);
        EXPECT_TRUE(partialFiles().isEmpty());
        // The finished record sits in "Completed".
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->sections().size() == 1; }, kWait));
        EXPECT_EQ(screen->sections().first()->name, QStringLiteral("Completed"));
    }

    KDToolbar* toolbar = nullptr;
};

TEST_F(DownloadCommandsTest, RecordsAreQueuedByTheirLocationsNamingRule)
{
    // Nothing has to listen at this address: the cases only build download objects, and none of
    // them is added to the downloader.
    const KNURLPtr url = KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:1/x"));
    struct Case {
        qint32 location;
        QString filename;
        QString mime;
        QString name;      // empty: nothing queued
        QString extension;
    };
    // Records from SMB, FTP and the cloud services are split at the last dot, so "my.film.mkv"
    // gives "my.film" and "mkv", and a name without a dot is refused. The DLNA and Documents rows
    // have no extension in the name and get it from the MIME type: "video/mp4" gives "mp4", while
    // "text/plain" or an empty type on DLNA gives no download. Location 999 is refused even though
    // its name and type would both do.
    const QList<Case> cases = {
        {KDMediaLocationSMBManual, "clip.mp4", "", "clip", "mp4"},
        {KDMediaLocationSMBHost, "my.film.mkv", "", "my.film", "mkv"},
        {KDMediaLocationFTP, "song.mp3", "", "song", "mp3"},
        {KDMediaLocationDropbox, "a.jpg", "", "a", "jpg"},
        {KDMediaLocationGoogleDrive, "b.png", "", "b", "png"},
        {KDMediaLocationOneDrive, "c.mov", "", "c", "mov"},
        {KDMediaLocationDLNA, "clip", "video/mp4", "clip", "mp4"},
        {KDMediaLocationDLNA, "clip", "text/plain", "", ""},
        {KDMediaLocationDLNA, "clip", "", "", ""},
        {KDMediaLocationSMBManual, "noextension", "", "", ""},
        {KDMediaLocationDocuments, "song", "audio/mpeg", "song", "mp3"},
        {999, "clip.mp4", "video/mp4", "", ""},
    };
    for (const Case& c : cases) {
        auto download = KDDownloadCommand::fileDownloadForMedia(record(c.location, c.filename, c.mime, url));
        if (c.name.isEmpty()) {
            EXPECT_FALSE(download) << c.location << " " << c.filename.toStdString();
            // A refused record has no download object, so the checks below must not be reached.
            continue;
        }
        ASSERT_TRUE(download) << c.location << " " << c.filename.toStdString();
        EXPECT_EQ(download->name(), c.name);
        EXPECT_EQ(download->extension(), c.extension);
    }
    // A record that cannot be downloaded queues nothing and shows nothing.
    KDDownloadCommand::command()->executeWithMedia(record(KDMediaLocationDLNA, "clip", "text/plain", url));
    EXPECT_TRUE(KDDownloader::shared().allDownloads().isEmpty());
    // The command has to give up before it opens the screen, or the user would land on an empty
    // list.
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(DownloadCommandsTest, DownloadAllQueuesOneFolderOfTheKeptRecords)
{
    const KNURLPtr url = KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:1/x"));
    // One record that cannot be downloaded, then two that can. The refused one is first and has a
    // type of its own, 100 against 102, which shows below whose type the folder takes.
    const QList<KDMediaInfoPtr> list = {record(KDMediaLocationDLNA, "notes", "text/plain", url, 100),
                                        record(KDMediaLocationDLNA, "one", "audio/mpeg", url, 102),
                                        record(KDMediaLocationDLNA, "two", "audio/mpeg", url, 102)};
    // Two ways to queue nothing: an empty folder name with usable records, then a good name with
    // only the refused record. A single check after both covers them.
    KDDownloadAllCommand::commandWithFolderName(QString())->executeWithArray(list);
    KDDownloadAllCommand::commandWithFolderName(QStringLiteral("Concert"))->executeWithArray({list.first()});
    EXPECT_TRUE(KDDownloader::shared().allDownloads().isEmpty());

    KDDownloadAllCommand::commandWithFolderName(QStringLiteral("Concert"))->executeWithArray(list);
    ASSERT_EQ(KDDownloader::shared().allDownloads().size(), 1);
    // The cast gives null for a plain file download, so this also proves that the records were
    // joined into one folder and not queued singly.
    auto folder = std::dynamic_pointer_cast<KDFolderDownload>(KDDownloader::shared().allDownloads().first());
    ASSERT_TRUE(folder);
    // Two of the three listed records remain; the text one is left out.
    EXPECT_EQ(folder->files().size(), 2);
    // The kind is the first listed record's, kept or not.
    EXPECT_EQ(folder->mediaType(), 100);
    // The folder on disk is not named just as given: with media type 100, "Concert" gets the
    // suffix ".music".
    EXPECT_EQ(folder->folderName(), QStringLiteral("Concert.music"));
    EXPECT_TRUE(shownScreen());
}

TEST_F(DownloadCommandsTest, DownloadOnAnSMBVideoOpensTheScreenAndTheFileLands)
{
    SambaServer server(SambaServer::Generation::SMB2);
    ASSERT_TRUE(startManualServer(server)) << server.error().toStdString();
    // A real video of a few MiB, so that the bar has steps to show.
    const QString video = fixtures::made(QStringLiteral("download-clip.mp4"),
                                         {"-f", "lavfi", "-i", "testsrc2=s=640x480:d=6:r=25", "-c:v", "mpeg4", "-q:v",
                                          "1", "-g", "1", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(video.isEmpty());
    const QByteArray bytes = readFile(video);
    // Guards the bar check: a much smaller file could finish between two polls, and the bar would
    // then seem not to have moved.
    ASSERT_GT(bytes.size(), 2 * MiB);
    ASSERT_TRUE(writeFile(server.privatePath() + QStringLiteral("/clip.mp4"), bytes));
    auto url = KNSMBURL::initWithString(server.url(QStringLiteral("private"), QStringLiteral("clip.mp4"), false));
    ASSERT_TRUE(url);
    downloadAndWatch(record(KDMediaLocationSMBManual, QStringLiteral("clip.mp4"), QString(), url), QStringLiteral("clip.mp4"),
                     bytes);
    // A failed ASSERT inside the helper only returns from the helper. Without this check the test
    // would go on and look for a file that never landed.
    if (HasFatalFailure())
        return;

    // The downloaded file's row in the Videos list of Documents plays it.
    root->dismissViewControllerAnimated(false);
    // Makes the row open in the VLC player, the one that currentPlayer() is asked for below.
    KDVideoPlayerSettings::shared().setNativePlayer(false);
    // Declared before the list that points to it, so it is destroyed after the list.
    browseplaytest::OneColumnStack stack;
    // The list is owned here even though it gets the root's view as its parent below: a Qt child
    // that is deleted first takes itself out of its parent, so it is not deleted twice.
    std::unique_ptr<KDPlainCollectionViewHolder> videos(qobject_cast<KDPlainCollectionViewHolder*>(
        KDBrowseLocalCommand::videoCommandWithFolder(QString())->controllerWithFrame(QRectF(0, 0, 400, 600))));
    ASSERT_TRUE(videos);
    videos->setHierarchyDelegate(&stack);
    videos->setParent(root->view());
    videos->show();
    // The list loads in the background, and its rows can only be searched once the loader reports
    // that it is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return videos->loader()->result() == KDLoaderResultDone; }, kWait));
    const int row = browseplaytest::rowNamed(videos.get(), QStringLiteral("clip.mp4"));
    ASSERT_GE(row, 0);
    videos->didSelectItemAtIndexPath(videos->collectionView(), ui::IndexPath{0, row});
    ASSERT_TRUE(QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait));
    KDVLCVideoPlayer* player = KDVLCVideoPlayer::currentPlayer();
    EXPECT_EQ(player->name(), QStringLiteral("clip.mp4"));
    EXPECT_TRUE(browseplaytest::waitPlaying(player, kWait));
    KDVLCVideoPlayer::stop();
    // Undoes the link to the stack object before both go out of scope.
    videos->setHierarchyDelegate(nullptr);
}

TEST_F(DownloadCommandsTest, DownloadOnAnFTPFileLandsByteIdentical)
{
    FtpServer server;
    // The extra 3 bytes make 5,242,883, an odd size, so the transfer ends in a short block and a
    // lost or padded tail would show in the comparison.
    const QByteArray bytes = pattern(5 * MiB + 3, 11);
    ASSERT_TRUE(server.writeFile(QStringLiteral("Films/Film.mkv"), bytes));
    ASSERT_TRUE(server.start());
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeFTP, server.hostField(), QStringLiteral("Films"),
                                                    FtpServer::user(), FtpServer::password());
    // A new server goes to the end of the list, so the last entry is the one just added.
    const QString uuid = KDCustomServersList::shared().servers().constLast()->uuid();
    auto url = KNFTPURL::initWithHost(server.hostField(), FtpServer::user(), FtpServer::password(),
                                      QStringLiteral("Films"), QStringLiteral("Film.mkv"));
    ASSERT_TRUE(url);
    // Ties the URL to the entry in the servers list, as it would be if the record came from
    // browsing that server.
    url->setServerID(uuid);
    downloadAndWatch(record(KDMediaLocationFTP, QStringLiteral("Film.mkv"), QString(), url), QStringLiteral("Film.mkv"),
                     bytes);
}

// A server that goes away in the middle of a download from a row: the row
// and the alert name the lost connection as the players do, over SMB (smbd
// stopped) and FTP (the server's process ended).
TEST_F(DownloadCommandsTest, AServerGoneMidDownloadNamesTheLostConnection)
{
    SambaServer smb(SambaServer::Generation::SMB2);
    ASSERT_TRUE(startManualServer(smb)) << smb.error().toStdString();
    QFile big(smb.privatePath() + QStringLiteral("/big.mkv"));
    // Resizing gives the file its length without writing 512 MiB of data. The size keeps the
    // transfer going until the server is stopped.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(512 * MiB));
    big.close();

    FtpServer ftp;
    ftp.setSendRateLimit(256 * 1024); // the transfer lasts long enough to end it midway
    // 8 MiB is 32 times the rate limit set above.
    ASSERT_TRUE(ftp.writePatternFile(QStringLiteral("Films/big.mkv"), 8 * MiB));
    ASSERT_TRUE(ftp.start());
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeFTP, ftp.hostField(), QStringLiteral("Films"),
                                                    FtpServer::user(), FtpServer::password());
    const auto ftpURL = KNFTPURL::initWithHost(ftp.hostField(), FtpServer::user(), FtpServer::password(),
                                               QStringLiteral("Films"), QStringLiteral("big.mkv"));
    ASSERT_TRUE(ftpURL);
    ftpURL->setServerID(KDCustomServersList::shared().servers().constLast()->uuid());

    struct Case {
        const char* name;
        KDMediaInfoPtr media;
        // The actions hold the servers by reference, which works because both servers are declared
        // before the cases and outlive the loop.
        std::function<void()> stopServer;
    };
    const Case cases[] = {
        {"smb",
         record(KDMediaLocationSMBManual, QStringLiteral("big.mkv"), QString(),
                KNSMBURL::initWithString(smb.url(QStringLiteral("private"), QStringLiteral("big.mkv"), false))),
         [&] { smb.stop(); }},
        {"ftp", record(KDMediaLocationFTP, QStringLiteral("big.mkv"), QString(), ftpURL), [&] { ftp.kill(); }},
    };
    const std::string reason = "The connection to the server was lost";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The SMB URL is made inside the table without a check, so a null one is caught here,
        // before the command uses it.
        ASSERT_TRUE(c.media->url());
        KDDownloadCommand::command()->executeWithMedia(c.media);
        ASSERT_EQ(KDDownloader::shared().allDownloads().size(), 1);
        const KDDownloadPtr download = KDDownloader::shared().allDownloads().first();
        // Waits for the first data. Stopping the server earlier would test a connection that never
        // came up, not one lost midway.
        ASSERT_TRUE(QTest::qWaitFor([&] { return download->progress() > 0; }, kWait))
            << download->progressText().toStdString();
        // If the transfer had already ended, stopping the server would change nothing and the wait
        // for a failure would only time out.
        ASSERT_EQ(download->state(), KDDownloadStateRunning);
        c.stopServer();
        ASSERT_TRUE(waitState(download, KDDownloadStateFailed));
        EXPECT_EQ(download->progressText().toStdString(), "Error: " + reason);
        // The alert puts the record's name before the reason, without its extension: "big", not
        // "big.mkv". The row puts "Error" there instead.
        EXPECT_EQ(failedAlertMessage(1).toStdString(), "big: " + reason);
        EXPECT_TRUE(documentsFiles().isEmpty()) << documentsFiles().join(' ').toStdString();
        EXPECT_TRUE(partialFiles().isEmpty());
        // The next case starts on its own: no record, alert or screen left.
        testsupport::closeWindowsBesides(window);
        root->dismissViewControllerAnimated(false);
        // Needed for the next round, which expects exactly one record in the downloader.
        KDDownloader::shared().clear();
    }
}

TEST_F(DownloadCommandsTest, TheScreenListsSectionsWithTheirButtonsAndAFoldersFiles)
{
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("f")), pattern(MiB)));
    server.serveFile(QStringLiteral("/f"), dir.filePath(QStringLiteral("f")));
    // Sends half of the 1 MiB file and then nothing, so a download from this path stays unfinished
    // for as long as the test needs an active record.
    server.setBehaviour(QStringLiteral("/slow"), {QByteArray(), 0, -1, MiB / 2, 0, false});
    server.serveFile(QStringLiteral("/slow"), dir.filePath(QStringLiteral("f")));
    server.failWith(QStringLiteral("/missing"), 404);
    auto http = [&](const char* path) { return KNHTTPURL::initWithString(server.url(QString::fromLatin1(path)).toString()); };
    // Long enough that the halted transfer is not failed by the stall time-out while the screen is
    // being checked.
    KDDownloader::setStallTimeoutForTesting(60000);

    auto* navigation = new ui::NavigationController(new KDDownloaderUI);
    auto* screen = qobject_cast<KDDownloaderUI*>(navigation->viewControllers().first());
    root->presentViewController(navigation);
    navigation->view()->resize(340, 450);
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen->sections().isEmpty());
    EXPECT_TRUE(screen->emptyView()->isVisibleTo(screen->view()));
    EXPECT_EQ(screen->emptyView()->text(),
              QStringLiteral("No downloads\n\nTo download media file from your server use \"right-click\" on it and select "
                             "\"Download\""));

    KDDownloader& downloader = KDDownloader::shared();
    auto done = KDFileDownload::fileDownloadWithURL(http("/f"), QStringLiteral("Done"), QStringLiteral("mkv"), {});
    downloader.addDownload(done);
    // Each record reaches its final state before the next is added, so the screen is read with one
    // record in each of three known states.
    ASSERT_TRUE(waitState(done, KDDownloadStateCompleted));
    auto failed = KDFolderDownload::folderDownloadWithName(
        QStringLiteral("Broken"), 102,
        {KDFileDownload::fileDownloadWithURL(http("/missing"), QStringLiteral("x"), QStringLiteral("mkv"), {})});
    downloader.addDownload(failed);
    ASSERT_TRUE(waitState(failed, KDDownloadStateFailed));
    auto running = KDFolderDownload::folderDownloadWithName(
        QStringLiteral("Concert"), 100,
        {KDFileDownload::fileDownloadWithURL(http("/f"), QStringLiteral("One"), QStringLiteral("mp3"), {}),
         KDFileDownload::fileDownloadWithURL(http("/slow"), QStringLiteral("Two"), QStringLiteral("mp3"), {})});
    downloader.addDownload(running);
    // "One" has finished and "Two" has halted midway, so this text stays as it is for the checks
    // that follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->progressText() == QStringLiteral("1 / 2"); }, kWait));
    QCoreApplication::processEvents();

    QStringList names;
    for (const auto& section : screen->sections())
        names.append(section->name);
    // The records were added as completed, failed, active, so this order comes from the sections
    // themselves and not from the order of adding.
    EXPECT_EQ(names, (QStringList{"Active", "Failed", "Completed"}));
    EXPECT_FALSE(screen->emptyView()->isVisibleTo(screen->view()));
    struct Row {
        int section;
        bool cancel, refresh, info;
    };
    // Columns are cancel, refresh and info. The active folder can be cancelled and opened, the
    // failed folder can also be retried, and the completed single file has none of the three.
    for (const Row& row : {Row{0, true, false, true}, Row{1, true, true, true}, Row{2, false, false, false}}) {
        auto* cell = static_cast<KDDownloaderCell*>(screen->tableView()->cellForRowAtIndexPath({row.section, 0}));
        ASSERT_TRUE(cell) << row.section;
        EXPECT_EQ(cell->cancelButton()->isVisibleTo(cell), row.cancel) << row.section;
        EXPECT_EQ(cell->refreshButton()->isVisibleTo(cell), row.refresh) << row.section;
        EXPECT_EQ(cell->infoButton()->isVisibleTo(cell), row.info) << row.section;
        if (row.section == 1) { // left of the refresh button
            // In a cell 340 wide this puts the button at x = 224.
            EXPECT_EQ(cell->infoButton()->x(), cell->width() - 46 - 70);
        }
    }
    auto* runningCell = static_cast<KDDownloaderCell*>(screen->tableView()->cellForRowAtIndexPath({0, 0}));
    EXPECT_EQ(runningCell->progressLabel()->text(), QStringLiteral("1 / 2"));
    // The folder's bar counts finished files, 1 of 2. The part of "Two" that has already arrived
    // does not raise it.
    EXPECT_NEAR(runningCell->progressView()->progress(), 0.5, 0.001);

    const QString shots = qEnvironmentVariable("VANTROC_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window.widget()->grab().save(QDir(shots).filePath(QStringLiteral("downloads-screen.png")));

    // The info button lists the folder's files.
    runningCell->onInfo();
    // The info list is pushed onto the same navigation controller as the downloads screen, so it
    // is now the top one, and popping it later brings the screen back.
    auto* info = qobject_cast<KDDownloaderInfoUI*>(navigation->topViewController());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title(), QStringLiteral("Concert"));
    QCoreApplication::processEvents();
    auto* first = static_cast<KDDownloaderInfoCell*>(info->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->nameLabel()->text(), QStringLiteral("One"));
    EXPECT_EQ(first->progressLabel()->text(), QStringLiteral("100%"));
    navigation->popViewController();

    // "Clear" keeps the running record only.
    screen->onClear();
    QCoreApplication::processEvents();
    // The failed and completed records are gone, and their sections went with them instead of
    // staying empty.
    ASSERT_EQ(screen->sections().size(), 1);
    EXPECT_EQ(screen->sections().first()->downloads, QList<KDDownloadPtr>{running});
}

// A failed download says why on the screen, after "Error": the row of a
// download of its own and the row of a folder's file in its info list, with
// the whole reason on as many lines as it takes. A screenshot of the screen
// goes to <test binary folder>/screenshots/download-error.png.
TEST_F(DownloadCommandsTest, AFailedDownloadShowsItsWholeReasonOnTheScreen)
{
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("f")), pattern(2 * MiB)));
    // Half the file, then nothing: the stall time-out ends it.
    server.setBehaviour(QStringLiteral("/stalls"), {QByteArray(), 0, -1, MiB, 0, false});
    server.serveFile(QStringLiteral("/stalls"), dir.filePath(QStringLiteral("f")));
    server.failWith(QStringLiteral("/missing"), 404);
    auto http = [&](const char* path) { return KNHTTPURL::initWithString(server.url(QString::fromLatin1(path)).toString()); };
    // Short, so that the half-sent file fails soon; the time-out itself is what produces the
    // reason checked below.
    KDDownloader::setStallTimeoutForTesting(1500);

    auto* navigation = new ui::NavigationController(new KDDownloaderUI);
    auto* screen = qobject_cast<KDDownloaderUI*>(navigation->viewControllers().first());
    root->presentViewController(navigation);
    navigation->view()->resize(340, 450);
    QCoreApplication::processEvents();

    KDDownloader& downloader = KDDownloader::shared();
    auto stalled = KDFileDownload::fileDownloadWithURL(http("/stalls"), QStringLiteral("A film that stopped halfway"),
                                                       QStringLiteral("mkv"), {});
    downloader.addDownload(stalled);
    auto folder = KDFolderDownload::folderDownloadWithName(
        QStringLiteral("Broken"), 102,
        {KDFileDownload::fileDownloadWithURL(http("/missing"), QStringLiteral("Gone"), QStringLiteral("mkv"), {})});
    downloader.addDownload(folder);
    ASSERT_TRUE(waitState(stalled, KDDownloadStateFailed));
    ASSERT_TRUE(waitState(folder, KDDownloadStateFailed));
    EXPECT_EQ(stalled->progressText().toStdString(), "Error: The server stopped sending");
    QCoreApplication::processEvents();

    // The whole text shows inside its row.
    auto expectWhole = [](ui::Label* label, QWidget* row, const QString& text) {
        // The label's text stays whole even when less of it is drawn. The lines, joined with
        // spaces, match it only if nothing was cut off and each break fell at a space.
        EXPECT_EQ(label->text().toStdString(), text.toStdString());
        EXPECT_EQ(label->lines().join(QLatin1Char(' ')).toStdString(), text.toStdString());
        // The label's corner is converted to the row's coordinates, so a label that grew past the
        // row's bottom edge fails here even though its lines are complete.
        const QRect inRow(label->mapTo(row, QPoint(0, 0)), label->size());
        EXPECT_TRUE(row->rect().contains(inRow)) << inRow.y() << "+" << inRow.height() << " in " << row->height();
    };
    ASSERT_EQ(screen->sections().size(), 1);
    ASSERT_EQ(screen->sections().first()->name, QStringLiteral("Failed"));
    const QList<KDDownloadPtr> failedRows = screen->sections().first()->downloads;
    // Both records fail on their own time, so the row is looked up and not assumed from the order
    // of adding.
    const int row = int(failedRows.indexOf(stalled));
    ASSERT_GE(row, 0);
    auto* cell = static_cast<KDDownloaderCell*>(screen->tableView()->cellForRowAtIndexPath({0, row}));
    ASSERT_TRUE(cell);
    expectWhole(cell->progressLabel(), cell, QStringLiteral("Error: The server stopped sending"));
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(window.widget()->grab().save(shots + QStringLiteral("/download-error.png")));

    // The folder's file, in the folder's info list.
    auto* folderCell = static_cast<KDDownloaderCell*>(
        screen->tableView()->cellForRowAtIndexPath({0, int(failedRows.indexOf(folder))}));
    ASSERT_TRUE(folderCell);
    folderCell->onInfo();
    auto* info = qobject_cast<KDDownloaderInfoUI*>(navigation->topViewController());
    ASSERT_TRUE(info);
    QCoreApplication::processEvents();
    auto* file = static_cast<KDDownloaderInfoCell*>(info->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(file);
    // The file's own row gives the server's status as the reason, here the 404 set for "/missing".
    expectWhole(file->progressLabel(), file, QStringLiteral("Error: HTTP 404"));
    navigation->popViewController();
}

TEST_F(DownloadCommandsTest, AFailedRecordsCancelButtonAsksToRemoveIt)
{
    // Without a URL the download fails as soon as it is added, so the state can be checked with no
    // server and no waiting.
    auto failed = KDFileDownload::fileDownloadWithURL(nullptr, QStringLiteral("Gone"), QStringLiteral("mkv"), {});
    KDDownloader::shared().addDownload(failed);
    ASSERT_EQ(failed->state(), KDDownloadStateFailed);
    // The cell works outside a table here: it only needs its download set before the button's
    // action is called.
    KDDownloaderCell cell;
    cell.resize(340, 80);
    cell.setDownload(failed);
    cell.onCancel();
    auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Remove download?"));
    EXPECT_EQ(alert->message(), QStringLiteral("Gone"));
    ASSERT_EQ(alert->actions().size(), 2);
    // The second action is the one that removes. The first pair of brackets fetches its handler
    // and the second runs it, as a press of the button would.
    alert->actions().at(1)->handler()();
    EXPECT_TRUE(KDDownloader::shared().allDownloads().isEmpty());
}

} // namespace
