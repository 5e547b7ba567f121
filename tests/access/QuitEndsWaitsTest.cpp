// The application's quit ends every kind of wait on a peer at once: a DLNA
// action (the control point's HTTP client), an http stream (the engine's
// reader, which also reads the cloud services), an FTP file and an FTP
// listing (libcurl), the tags of a media server's song (FFmpeg's own http),
// and an SMB open (a worker process's answer). Each waits
// on a peer of the test's own that takes the connection and never says a
// word, with a time limit far beyond the test's; once the quit begins
// (QCoreApplication::aboutToQuit, as the program's event loop ends) the wait
// under way fails within a second, and the same wait started afterwards fails
// at once.
#include "access/ftp/KDFTP.h"
#include "access/ftp/KNFTPFile.h"
#include "platform/foundation/Quitting.h"
#include "platform/library/TagReader.h"
#include "platform/smb/KNSMB2.h"
#include "platform/upnp/HttpClient.h"
#include "platform/vlc/HttpMediaReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <functional>
#include <future>
#include <ostream>

#include <gtest/gtest.h>

namespace {

// The waits' own time limits: far longer than the quit may take to end them.
constexpr int kPeerLimitMs = 20000;
constexpr int kEndsWithinMs = 3000;

struct Wait {
    const char* name;
    // Waits on the silent peer at `port`; true when the wait failed (as it
    // must: the peer never answers).
    std::function<bool(quint16 port)> failed;
};

const Wait kWaits[] = {
    {"DLNA action",
     [](quint16 port) {
         upnp::HttpClient client("Vantroc/2.0");
         const upnp::HttpAnswer answer = client.postAndWait(
             QUrl(QStringLiteral("http://127.0.0.1:%1/ctl/ContentDirectory").arg(port)),
             {{"SOAPACTION", "\"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\""}}, "<x/>", kPeerLimitMs);
         return answer.status == 0 && !answer.error.isEmpty();
     }},
    {"http stream",
     [](quint16 port) {
         vlc::HttpMediaReader reader(QUrl(QStringLiteral("http://127.0.0.1:%1/song.mp3").arg(port)));
         quint64 size = 0;
         return !reader.open(&size);
     }},
    {"FTP file",
     [](quint16 port) {
         KNFTPFile::Options options;
         options.stallTimeoutMs = kPeerLimitMs;
         KNFTPFile file(QUrl(QStringLiteral("ftp://127.0.0.1:%1/song.mp3").arg(port)), QString(), options);
         return !file.read(4096) && file.error().isError();
     }},
    {"FTP listing",
     [](quint16 port) {
         KNFTPError error;
         return !KDFTP::list(QUrl(QStringLiteral("ftp://127.0.0.1:%1/music/").arg(port)), KNFTPCredentials(), &error)
             && error.isError();
     }},
    {"http tags",
     [](quint16 port) {
         return !library::readContainerTags(QStringLiteral("http://127.0.0.1:%1/song.mp3").arg(port),
                                            QStringLiteral("http,tcp"));
     }},
    {"SMB open",
     [](quint16 port) {
         return KNSMB2::open(QUrl(QStringLiteral("smb://127.0.0.1:%1/share/song.mp3").arg(port))) == nullptr;
     }},
};

void PrintTo(const Wait& wait, std::ostream* out)
{
    *out << wait.name;
}

bool endsWithin(std::future<bool>& wait, int ms)
{
    return QTest::qWaitFor([&] { return wait.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                           ms);
}

class QuitEndsWaits : public ::testing::TestWithParam<Wait> {
protected:
    void SetUp() override
    {
        // Connections complete in the listening socket's backlog; nothing is
        // ever accepted or sent.
        ASSERT_TRUE(m_silent.listen(QHostAddress::LocalHost, 0));
        m_silent.pauseAccepting();
        m_stallBefore = KDFTP::stallTimeout();
        m_listLimitBefore = KDFTP::listTimeLimit();
        m_smbLimitBefore = KNSMB2::timeLimitMs();
        KDFTP::setStallTimeout(kPeerLimitMs / 1000);
        KDFTP::setListTimeLimit(kPeerLimitMs / 1000);
        KNSMB2::setTimeLimitMs(kPeerLimitMs);
    }
    void TearDown() override
    {
        KDFTP::setStallTimeout(m_stallBefore);
        KDFTP::setListTimeLimit(m_listLimitBefore);
        KNSMB2::setTimeLimitMs(m_smbLimitBefore);
    }

    QTcpServer m_silent;
    int m_stallBefore = 0;
    int m_listLimitBefore = 0;
    int m_smbLimitBefore = 0;
};

} // namespace

TEST_P(QuitEndsWaits, TheWaitUnderWayEndsAtOnceAndNoneWaitsAfterIt)
{
    const Wait& wait = GetParam();
    const quint16 port = m_silent.serverPort();
    std::future<bool> underWay;
    std::future<bool> after;
    // A wait the quit did not end ends once the peer hangs up (its queued
    // connections reset), before the test does.
    const auto hangUp = qScopeGuard([this] { m_silent.close(); });
    underWay = std::async(std::launch::async, wait.failed, port);
    ASSERT_FALSE(endsWithin(underWay, 500)) << "the wait does not wait on the silent peer";

    QElapsedTimer sinceQuit;
    sinceQuit.start();
    // What QCoreApplication::exec() sends as its loop ends.
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    EXPECT_TRUE(foundation::Quitting::isQuitting());
    ASSERT_TRUE(endsWithin(underWay, 2 * kPeerLimitMs)) << "the wait outlives its own limit";
    EXPECT_LT(sinceQuit.elapsed(), kEndsWithinMs) << "the wait under way went on after the quit began";
    EXPECT_TRUE(underWay.get());

    sinceQuit.restart();
    after = std::async(std::launch::async, wait.failed, port);
    ASSERT_TRUE(endsWithin(after, 2 * kPeerLimitMs)) << "the wait outlives its own limit";
    EXPECT_LT(sinceQuit.elapsed(), kEndsWithinMs) << "a wait started after the quit began waited";
    EXPECT_TRUE(after.get());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, QuitEndsWaits, ::testing::ValuesIn(kWaits),
                         [](const ::testing::TestParamInfo<Wait>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });
