// File and folder downloads over http from a real server on loopback, through
// the shared downloader:
// - files land byte-identical under free names (Film.mkv, Film (2).mkv, ...),
//   subtitles beside them (Film.srt taken: Film.001.srt);
// - progress texts for known and unknown sizes;
// - each fault leaves nothing in Documents and no partial file, and adds its
//   name with the reason to one "Download failed" alert; a server that drips
//   (http and ftp) fails on the rate floor, a slow one above it lands;
// - folders take free names with their kind's suffix, sum their files, restart
//   only their failed files, go when all failed, and remove only what they
//   wrote when cancelled;
// - the list survives a restart: an http transfer goes on with a Range, a
//   transfer of the simple session reads "Error", an unclaimed resumed
//   transfer is cancelled; no token is stored in the list or the task table;
// - the list's order, "Clear" and removing a running download.
#include "DownloadTestSupport.h"

#include "access/ftp/KNFTPURL.h"
#include "library/KDDownloadTask.h"
#include "library/KDFolderDownload.h"
#include "model/KDURLsManager.h"
#include "model/KNHTTPURL.h"
#include "platform/app/ApplicationDelegate.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "servers/FtpServer.h"
#include "support/RangeHttpServer.h"

#include <QDirIterator>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace downloadtest;

namespace {

// Stands in for the application while a session finishes its background events. The override keeps
// the identifier and drops the completion handler without calling it, so a test learns that the
// event came and for which session.
class RecordingApplicationDelegate : public app::ApplicationDelegate {
public:
    void handleEventsForBackgroundURLSession(const QString& identifier, std::function<void()>) override
    {
        identifiers.append(identifier);
    }
    // Identifiers stay in order of arrival and repeats are kept, so comparing the list with one
    // single identifier also shows that the call came exactly once.
    QStringList identifiers;
};

// An address that comes with a bearer token, as a cloud source's does.
class TokenURL : public KNURL {
public:
    // The token is held apart from the address: string() returns the address alone, and the token
    // comes out through generateURLWithCompletion.
    TokenURL(const QUrl& url, const QString& token)
        : m_url(url)
        , m_token(token)
    {
    }
    QString string() const override { return m_url.toString(); }
    // Completes at once, before returning, and hands over address and token together. Nothing is
    // fetched or renewed, so a second call gives the same pair.
    void generateURLWithCompletion(URLCompletion completion) override { completion(m_url, m_token); }

private:
    QUrl m_url;
    QString m_token;
};

// Each test gets its own server and source files, since gtest builds a new fixture object per
// test. Behaviours and failures set on a path therefore end with the test that set them.
class DownloadsTest : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        // A fatal assertion in SetUp makes gtest skip the test body, while TearDown still runs. A
        // server that can't start is thus reported here and not as a row of failed downloads.
        ASSERT_TRUE(server.start());
        // The odd 77 bytes keep the size from being a multiple of any even block size, so the last
        // block of a transfer is a partial one and a lost tail shows up in the comparison with
        // body.
        body = pattern(2 * MiB + 77);
        ASSERT_TRUE(writeFile(files.filePath(QStringLiteral("film.mkv")), body));
        ASSERT_TRUE(writeFile(files.filePath(QStringLiteral("film.srt")), srt));
        ASSERT_TRUE(writeFile(files.filePath(QStringLiteral("other.srt")), srt2));
        server.serveFile(QStringLiteral("/film.mkv"), files.filePath(QStringLiteral("film.mkv")));
        server.serveFile(QStringLiteral("/film.srt"), files.filePath(QStringLiteral("film.srt")), "text/plain");
        server.serveFile(QStringLiteral("/other.srt"), files.filePath(QStringLiteral("other.srt")), "text/plain");
        // Gives tests an address that answers 404 from the start. A test that wants the file to
        // appear later must first take this failure back with status 0.
        server.failWith(QStringLiteral("/missing.mkv"), 404);
        // The downloader keeps its own stall time-out: a test whose server stalls on
        // purpose shortens it for itself. A short one for every test failed healthy
        // downloads whose server thread, busy with the others, sent nothing for a while.
    }
    void TearDown() override
    {
        // One test registers a delegate that lives on its own stack, and that object is gone once
        // the test body has ended. The pointer is dropped before the base class takes the rest
        // down, so nothing can call through it.
        app::ApplicationDelegate::setShared(nullptr);
        DownloadFixture::TearDown();
    }
    // Turns a server path such as /film.mkv into a full address on the running server, so it is
    // for use after SetUp has started it.
    KNURLPtr http(const QString& path) const { return KNHTTPURL::initWithString(server.url(path).toString()); }
    // The extension is fixed to mkv, and the name defaults to Film whatever the path is. Two calls
    // with the same name therefore compete for the same file name in Documents, which is how the
    // tests provoke Film (2).mkv.
    KDFileDownloadPtr film(const QString& path = QStringLiteral("/film.mkv"), const QString& name = QStringLiteral("Film"),
                           const QVector<KNURLPtr>& subtitles = {}) const
    {
        return KDFileDownload::fileDownloadWithURL(http(path), name, QStringLiteral("mkv"), subtitles);
    }

    RangeHttpServer server;
    // The sources live outside Documents, so documentsFiles() lists just what downloads or the
    // tests themselves put there. QTemporaryDir deletes the folder when the fixture is destroyed.
    QTemporaryDir files;
    QByteArray body;
    QByteArray srt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
    // Differs from srt in one letter and has the same length, so only a comparison of the contents
    // tells which subtitle landed under which name.
    QByteArray srt2 = "1\n00:00:01,000 --> 00:00:02,000\nHallo\n";
};

TEST_F(DownloadsTest, FilesLandByteIdenticalUnderFreeNames)
{
    // The last flag makes the server send this path in chunks. A chunked HTTP answer carries no
    // Content-Length, so the middle download of the three runs without a known size and must still
    // end at 100%.
    server.setBehaviour(QStringLiteral("/chunked.mkv"), {QByteArray(), 0, -1, -1, 0, true});
    server.serveFile(QStringLiteral("/chunked.mkv"), files.filePath(QStringLiteral("film.mkv")));
    QList<KDFileDownloadPtr> records;
    // Each download is waited for before the next is added, so the free names are taken one at a
    // time: Film.mkv, then Film (2).mkv, then Film (3).mkv.
    for (const char* path : {"/film.mkv", "/chunked.mkv", "/film.mkv"}) {
        records.append(film(QString::fromLatin1(path)));
        KDDownloader::shared().addDownload(records.last());
        ASSERT_TRUE(waitState(records.last(), KDDownloadStateCompleted)) << records.last()->progressText().toStdString();
        EXPECT_EQ(records.last()->progressText(), QStringLiteral("100%"));
        EXPECT_EQ(records.last()->progress(), 1.0f);
    }
    // The list is sorted by name, and a space sorts before a dot, which is why the numbered files
    // come ahead of Film.mkv.
    EXPECT_EQ(documentsFiles(), (QStringList{"Film (2).mkv", "Film (3).mkv", "Film.mkv"}));
    // The contents are compared inside EXPECT_TRUE: on a mismatch gtest then prints the name and
    // not two megabytes of bytes.
    for (const QString& name : documentsFiles())
        EXPECT_TRUE(readFile(KDUtils::documentsFile(name)) == body) << name.toStdString();
    EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(DownloadsTest, SubtitlesTakeTheFirstFreeNamesBesideTheFile)
{
    // Only the subtitle's name is taken, not the film's. The film can still land as Film.mkv, and
    // its subtitle has to move on to Film.001.srt.
    ASSERT_TRUE(writeFile(KDUtils::documentsFile(QStringLiteral("Film.srt")), "mine"));
    auto one = film(QStringLiteral("/film.mkv"), QStringLiteral("Film"), {http(QStringLiteral("/film.srt"))});
    KDDownloader::shared().addDownload(one);
    ASSERT_TRUE(waitState(one, KDDownloadStateCompleted));
    // The completed state is not taken as proof that the subtitle has landed too, so the folder is
    // polled. The three files are the user's Film.srt, Film.mkv and Film.001.srt.
    ASSERT_TRUE(QTest::qWaitFor([] { return documentsFiles().size() == 3; }, kWait));
    EXPECT_TRUE(readFile(KDUtils::documentsFile(QStringLiteral("Film.001.srt"))) == srt);
    EXPECT_EQ(readFile(KDUtils::documentsFile(QStringLiteral("Film.srt"))), QByteArray("mine"));

    // Two subtitles, one of them missing on the server: the missing one is skipped.
    auto two = film(QStringLiteral("/film.mkv"), QStringLiteral("Film"),
                    {http(QStringLiteral("/other.srt")), http(QStringLiteral("/missing.srt")),
                     http(QStringLiteral("/film.srt"))});
    KDDownloader::shared().addDownload(two);
    ASSERT_TRUE(waitState(two, KDDownloadStateCompleted));
    // Three files from the first half, plus the second film and the two subtitles that exist, make
    // six.
    ASSERT_TRUE(QTest::qWaitFor([] { return documentsFiles().size() == 6; }, kWait));
    // With several subtitles the number follows the place in the list: other.srt is first and gets
    // 001, the missing one would be 002, film.srt is third and gets 003. The skipped subtitle
    // leaves a gap, and the later one does not move up.
    EXPECT_EQ(documentsFiles(), (QStringList{"Film (2).001.srt", "Film (2).003.srt", "Film (2).mkv", "Film.001.srt",
                                             "Film.mkv", "Film.srt"}));
    EXPECT_TRUE(readFile(KDUtils::documentsFile(QStringLiteral("Film (2).001.srt"))) == srt2);
    EXPECT_TRUE(readFile(KDUtils::documentsFile(QStringLiteral("Film (2).003.srt"))) == srt);
}

TEST_F(DownloadsTest, NamesAreMadeSafeAndShortEnough)
{
    struct Case {
        QString filename;
        QString extension;
        QString saved;
    };
    // Three hundred of these make 600 bytes in UTF-8. The name is cut by bytes: 125 characters are
    // 250 bytes, and .mkv brings that to 254. One more character would make 256, over the 255
    // bytes that common Linux file systems allow for a name.
    const QString longName(300, QChar(0x00E9)); // two bytes each
    // Slash and colon become underscores in the name and in the extension alike, and a part that
    // is just two dots becomes a single underscore, so neither part can lead out of Documents.
    const QList<Case> cases = {
        {QStringLiteral("a/b:c"), QStringLiteral("mk/v"), QStringLiteral("a_b_c.mk_v")},
        {QStringLiteral(".."), QStringLiteral("mkv"), QStringLiteral("_.mkv")},
        {QStringLiteral("Film"), QStringLiteral(".."), QStringLiteral("Film._")},
        {longName, QStringLiteral("mkv"), QString(125, QChar(0x00E9)) + QStringLiteral(".mkv")},
    };
    for (const Case& c : cases) {
        auto record = KDFileDownload::fileDownloadWithURL(http(QStringLiteral("/film.mkv")), c.filename, c.extension, {});
        KDDownloader::shared().addDownload(record);
        ASSERT_TRUE(waitState(record, KDDownloadStateCompleted));
        // The four saved names all differ, so none of them gets a number and each can be looked up
        // exactly as written in its case.
        EXPECT_TRUE(QFile::exists(KDUtils::documentsFile(c.saved))) << c.saved.toStdString() << " in "
                                                                    << documentsFiles().join(' ').toStdString();
    }
}

TEST_F(DownloadsTest, ProgressTexts)
{
    struct Case {
        qint64 written;
        qint64 expected;
        const char* text;
        float progress;
    };
    // With an unknown size, given as -1 or 0, the bar fills once per 10 MiB and starts again: 15
    // MiB gives 0.5, 10 MiB gives 0, 1024 MiB leaves a rest of 4 and gives 0.4, 2048 MiB leaves 8
    // and gives 0.8. The text has one decimal at 5 and 10 MiB and none at 15, still counts in MB
    // at exactly 1 GiB, and reads 2.00 GB at 2 GiB.
    const qint64 GiB = 1024 * MiB;
    for (const Case& c : {Case{0, 100, "0%", 0}, Case{1, 3, "33%", 1.0f / 3}, Case{5 * MiB, -1, "5.0 MB", 0.5f},
                          Case{15 * MiB, 0, "15 MB", 0.5f}, Case{10 * MiB, -1, "10.0 MB", 0},
                          Case{GiB, -1, "1024 MB", 0.4f}, Case{2 * GiB, -1, "2.00 GB", 0.8f},
                          Case{99, 100, "99%", 0.99f}}) {
        // Starts at a value that no case expects, so a call that leaves the progress untouched
        // fails the comparison below.
        float progress = -1;
        EXPECT_EQ(KDFileDownload::progressTextFor(c.written, c.expected, &progress), QString::fromLatin1(c.text))
            << c.written;
        // The tolerance is for values such as 1/3 that a float can't hold exactly.
        EXPECT_NEAR(progress, c.progress, 0.001) << c.written;
    }
}

// One way for the server to go wrong. A non-zero status makes it answer with that status; with
// status 0 the behaviour cuts, shortens or stalls an answer that otherwise starts well.
struct FaultCase {
    // Becomes the end of the test's name through the generator at INSTANTIATE_TEST_SUITE_P. Test
    // names there must be unique and hold only letters, digits and underscores.
    const char* name;
    int status;
    RangeHttpServer::Behaviour behaviour;
    const char* reason; // nullptr: any
};

// Takes server and files from DownloadsTest and the case from WithParamInterface. The body below
// runs once per FaultCase, each time with a fresh fixture.
class DownloadFaultTest : public DownloadsTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DownloadFaultTest, AFaultLeavesNothingInDocumentsAndNamesItsReason)
{
    const FaultCase& c = GetParam();
    KDDownloader::setStallTimeoutForTesting(2000); // one download: "Stalled" ends in 2 s
    if (c.status)
        server.failWith(QStringLiteral("/film.mkv"), c.status);
    // Set for the status cases too, where the behaviour is the default one and changes nothing
    // about the 404 or 500.
    server.setBehaviour(QStringLiteral("/film.mkv"), c.behaviour);
    auto record = film();
    KDDownloader::shared().addDownload(record);
    ASSERT_TRUE(waitState(record, KDDownloadStateFailed));
    // The screen's text names the reason after "Error", as the alert does after the name.
    const QString reason = record->failureReason();
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(record->progressText().toStdString(), ("Error: " + reason).toStdString());
    // A failed download shows a full bar, so progress alone does not tell success from failure;
    // the state and the text do.
    EXPECT_EQ(record->progress(), 1.0f);
    EXPECT_TRUE(documentsFiles().isEmpty()) << documentsFiles().join(' ').toStdString();
    EXPECT_TRUE(partialFiles().isEmpty());
    const QString message = failedAlertMessage(1);
    // The expected line is built from the record's own reason, so screen and alert must agree even
    // in the cases that leave the exact wording open.
    EXPECT_EQ(message, QStringLiteral("Film: ") + reason);
    // For the dropped and the shortened answer the wording is not pinned. The checks above still
    // require a reason that is not empty.
    if (c.reason) {
        EXPECT_EQ(reason, QString::fromUtf8(c.reason));
    }
    // Read back at the next launch, the record still says why.
    KDDownloader::resetShared();
    // Lets go of the test's own reference, so the record looked at below is the one rebuilt from
    // the stored list.
    record.reset();
    // Drops the defaults held in memory, as the end of a process would. What follows then has to
    // come from what was stored.
    foundation::UserDefaults::resetStandardUserDefaults();
    // The first use of shared() after the reset builds a new downloader, which reads the list
    // back. The failed record must still be in it.
    ASSERT_EQ(KDDownloader::shared().allDownloads().size(), 1);
    const KDDownloadPtr read = KDDownloader::shared().allDownloads().first();
    EXPECT_EQ(read->state(), KDDownloadStateFailed);
    EXPECT_EQ(read->progressText().toStdString(), ("Error: " + reason).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Faults, DownloadFaultTest,
                         ::testing::Values(FaultCase{"NotFound", 404, {}, "HTTP 404"},
                                           FaultCase{"ServerError", 500, {}, "HTTP 500"},
                                           FaultCase{"Dropped", 0, {QByteArray(), 0, MiB, -1, 0, false}, nullptr},
                                           FaultCase{"Short", 0, {QByteArray(), 0, -1, -1, 99, false}, nullptr},
                                           FaultCase{"Stalled", 0, {QByteArray(), 0, -1, MiB, 0, false},
                                                     "The server stopped sending"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The three downloads are added without waiting in between, so they may fail in any order. All
// three names have to end up in a single alert.
TEST_F(DownloadsTest, ThreeFailuresShowOneAlertWithThreeLines)
{
    for (const char* name : {"One", "Two", "Three"})
        KDDownloader::shared().addDownload(film(QStringLiteral("/missing.mkv"), QString::fromLatin1(name)));
    const QString message = failedAlertMessage(3);
    QStringList lines = message.split(QLatin1Char('\n'));
    // The order of the lines follows the order of the failures, which is not fixed. Sorted by
    // name, Three comes before Two.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"One: HTTP 404", "Three: HTTP 404", "Two: HTTP 404"}));
    auto* alert = qobject_cast<KNAlertController*>(KDDownloaderUI::currentErrorAlert());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Download failed"));
    // Counts the visible windows apart from the fixture's own. One window for three failures shows
    // that later failures join the open alert and don't stack new ones.
    int alerts = 0;
    for (ui::Window* w : ui::Application::windows())
        if (w != &window && w->widget()->isVisible())
            ++alerts;
    EXPECT_EQ(alerts, 1);
}

TEST_F(DownloadsTest, AFolderTakesAFreeNameWithItsKindsSuffix)
{
    struct Case {
        qint32 mediaType;
        QString folder;
    };
    // The name is counted up per full name, suffix included. The second music folder meets
    // Concert.music and becomes Concert (2).music, while Concert.videos is still free. The types
    // 300 and 7 both have no suffix, so the last one meets the plain Concert and becomes Concert
    // (2).
    for (const Case& c : {Case{100, "Concert.music"}, Case{100, "Concert (2).music"}, Case{102, "Concert.videos"},
                          Case{101, "Concert.images"}, Case{300, "Concert"}, Case{7, "Concert (2)"}}) {
        auto folder = KDFolderDownload::folderDownloadWithName(QStringLiteral("Concert"), c.mediaType,
                                                               {film(QStringLiteral("/film.mkv"), QStringLiteral("Song"))});
        KDDownloader::shared().addDownload(folder);
        ASSERT_TRUE(waitState(folder, KDDownloadStateCompleted));
        EXPECT_EQ(folder->folderName(), c.folder);
        EXPECT_EQ(folder->progressText(), QStringLiteral("1 / 1"));
        EXPECT_TRUE(readFile(KDUtils::documentsFolder(c.folder, QStringLiteral("Song.mkv"))) == body);
    }
}

TEST_F(DownloadsTest, AFolderWithFailedFilesEndsFailedAndRestartsOnlyThose)
{
    // Songs 1 to 7 point at the film that exists; songs 8 to 10 point at paths the server has
    // nothing for yet, so exactly three fail.
    QList<KDFileDownloadPtr> songs;
    for (int i = 1; i <= 10; ++i)
        songs.append(film(i <= 7 ? QStringLiteral("/film.mkv") : QStringLiteral("/later%1.mkv").arg(i),
                          QStringLiteral("Song %1").arg(i)));
    auto folder = KDFolderDownload::folderDownloadWithName(QStringLiteral("Concert"), 100, songs);
    KDDownloader::shared().addDownload(folder);
    ASSERT_TRUE(waitState(folder, KDDownloadStateFailed));
    EXPECT_EQ(folder->progressText(), QStringLiteral("7 / 10"));
    // Seven of ten files give 0.7: a partly failed folder keeps its true share, unlike a single
    // failed file, whose bar is full.
    EXPECT_NEAR(folder->progress(), 0.7, 0.001);
    EXPECT_EQ(documentsFiles().size(), 7);
    // The folder's files show no alert of their own, nor does the folder while running.
    QTest::qWait(100);
    EXPECT_EQ(KDDownloaderUI::currentErrorAlert(), nullptr);

    // The three files now exist: only they are fetched again.
    for (int i = 8; i <= 10; ++i)
        server.serveFile(QStringLiteral("/later%1.mkv").arg(i), files.filePath(QStringLiteral("film.mkv")));
    // Taken just before the restart, so the difference counts the restart's requests alone. Three
    // requests mean that the seven finished files were not fetched again.
    const int before = server.requestCount();
    KDDownloader::shared().restartDownload(folder);
    ASSERT_TRUE(waitState(folder, KDDownloadStateCompleted));
    EXPECT_EQ(server.requestCount() - before, 3);
    EXPECT_EQ(folder->progressText(), QStringLiteral("10 / 10"));
    // Ten files, not more: the restart wrote into the same folder and made no numbered copies of
    // the finished songs.
    EXPECT_EQ(documentsFiles().size(), 10);
}

TEST_F(DownloadsTest, AFolderWhoseFilesAllFailedGoesAndComesBackOnRestart)
{
    auto folder = KDFolderDownload::folderDownloadWithName(
        QStringLiteral("Concert"), 100,
        {film(QStringLiteral("/missing.mkv"), QStringLiteral("A")), film(QStringLiteral("/missing.mkv"), QStringLiteral("B"))});
    KDDownloader::shared().addDownload(folder);
    ASSERT_TRUE(waitState(folder, KDDownloadStateFailed));
    // With no file landed the folder gives its name back and its directory is removed. That is why
    // the restart below has to choose a name again.
    EXPECT_TRUE(folder->folderName().isNull());
    EXPECT_FALSE(QFileInfo::exists(KDUtils::documentsFile(QStringLiteral("Concert.music"))));

    // Meanwhile the name was taken: the restart counts on.
    QDir().mkpath(KDUtils::documentsFile(QStringLiteral("Concert.music")));
    // Status 0 lifts the 404 that SetUp put on this path.
    server.failWith(QStringLiteral("/missing.mkv"), 0);
    server.serveFile(QStringLiteral("/missing.mkv"), files.filePath(QStringLiteral("film.mkv")));
    KDDownloader::shared().restartDownload(folder);
    ASSERT_TRUE(waitState(folder, KDDownloadStateCompleted));
    EXPECT_EQ(folder->folderName(), QStringLiteral("Concert (2).music"));
    // Paths are relative to Documents and only files are listed, so the empty Concert.music made
    // above does not appear.
    EXPECT_EQ(documentsFiles(), (QStringList{"Concert (2).music/A.mkv", "Concert (2).music/B.mkv"}));
}

// A server that sends a byte now and then restarts the stall time-out with
// every byte: the rate floor fails such a download, over http and ftp, with
// its reason in the "Download failed" line, while a slow transfer that stays
// above the floor lands whole.
TEST_F(DownloadsTest, ADownloadDrippingBelowTheRateFloorFailsAndASlowOneAboveItLands)
{
    // Five seconds is longer than the gaps of one to two seconds between the dripped bytes, so the
    // stall time-out can't be what ends those transfers.
    KDDownloader::setStallTimeoutForTesting(5000);
    KDDownloader::setMinimumRateForTesting(1000, 1024);
    const QByteArray small = pattern(96 * 1024, 5);
    ASSERT_TRUE(writeFile(files.filePath(QStringLiteral("small.bin")), small));
    server.serveFile(QStringLiteral("/slow.mkv"), files.filePath(QStringLiteral("small.bin")));
    // 96 KiB at 32 KiB a second takes about three seconds, long enough for the rate to be judged
    // while the transfer runs.
    server.setBehaviour(QStringLiteral("/slow.mkv"), {QByteArray(), 32 * 1024, -1, -1, 0, false});
    auto slow = film(QStringLiteral("/slow.mkv"), QStringLiteral("Slow"));
    KDDownloader::shared().addDownload(slow);
    ASSERT_TRUE(waitState(slow, KDDownloadStateCompleted)) << slow->progressText().toStdString();
    EXPECT_TRUE(readFile(KDUtils::documentsFile(QStringLiteral("Slow.mkv"))) == small);

    // One byte a second over http, one about every two seconds over ftp.
    ASSERT_TRUE(writeFile(files.filePath(QStringLiteral("drip.bin")), QByteArray(4, 'd')));
    // Four bytes at one a second would be complete after about four seconds, so the floor has to
    // act before that or the download would land.
    server.serveFile(QStringLiteral("/drip.mkv"), files.filePath(QStringLiteral("drip.bin")));
    server.setBehaviour(QStringLiteral("/drip.mkv"), {QByteArray(), 1, -1, -1, 0, false});
    testservers::FtpServer ftp;
    ftp.setSendRateLimit(1);
    ASSERT_TRUE(ftp.writeFile(QStringLiteral("drip.mkv"), QByteArray(64, 'd')));
    ASSERT_TRUE(ftp.start());
    const KNURLPtr ftpAddress =
        KNFTPURL::initWithHost(ftp.hostField(), QString(), QString(), QString(), QStringLiteral("drip.mkv"));
    ASSERT_TRUE(ftpAddress);
    const QList<KDFileDownloadPtr> drips = {
        film(QStringLiteral("/drip.mkv"), QStringLiteral("Http")),
        KDFileDownload::fileDownloadWithURL(ftpAddress, QStringLiteral("Ftp"), QStringLiteral("mkv"), {})};
    // Both are started before either is waited for, so the two failures can be gathered into one
    // alert of two lines.
    for (const KDFileDownloadPtr& drip : drips)
        KDDownloader::shared().addDownload(drip);
    for (const KDFileDownloadPtr& drip : drips)
        ASSERT_TRUE(waitState(drip, KDDownloadStateFailed)) << drip->name().toStdString() << " "
                                                             << drip->progressText().toStdString();
    QStringList lines = failedAlertMessage(2).split(QLatin1Char('\n'));
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"Ftp: The server sends too slowly", "Http: The server sends too slowly"}));
    EXPECT_EQ(documentsFiles(), QStringList{"Slow.mkv"});
    // The partial files are polled for because they may go a little after the state has changed.
    EXPECT_TRUE(QTest::qWaitFor([] { return partialFiles().isEmpty(); }, kWait));
}

TEST_F(DownloadsTest, CancellingAFolderRemovesOnlyWhatItWrote)
{
    // The server sends part of B and then nothing: B keeps running.
    KDDownloader::setStallTimeoutForTesting(60000);
    // The server goes silent after 1 MiB of a file of a little over 2 MiB. With the stall time-out
    // at a minute, B is still running when the folder is removed.
    server.setBehaviour(QStringLiteral("/slow.mkv"), {QByteArray(), 0, -1, MiB, 0, false});
    server.serveFile(QStringLiteral("/slow.mkv"), files.filePath(QStringLiteral("film.mkv")));
    auto folder = KDFolderDownload::folderDownloadWithName(
        QStringLiteral("Concert"), 100,
        {film(QStringLiteral("/film.mkv"), QStringLiteral("A")), film(QStringLiteral("/slow.mkv"), QStringLiteral("B"))});
    KDDownloader::shared().addDownload(folder);
    // A has to be finished first: the test is about a file already landed, which the cancel must
    // take away again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder->files().first()->state() == KDDownloadStateCompleted; }, kWait));
    ASSERT_TRUE(writeFile(KDUtils::documentsFolder(QStringLiteral("Concert.music"), QStringLiteral("mine.txt")), "mine"));

    KDDownloader::shared().removeDownload(folder);
    EXPECT_TRUE(KDDownloader::shared().allDownloads().isEmpty());
    // A.mkv is deleted although it was complete. The user's file stays, and so the folder around
    // it stays as well.
    EXPECT_EQ(documentsFiles(), QStringList{"Concert.music/mine.txt"});
    EXPECT_TRUE(QTest::qWaitFor([] { return partialFiles().isEmpty(); }, kWait));

    // Without the user's file the folder goes too.
    auto other = KDFolderDownload::folderDownloadWithName(QStringLiteral("Live"), 100,
                                                          {film(QStringLiteral("/film.mkv"), QStringLiteral("A"))});
    KDDownloader::shared().addDownload(other);
    ASSERT_TRUE(waitState(other, KDDownloadStateCompleted));
    // Cancels the record directly, without the downloader, and after it has completed. The folder
    // then still takes back what it wrote and goes, since nothing else is in it.
    other->cancel();
    EXPECT_FALSE(QFileInfo::exists(KDUtils::documentsFile(QStringLiteral("Live.music"))));
}

TEST_F(DownloadsTest, TheListKeepsTheNewestFirstAndClearLeavesTheRunningOnes)
{
    // At 256 KiB a second the film takes about eight seconds, so this download is still running
    // through the checks of order and clear().
    server.setBehaviour(QStringLiteral("/slow.mkv"), {QByteArray(), 256 * 1024, -1, -1, 0, false});
    server.serveFile(QStringLiteral("/slow.mkv"), files.filePath(QStringLiteral("film.mkv")));
    auto completed = film(QStringLiteral("/film.mkv"), QStringLiteral("Done"));
    auto failed = film(QStringLiteral("/missing.mkv"), QStringLiteral("Failed"));
    auto running = film(QStringLiteral("/slow.mkv"), QStringLiteral("Running"));
    KDDownloader& downloader = KDDownloader::shared();
    downloader.addDownload(completed);
    ASSERT_TRUE(waitState(completed, KDDownloadStateCompleted));
    downloader.addDownload(failed);
    ASSERT_TRUE(waitState(failed, KDDownloadStateFailed));
    downloader.addDownload(running);
    // Compares the record pointers themselves. They were added as completed, failed, running, so
    // the list reads the other way round.
    EXPECT_EQ(downloader.allDownloads(), (QList<KDDownloadPtr>{running, failed, completed}));

    downloader.clear();
    EXPECT_EQ(downloader.allDownloads(), QList<KDDownloadPtr>{running});
    // clear() takes records off the list and leaves the landed file where it is.
    EXPECT_EQ(documentsFiles(), QStringList{"Done.mkv"});

    // Removing the running one cancels it: nothing more lands.
    downloader.removeDownload(running);
    EXPECT_TRUE(downloader.allDownloads().isEmpty());
    // Gives a transfer that was not really stopped time to land before Documents is checked again.
    QTest::qWait(300);
    EXPECT_EQ(documentsFiles(), QStringList{"Done.mkv"});
    EXPECT_TRUE(QTest::qWaitFor([] { return partialFiles().isEmpty(); }, kWait));
}

TEST_F(DownloadsTest, AnHttpDownloadGoesOnAfterARestartWithARange)
{
    RecordingApplicationDelegate delegate;
    app::ApplicationDelegate::setShared(&delegate);
    // At 1 MiB a second the film takes about two seconds, which leaves time to stop in the middle.
    // The quoted v1 is the tag that marks this version of the file.
    server.setBehaviour(QStringLiteral("/film.mkv"), {"\"v1\"", MiB, -1, -1, 0, false});
    server.setRequiredBearerToken(QStringLiteral("s3cret-token"));
    {
        auto record = KDFileDownload::fileDownloadWithURL(
            std::make_shared<TokenURL>(server.url(QStringLiteral("/film.mkv")), QStringLiteral("s3cret-token")),
            QStringLiteral("Film"), QStringLiteral("mkv"), {});
        KDDownloader::shared().addDownload(record);
        // Waits for about a third of the film, so there is a partial file worth continuing. The
        // next line makes sure the rest is still to come.
        ASSERT_TRUE(QTest::qWaitFor([&] { return record->progress() >= 0.3f; }, kWait));
        ASSERT_EQ(record->state(), KDDownloadStateRunning);
    }
    KDDownloader::resetShared(); // the end of the process
    // The token went to the keychain only.
    for (const QString& dir : {foundation::AppHome::preferencesPath(), foundation::AppHome::applicationSupportPath()}) {
        // Hidden files and subfolders are searched too, so the list, the task table and anything
        // stored beside them are covered.
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Partial files hold bytes of the film and not records, so they are left out of the
            // search.
            if (!path.endsWith(QLatin1String(".part"))) {
                EXPECT_FALSE(readFile(path).contains("s3cret-token")) << path.toStdString();
            }
        }
    }
    // The tag stays v1, so the server still has the same version and the old part may be
    // continued. A rate of 0 lifts the limit.
    server.setBehaviour(QStringLiteral("/film.mkv"), {"\"v1\"", 0, -1, -1, 0, false});

    // The next start: the list is read back and the session resumes.
    foundation::UserDefaults::resetStandardUserDefaults();
    ASSERT_EQ(KDDownloader::shared().allDownloads().size(), 1);
    KDDownloadPtr record = KDDownloader::shared().allDownloads().first();
    // The record reads as running although its session is not open yet. Opening the session on the
    // next line is what ties it to its transfer again.
    EXPECT_EQ(record->state(), KDDownloadStateRunning);
    KDDownloader::backgroundSession();
    ASSERT_TRUE(waitState(record, KDDownloadStateCompleted)) << record->progressText().toStdString();
    EXPECT_TRUE(readFile(KDUtils::documentsFile(QStringLiteral("Film.mkv"))) == body);
    // Together the two checks mean that the last request asked for a range starting after byte 0.
    // As the server still demands the token, it also had to survive the restart.
    EXPECT_TRUE(server.rangeHeaders().last().startsWith("bytes="));
    EXPECT_NE(server.rangeHeaders().last(), "bytes=0-");
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.identifiers == QStringList{"com.Halvenmark.Vantroc"}; }, kWait));
    EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(DownloadsTest, ATransferOfTheSimpleSessionReadsErrorAfterARestart)
{
    // An ftp server that never answers keeps the transfer running.
    QTcpServer silent;
    // Port 0 lets the system pick a free one. An FTP client waits for the server's greeting after
    // connecting, and this listener never sends any.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto record = KDFileDownload::fileDownloadWithURL(
        KDURLsManager::createURLWithString(QStringLiteral("ftp://127.0.0.1:%1/Films/Film.mkv").arg(silent.serverPort())),
        QStringLiteral("Film"), QStringLiteral("mkv"), {});
    ASSERT_TRUE(record->url());
    KDDownloader::shared().addDownload(record);
    // The state is checked at once: adding the download already makes it running, with no answer
    // from the server.
    ASSERT_EQ(record->state(), KDDownloadStateRunning);
    KDDownloader::resetShared();
    record.reset();

    foundation::UserDefaults::resetStandardUserDefaults();
    ASSERT_EQ(KDDownloader::shared().allDownloads().size(), 1);
    KDDownloadPtr read = KDDownloader::shared().allDownloads().first();
    EXPECT_EQ(read->state(), KDDownloadStateFailed);
    // No reason was stored, as the process ended in mid-transfer, so the text is the bare word and
    // the alert line below is the name without a colon.
    EXPECT_EQ(read->progressText(), QStringLiteral("Error"));
    EXPECT_EQ(failedAlertMessage(1), QStringLiteral("Film"));
}

TEST_F(DownloadsTest, ARunningRecordWithoutItsTransferFailsAndAnUnclaimedTransferIsCancelled)
{
    // Both transfers get a part and then wait.
    KDDownloader::setStallTimeoutForTesting(60000);
    server.setBehaviour(QStringLiteral("/film.mkv"), {"\"v1\"", 0, -1, MiB, 0, false});
    // Both records fetch the same address under different names, so address alone can't tell their
    // transfers apart; the task identifier does.
    auto kept = film(QStringLiteral("/film.mkv"), QStringLiteral("Kept"));
    auto lost = film(QStringLiteral("/film.mkv"), QStringLiteral("Lost"));
    KDDownloader::shared().addDownload(kept);
    KDDownloader::shared().addDownload(lost);
    // Both must have received something first, so that each has a transfer in the session's table
    // and a partial file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept->progress() > 0 && lost->progress() > 0; }, kWait));
    // The process ends.
    KDDownloader::resetShared();
    kept.reset();
    lost.reset();
    foundation::UserDefaults::resetStandardUserDefaults();
    {
        KDDownloader& downloader = KDDownloader::shared();
        ASSERT_EQ(downloader.allDownloads().size(), 2);
        KDDownloadPtr keptRead = downloader.allDownloads().at(1);
        // Newest first: Lost was added last and is at 0, Kept is at 1. The cast is needed for
        // downloadTask(), and it holds because both records were made as file downloads.
        auto lostRead = std::static_pointer_cast<KDFileDownload>(downloader.allDownloads().at(0));
        downloader.removeDownload(keptRead); // its resumed transfer is then nobody's
        // The session's table loses the transfer of "Lost".
        const QString table = QDir(foundation::AppHome::applicationSupportPath())
                                  .filePath(QStringLiteral("URLSessions/com.Halvenmark.Vantroc/tasks.plist"));
        ASSERT_TRUE(QFile::exists(table));
        // The identifier links a record with its entry in the table. It is read from the restored
        // record, so it was stored with the list.
        const qint64 lostId = lostRead->downloadTask()->identifier();
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QVariantMap root = foundation::PropertyList::fromData(f.readAll()).toMap();
        f.close();
        QVariantList tasks;
        for (const QVariant& t : root.value(QStringLiteral("tasks")).toList())
            if (t.toMap().value(QStringLiteral("identifier")).toLongLong() != lostId)
                tasks.append(t);
        // Only the list of tasks is replaced; the other entries of the table go back as they were
        // read.
        root.insert(QStringLiteral("tasks"), tasks);
        ASSERT_TRUE(writeFile(table, foundation::PropertyList::toBinary(root)));
        // Lifts the stall. If Kept's transfer were resumed and not cancelled, it would now run to
        // its end and land, and the check of Documents below would fail.
        server.setBehaviour(QStringLiteral("/film.mkv"), {"\"v1\"", 0, -1, -1, 0, false});

        // The first use since the reset, so the table is read here. It had to be edited before
        // this line. The result is checked right after the call: records and transfers are matched
        // before it returns.
        net::BackgroundURLSession& session = KDDownloader::backgroundSession();
        EXPECT_EQ(lostRead->state(), KDDownloadStateFailed);
        EXPECT_EQ(lostRead->progressText().toStdString(), "Error: The transfer was lost");
        // "Kept"'s transfer had no record any more: it is cancelled.
        EXPECT_TRUE(QTest::qWaitFor([&] { return session.allTasks().isEmpty(); }, kWait));
    }
    EXPECT_TRUE(documentsFiles().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([] { return partialFiles().isEmpty(); }, kWait));
}

} // namespace
