// The end of the program after a session through every kind of screen: the
// column stack, the toolbar's popovers with the renderer list, alerts, the
// music screen and the players of handed-over addresses, some of them still
// open at the end. SIGTERM and closing the window both end it with status 0,
// and in the sanitizer build without any report of the sanitizers.
#include "support/MediaFixtures.h"
#include "support/TestPaths.h"

#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The whole tour with sanitizers on a loaded machine takes some tens of seconds.
constexpr int kQuitTourWait = 240000;
constexpr int kQuitEndWait = 60000;

// Searches of the program go to this socket on the loopback interface.
QUdpSocket& quitSsdpSink()
{
    static QUdpSocket* sink = [] {
        auto* socket = new QUdpSocket;
        EXPECT_TRUE(socket->bind(QHostAddress::LocalHost, 0));
        return socket;
    }();
    return *sink;
}

struct QuitRun {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
};

// Runs the scripted session on a fresh home with `addresses` on the command
// line; `mode` "sigterm" ends it by SIGTERM once the tour is done, "close"
// lets the program close its own window as the window manager asks.
QuitRun runQuitTour(const QString& mode, const QStringList& addresses)
{
    QuitRun run;
    QTemporaryDir tmp;
    EXPECT_TRUE(tmp.isValid());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTROC_HOME", tmp.path() + "/home");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTROC_SSDP_DESTINATION", QStringLiteral("127.0.0.1:%1").arg(quitSsdpSink().localPort()));
    env.insert("VANTROC_VLC_ARGS", "--aout=dummy");
    env.insert("VANTROC_SESSION_TOUR", mode);
    p.setProcessEnvironment(env);
    p.start(testpaths::binary(), addresses);
    EXPECT_TRUE(p.waitForStarted(10000));
    QByteArray out;
    QByteArray err;
    const bool toured = QTest::qWaitFor(
        [&] {
            out += p.readAllStandardOutput();
            err += p.readAllStandardError();
            return out.contains("session-tour-done") || p.state() == QProcess::NotRunning;
        },
        kQuitTourWait);
    EXPECT_TRUE(toured && out.contains("session-tour-done")) << err.toStdString();
    if (mode == QLatin1String("sigterm") && p.state() == QProcess::Running)
        ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(kQuitEndWait)) {
        ADD_FAILURE() << "the program did not end";
        p.kill();
        p.waitForFinished(10000);
    }
    out += p.readAllStandardOutput();
    err += p.readAllStandardError();
    run.exitCode = p.exitCode();
    run.exitStatus = p.exitStatus();
    run.out = QString::fromUtf8(out);
    run.err = QString::fromUtf8(err);
    return run;
}

// A report of AddressSanitizer, LeakSanitizer or UndefinedBehaviorSanitizer.
bool hasSanitizerReport(const QString& text)
{
    static const QRegularExpression report(
        QStringLiteral("==\\d+==ERROR: |runtime error: |SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer"));
    return report.match(text).hasMatch();
}

class QuitAfterASession : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(QuitAfterASession, EndsWithStatusZeroAndNoSanitizerReport)
{
    const QString music = fixtures::mp3();
    const QString video = fixtures::mp4();
    const QString picture = fixtures::made(QStringLiteral("quit-picture.jpg"),
                                           {"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1"});
    ASSERT_FALSE(music.isEmpty());
    ASSERT_FALSE(video.isEmpty());
    ASSERT_FALSE(picture.isEmpty());

    const QuitRun run = runQuitTour(QString::fromLatin1(GetParam()), {music, video, picture});
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(hasSanitizerReport(run.err)) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(ByTheWayItEnds, QuitAfterASession, ::testing::Values("sigterm", "close"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
