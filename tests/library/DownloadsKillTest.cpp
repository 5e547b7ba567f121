// A download survives the end of its process: a first process starts an http
// download and is killed (SIGKILL) mid-transfer; a second process on the same
// home reads the list back, resumes the transfer with a Range and ends with
// the file byte-identical in Documents. Each process is this test program
// running one of the child cases below.
#include "DownloadTestSupport.h"

#include "model/KNHTTPURL.h"
#include "platform/foundation/UserDefaults.h"
#include "support/RangeHttpServer.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace downloadtest;

namespace {

// The home, address and expected file come from the parent.
void useParentsHome()
{
    // In the child cases the fixture's SetUp has already run under its own temporary home, so this
    // must come before the first use of KDDownloader::shared(), which would otherwise work on the
    // wrong home.
    foundation::AppHome::setPath(qEnvironmentVariable("VT_DOWNLOAD_HOME"));
    foundation::AppHome::ensure();
    foundation::UserDefaults::resetStandardUserDefaults();
}

// Returns without waiting for the start, and the caller owns the process. The last argument
// completes the test name: "Start" selects DownloadsKillChild.DISABLED_Start.
QProcess* startChild(const QString& home, const QString& url, const QString& expected, const char* which)
{
    auto* child = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VT_DOWNLOAD_HOME"), home);
    env.insert(QStringLiteral("VT_DOWNLOAD_URL"), url);
    env.insert(QStringLiteral("VT_DOWNLOAD_EXPECTED"), expected);
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::MergedChannels);
    // The child cases carry the DISABLED_ prefix so that an ordinary run skips them; the extra
    // flag lets them run here.
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=DownloadsKillChild.DISABLED_") + QLatin1String(which)});
    return child;
}

TEST(DownloadsKillTest, AnHttpDownloadKilledMidTransferEndsOnTheNextStart)
{
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;
    const QByteArray body = pattern(3 * MiB + 17);
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("film.mkv")), body));
    server.serveFile(QStringLiteral("/film.mkv"), dir.filePath(QStringLiteral("film.mkv")));
    server.setBehaviour(QStringLiteral("/film.mkv"), {"\"v1\"", MiB, -1, -1, 0, false});
    QTemporaryDir home;
    const QString url = server.url(QStringLiteral("/film.mkv")).toString();
    const QString expected = dir.filePath(QStringLiteral("film.mkv"));

    std::unique_ptr<QProcess> first(startChild(home.path(), url, expected, "Start"));
    ASSERT_TRUE(first->waitForStarted());
    // Killed once a good part is on disk.
    const QString sessions = home.filePath(QStringLiteral("Library/Application Support/URLSessions/com.Halvenmark.Vantroc"));
    // The body is 3145745 bytes, so a partial file of 1048576 bytes leaves about two thirds still
    // to fetch when the kill comes.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QFileInfo& f : QDir(sessions).entryInfoList({QStringLiteral("*.part")}, QDir::Files))
                if (f.size() >= MiB)
                    return true;
            return false;
        },
        kWait))
        << first->readAll().toStdString();
    // The kill gives the child no chance to run TearDown, so the second process finds only what
    // was already on disk. Waiting for the end keeps two processes from using the same home at
    // once.
    first->kill();
    ASSERT_TRUE(first->waitForFinished());
    server.setBehaviour(QStringLiteral("/film.mkv"), {"\"v1\"", 0, -1, -1, 0, false});

    std::unique_ptr<QProcess> second(startChild(home.path(), url, expected, "Resume"));
    // Longer than the 30 seconds the child allows its own wait, so a stalled transfer shows up as
    // the child's failure with its output.
    ASSERT_TRUE(second->waitForFinished(60000));
    const QByteArray output = second->readAll();
    EXPECT_EQ(second->exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough: a filter that matches no test also ends with 0.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_TRUE(server.rangeHeaders().last().startsWith("bytes="));
    // "bytes=0-" would ask for the whole file again, which is a restart and not a resume.
    EXPECT_NE(server.rangeHeaders().last(), "bytes=0-");
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
    EXPECT_TRUE(readFile(home.filePath(QStringLiteral("Documents/Film.mkv"))) == body);
}

class DownloadsKillChild : public DownloadFixture {};

// Checks nothing itself; its 60 second wait outlasts the parent's 30 second poll and keeps events
// running for the transfer.
TEST_F(DownloadsKillChild, DISABLED_Start)
{
    useParentsHome();
    auto record = KDFileDownload::fileDownloadWithURL(KNHTTPURL::initWithString(qEnvironmentVariable("VT_DOWNLOAD_URL")),
                                                      QStringLiteral("Film"), QStringLiteral("mkv"), {});
    KDDownloader::backgroundSession();
    KDDownloader::shared().addDownload(record);
    // Runs until killed.
    QTest::qWait(60000);
}

TEST_F(DownloadsKillChild, DISABLED_Resume)
{
    useParentsHome();
    // Nothing is added in this process, so the one entry must come from the home; the assertion
    // also guards first() against an empty list.
    ASSERT_EQ(KDDownloader::shared().allDownloads().size(), 1);
    KDDownloadPtr record = KDDownloader::shared().allDownloads().first();
    EXPECT_EQ(record->state(), KDDownloadStateRunning);
    KDDownloader::backgroundSession();
    ASSERT_TRUE(waitState(record, KDDownloadStateCompleted)) << record->progressText().toStdString();
    EXPECT_TRUE(readFile(KDUtils::documentsFile(QStringLiteral("Film.mkv")))
                == readFile(qEnvironmentVariable("VT_DOWNLOAD_EXPECTED")));
    EXPECT_TRUE(partialFiles().isEmpty());
}

} // namespace
