// The end of the program after what users do, each ending by SIGTERM and by
// the window's close, with status 0, within 10 s, and in the sanitizer build
// without any report of the sanitizers:
// - a session through every kind of screen, driven as a user clicks and
//   types (tests/tools/ui_driver): the column stack, the toolbar's popovers
//   with the renderer list, alerts, the music screen and the players of
//   addresses handed over by later starts, some of them still open at the end;
// - the renderer's screens, driven as a user clicks (tests/tools/ui_driver)
//   with minidlna and gmediarender in one namespace of a veth pair and the
//   program in the other: a picture album and a song of the music library
//   of the user's own, then Play On › the renderer, a picture of the media
//   server on it ("1 / 8") › Back, and a song of the media server on it
//   whose music screen is closed again.
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "support/DrivenProgram.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// Every quit ends within this time (clean quits with sanitizers take 2-8 s).
constexpr int kQuitEndWait = 10000;

const QString kQuitServer = QStringLiteral("4d696e69-444c-164e-9d41-0000000000e1");
const QString kQuitRenderer = QStringLiteral("6d656469-6172-656e-6465-0000000000e2");

enum class QuitBy { Sigterm, WindowClose };

std::string quitName(const ::testing::TestParamInfo<QuitBy>& info)
{
    return info.param == QuitBy::Sigterm ? "sigterm" : "close";
}

// A report of AddressSanitizer, LeakSanitizer or UndefinedBehaviorSanitizer.
bool hasSanitizerReport(const QString& text)
{
    static const QRegularExpression report(
        QStringLiteral("==\\d+==ERROR: |runtime error: |SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer"));
    return report.match(text).hasMatch();
}

// Asks `program` to end, by SIGTERM or as a window manager closes its window
// (`how` empty: it ends by itself), and checks the end: within kQuitEndWait,
// status 0 and no sanitizer report.
void expectCleanQuit(testsupport::DrivenProgram& program, std::optional<QuitBy> how)
{
    QProcess& process = program.process();
    if (how == QuitBy::Sigterm) {
        EXPECT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
    } else if (how == QuitBy::WindowClose) {
        EXPECT_EQ(program.run({"close"}), "ok") << program.log().toStdString();
    }
    QElapsedTimer took;
    took.start();
    const bool ended = process.waitForFinished(kQuitEndWait);
    const std::string log = program.log().toStdString();
    ASSERT_TRUE(ended) << "the program was still there " << kQuitEndWait / 1000 << " s after the quit\n" << log;
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << log;
    EXPECT_EQ(process.exitCode(), 0) << log;
    EXPECT_FALSE(hasSanitizerReport(QString::fromStdString(log))) << log;
    std::printf("the quit took %.1f s\n", double(took.elapsed()) / 1000);
}

bool savePicture(const QString& path, int hue)
{
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv(hue, 200, 220));
    return QDir().mkpath(QFileInfo(path).absolutePath()) && picture.save(path);
}

class QuitAfterASession : public ::testing::TestWithParam<QuitBy> {};
class QuitAfterTheRendererScreens : public ::testing::TestWithParam<QuitBy> {};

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

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString missing = home.filePath(QStringLiteral("missing.mp4"));
    testsupport::DrivenProgram program;
    program.setEnvironment("VANTROC_VLC_ARGS", "--aout=dummy");
    ASSERT_TRUE(program.start(home.path())) << program.log().toStdString();
    const auto run = [&](const QList<QStringList>& steps) {
        for (const QStringList& step : steps) {
            const std::string answer = program.run(step);
            if (answer != "ok") {
                ADD_FAILURE() << step.join(QLatin1Char(' ')).toStdString() << ": " << answer << "\n"
                              << program.log().toStdString();
                return false;
            }
        }
        return true;
    };
    const auto handOver = [&](const QString& address, const QString& shown) {
        EXPECT_TRUE(program.handOver({address})) << program.log().toStdString();
        return run({{"wait", shown}});
    };
    ASSERT_TRUE(run({{"wait", "Servers"}}));
    // Every column of the home menu, opened and closed.
    for (const char* entry : {"Servers", "Favorites", "History", "Music", "Videos", "Images"})
        ASSERT_TRUE(run({{"click", entry}, {"click", "Home"}}));
    // The toolbar's popovers, the renderer list among them, and the music screen.
    for (const char* button : {"Downloads", "File Manager", "Play On:", "Settings"})
        ASSERT_TRUE(run({{"click", button}, {"key", "Escape"}}));
    // An alert, and the players of addresses handed over by later starts;
    // the music screen again from the toolbar.
    ASSERT_TRUE(handOver(missing, "OK"));
    ASSERT_TRUE(run({{"click", "OK"}, {"gone", "OK"}}));
    ASSERT_TRUE(handOver(music, "Test Tone"));
    ASSERT_TRUE(run({{"key", "Escape"}, {"gone", "Test Tone"}}));
    ASSERT_TRUE(run({{"click", "Music Player"}, {"wait", "Test Tone"}, {"key", "Escape"}, {"gone", "Test Tone"}}));
    // The picture viewer hides its bars after a moment, so nothing named
    // tells that it is up; Escape closes it.
    ASSERT_TRUE(program.handOver({picture})) << program.log().toStdString();
    ASSERT_TRUE(run({{"key", "Escape"}}));
    // Left open at the end: a column, a video playing over it and an alert
    // over everything.
    ASSERT_TRUE(run({{"click", "Servers"}}));
    ASSERT_TRUE(handOver(video, QFileInfo(video).fileName()));
    ASSERT_TRUE(handOver(missing, "OK"));
    expectCleanQuit(program, GetParam());
}

INSTANTIATE_TEST_SUITE_P(ByTheWayItEnds, QuitAfterASession, ::testing::Values(QuitBy::Sigterm, QuitBy::WindowClose), quitName);

TEST_P(QuitAfterTheRendererScreens, EndsWithStatusZeroAndNoSanitizerReport)
{
    NetnsPair pair;
    VT_SET_UP_DLNA_PEERS_OR_SKIP(pair);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString media = dir.filePath(QStringLiteral("media"));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(savePicture(media + QStringLiteral("/Pictures/snap-%1.jpg").arg(i), i * 40));
    ASSERT_TRUE(QDir().mkpath(media + QStringLiteral("/Tunes")));
    ASSERT_TRUE(QFile::copy(fixtures::tone(440, 6), media + QStringLiteral("/Tunes/tone.mp3")));
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);

    const QString link = pair.interfaceName(NetnsPair::A);
    const QString log = dir.filePath(QStringLiteral("peers.log"));
    ASSERT_GT(pair.start(NetnsPair::A, dlnapeers::miniDlna(dir.filePath(QStringLiteral("db")), link, 8200, kQuitServer,
                                                           QStringLiteral("VT Media"), media), log), 0);
    const pid_t renderer = pair.start(NetnsPair::A, dlnapeers::gmediarender(link, 49494, kQuitRenderer, QStringLiteral("VT Renderer")), log);
    ASSERT_GT(renderer, 0);
    ASSERT_TRUE(dlnapeers::waitUntilRendererReady(log, renderer, 30000)) << "gmediarender did not start";

    // The user's own pictures, with an album, and music.
    const QString user = dir.filePath(QStringLiteral("user"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(savePicture(user + QStringLiteral("/Pictures/Holiday/h%1.jpg").arg(i), 300 - i * 40));
    ASSERT_TRUE(QDir().mkpath(user + QStringLiteral("/Music")));
    ASSERT_TRUE(QFile::copy(fixtures::tone(660, 6), user + QStringLiteral("/Music/tone.mp3")));

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    testsupport::DrivenProgram program;
    program.setEnvironment("VANTROC_VLC_ARGS", "--aout=dummy");
    program.setEnvironment("HOME", user);
    program.setEnvironment("XDG_CONFIG_HOME", user + QStringLiteral("/.config"));
    program.setEnvironment("VANTROC_SSDP_DESTINATION", QString()); // discovery on the namespace's link
    // The program runs in the other namespace of the pair.
    const QByteArray other = "/run/netns/" + pair.name(NetnsPair::B).toLatin1();
    ASSERT_TRUE(program.start(home.path(), [other] {
        const int fd = ::open(other.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
            ::_exit(127);
    })) << program.log().toStdString();
    const QList<QStringList> steps = {
        {"wait", "Servers"},
        // A picture album.
        {"click", "Images"}, {"click", "(Albums)"}, {"click", "Holiday"}, {"wait", "h0"}, {"click", "Home"},
        // A song of the music library, its music screen closed.
        {"click", "Music"}, {"click", "(Library)"}, {"click", "Songs"}, {"click", "Tone 660"}, {"wait", "1 / 1"},
        {"key", "Escape"}, {"gone", "1 / 1"}, {"click", "Home"},
        // Play On › the renderer.
        {"click", "Play On:"}, {"click", "VT Renderer"}, {"key", "Escape"}, {"gone", "This Computer"},
        // A picture of the media server on the renderer, and Back.
        {"click", "Servers"}, {"click", "VT Media"}, {"click", "Pictures"}, {"click", "All Pictures"},
        {"click", "snap-0"}, {"wait", "1 / 8"}, {"click", "Back"}, {"gone", "1 / 8"},
        // A song of the media server on the renderer; its music screen closed.
        {"click", "Back"}, {"click", "Back"}, {"click", "Browse Folders"}, {"click", "Tunes"}, {"click", "Tone 440"},
        {"wait", "is playing on VT Renderer"}, {"key", "Escape"}, {"gone", "is playing on VT Renderer"}};
    for (const QStringList& step : steps) {
        const std::string answer = program.run(step);
        if (answer != "ok")
            dlnapeers::printPeerTrouble(log);
        ASSERT_EQ(answer, "ok") << step.join(QLatin1Char(' ')).toStdString() << "\n" << program.log().toStdString();
    }
    expectCleanQuit(program, GetParam());
}

INSTANTIATE_TEST_SUITE_P(ByTheWayItEnds, QuitAfterTheRendererScreens, ::testing::Values(QuitBy::Sigterm, QuitBy::WindowClose),
                         quitName);
