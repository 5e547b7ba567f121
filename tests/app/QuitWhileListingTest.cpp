// A quit never waits on the network. The real program, driven by the test's
// UI driver, opens a media server of the test's own (found by discovery on
// loopback) whose folder of songs pages slowly, starts a song from the list
// while it still loads, and is told to quit (SIGTERM) a moment later: the
// process must end within a few seconds, with status 0.
//
// The server answers each page of the folder 300 ms after it was asked, but
// the page on its way when the quit is sent at once: whatever the program
// does at its end, it has a page request on its way, begun after the quit.
#include "support/DrivenProgram.h"
#include "support/FakeUpnpDevice.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"
#include "support/TestPaths.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

#include <gtest/gtest.h>

namespace {

const QString kContentDirectory = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1");
const QString kServerName = QStringLiteral("Slow Pages");
const QString kFolderName = QStringLiteral("Thousand Songs");
// Thirty songs a page: about ten seconds to list them all.
constexpr int kSongs = 1000;
constexpr int kPageMs = 300;
// A quit takes well under a second here, and a few seconds in the sanitizer
// build.
constexpr int kQuitWithinMs = 10000;

FakeUpnpDevice::Reply soap(const QString& action, const QList<QPair<QString, QString>>& arguments)
{
    return FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(kContentDirectory, action, arguments)};
}

FakeUpnpDevice::Reply browseAnswer(const QList<QByteArray>& objects, int total)
{
    return soap(QStringLiteral("Browse"), {{QStringLiteral("Result"), QString::fromUtf8(FakeUpnpDevice::didl(objects))},
                                           {QStringLiteral("NumberReturned"), QString::number(objects.size())},
                                           {QStringLiteral("TotalMatches"), QString::number(total)},
                                           {QStringLiteral("UpdateID"), QStringLiteral("1")}});
}

// The pace of the folder's pages.
class Pace {
public:
    // The delay of a page's answer; the page is held here (on the server's
    // thread) until it is due or the quit is sent.
    int hold()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_pages;
        if (m_quitSent)
            return kPageMs;
        m_changed.wait_for(lock, std::chrono::milliseconds(kPageMs), [this] { return m_quitSent; });
        return 0;
    }
    void quitSent()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quitSent = true;
        }
        m_changed.notify_all();
    }
    int pages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pages;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_quitSent = false;
    int m_pages = 0;
};

// The root holds one folder of kSongs songs, all at `song`, paged at `pace`.
FakeUpnpDevice::Handler folderOfSongs(const QUrl& song, Pace& pace)
{
    return [song, &pace](const FakeUpnpDevice::Request& request) {
        if (request.action == QLatin1String("GetSortCapabilities"))
            return soap(request.action, {{QStringLiteral("SortCaps"), QString()}});
        if (request.action != QLatin1String("Browse"))
            return FakeUpnpDevice::Reply {500, FakeUpnpDevice::soapFault(401, QStringLiteral("Invalid Action"))};
        if (request.arguments.value(QStringLiteral("ObjectID")) == QLatin1String("0"))
            return browseAnswer({"<container id=\"songs\" parentID=\"0\" restricted=\"1\"><dc:title>"
                                 + kFolderName.toUtf8()
                                 + "</dc:title><upnp:class>object.container.storageFolder</upnp:class></container>"},
                                1);
        const auto songAt = [&song](int i) {
            return "<item id=\"song-" + QByteArray::number(i) + "\" parentID=\"songs\" restricted=\"1\"><dc:title>Song "
                   + QByteArray::number(i)
                   + "</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>"
                     "<res protocolInfo=\"http-get:*:audio/mpeg:*\" duration=\"0:00:04.000\">"
                   + song.toEncoded() + "</res></item>";
        };
        // A song asked for alone (the tap's check) is answered at once.
        const QString id = request.arguments.value(QStringLiteral("ObjectID"));
        if (request.arguments.value(QStringLiteral("BrowseFlag")) == QLatin1String("BrowseMetadata")
            && id.startsWith(QLatin1String("song-")))
            return browseAnswer({songAt(id.mid(5).toInt())}, 1);
        const int start = request.arguments.value(QStringLiteral("StartingIndex")).toInt();
        const int count = request.arguments.value(QStringLiteral("RequestedCount")).toInt();
        QList<QByteArray> objects;
        for (int i = start; i < kSongs && i < start + count; ++i)
            objects.append(songAt(i));
        FakeUpnpDevice::Reply reply = browseAnswer(objects, kSongs);
        reply.delayMs = pace.hold();
        return reply;
    };
}

} // namespace

TEST(QuitWhileListing, AQuitRightAfterASongStartedFromAListStillLoadingEndsAtOnce)
{
    const QString mp3 = fixtures::mp3(4);
    ASSERT_FALSE(mp3.isEmpty());
    RangeHttpServer media;
    ASSERT_TRUE(media.start());
    media.serveFile(QStringLiteral("/song.mp3"), mp3, "audio/mpeg");
    Pace pace;
    FakeUpnpDevice server(QStringLiteral("quit-while-listing"), kServerName,
                          QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"));
    server.setHandler(folderOfSongs(media.url(QStringLiteral("/song.mp3")), pace));
    // The server's thread holds no page once the test is over.
    const auto release = qScopeGuard([&] { pace.quitSent(); });
    ASSERT_TRUE(server.start());

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    testsupport::DrivenProgram program;
    program.setEnvironment("VANTROC_VLC_ARGS", "--aout=dummy");
    // Searches reach the test's server.
    program.setEnvironment("VANTROC_SSDP_DESTINATION", QStringLiteral("127.0.0.1:%1").arg(server.ssdpPort()));
    const auto readLog = [&] { return program.log().toStdString(); };
    ASSERT_TRUE(program.start(home.path())) << "the program did not load the UI driver\n" << readLog();

    ASSERT_EQ(program.run({"click", "Servers"}), "ok") << readLog();
    ASSERT_EQ(program.run({"click", kServerName}), "ok") << readLog();
    ASSERT_EQ(program.run({"click", kFolderName}), "ok") << readLog();
    ASSERT_EQ(program.run({"click", "Song 1"}), "ok") << readLog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return readLog().find("kd_play_music_show_current_player") != std::string::npos; },
                                testsupport::DrivenProgram::kWaitMs))
        << "the song did not start\n" << readLog();
    ASSERT_LT(pace.pages(), kSongs / 30) << "the list is no longer loading";

    ASSERT_EQ(::kill(pid_t(program.process().processId()), SIGTERM), 0);
    pace.quitSent();
    QElapsedTimer quitting;
    quitting.start();
    const bool ended = program.process().waitForFinished(kQuitWithinMs);
    ASSERT_TRUE(ended) << "still running " << quitting.elapsed() << " ms after SIGTERM\n" << readLog();
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << readLog();
    EXPECT_EQ(program.process().exitCode(), 0) << readLog();
    EXPECT_LT(pace.pages(), kSongs / 30) << "the list was read to its end while the program quit";
}
