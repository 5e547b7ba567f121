// The engine's warm-up (vlc::Instance::warmUp). The engine is started once per
// process, so every case runs in a child process of its own:
// - the warm-up starts the shared engine once and plays its sample (the one
//   the application ships) to the end; asking again does nothing;
// - a play that comes at the moment the warm-up is asked for, while its sample
//   plays, or after it, shows its picture in that one engine: no second engine
//   is ever started;
// - once warm, plays do not make the engine build its font database again,
//   not even after every earlier player has let go of its picture output;
// - once it reports warm, the engine has wound the sample down: none of its
//   threads is still ending beside the first play;
// - once warm, the code that only the sample ran (its demuxer, its decoders'
//   module) is no longer resident, and plays run it again as they need;
// - the program quitting while the warm-up plays a long sample, from its
//   event loop or by its application object going, cuts the sample short and
//   exits cleanly: the warm-up is over before the program's statics go.
#include "VlcTestSupport.h"

#include "platform/foundation/Resources.h"
#include "platform/vlc/Instance.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"
#include "support/MediaFixtures.h"
#include "support/ResidentCode.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

using vlc::Instance;

namespace {

constexpr int kWait = 20000;

const char* const kCaseVariable = "VANTROC_TEST_WARM_UP_CASE";

const char* name(Instance::WarmUp state)
{
    switch (state) {
    case Instance::WarmUp::NotAsked:
        return "not asked";
    case Instance::WarmUp::Running:
        return "running";
    case Instance::WarmUp::Warm:
        return "warm";
    case Instance::WarmUp::Failed:
        return "failed";
    case Instance::WarmUp::CutShort:
        return "cut short";
    }
    return "?";
}

QString shippedSample()
{
    return foundation::Resources::pathForResource(QStringLiteral("res/media/EngineWarmUp"), QStringLiteral("mp4"));
}

// Plays `file` until its first picture is shown.
void playToFirstPicture(const QString& file)
{
    vlc::MediaPlayer player;
    vlc::VideoView view;
    player.setDrawable(&view);
    player.setMedia(vlc::Media::mediaWithURL(QUrl::fromLocalFile(file)));
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&view] { return view.framesShown() > 0; }, kWait)) << "no picture shown";
    player.stop();
}

// Runs the child step `test` with `caseName` in its environment and returns
// its output once it has ended normally with status 0 and passed.
QByteArray runChild(const QString& test, const QString& caseName)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kCaseVariable), caseName);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test});
    EXPECT_TRUE(child.waitForFinished(120000)) << "the child did not end";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return output;
}

void reportWarmUpAtExit()
{
    std::printf("warm-up at exit: %s\n", name(Instance::warmUpState()));
    std::fflush(stdout);
}

} // namespace

// Child step: the warm-up with a play at the moment given by the case.
TEST(EngineWarmUpChild, DISABLED_PlaysBesideTheWarmUp)
{
    vlctest::useDummyAudio();
    const QByteArray when = qgetenv(kCaseVariable);
    const QString sample = shippedSample();
    ASSERT_FALSE(sample.isEmpty()) << "the application's warm-up sample is missing";
    const QString file = fixtures::mp4(3);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_EQ(Instance::warmUpState(), Instance::WarmUp::NotAsked);

    Instance::warmUp(sample);
    Instance::warmUp(sample);
    ASSERT_EQ(Instance::warmUpState(), Instance::WarmUp::Running);
    if (when == "while the sample plays") {
        ASSERT_TRUE(QTest::qWaitFor([] { return Instance::enginesStarted() > 0; }, kWait));
    } else if (when == "once warm") {
        ASSERT_TRUE(QTest::qWaitFor([] { return Instance::warmUpState() != Instance::WarmUp::Running; }, kWait));
        EXPECT_EQ(Instance::enginesStarted(), 1);
    } else {
        ASSERT_EQ(when, "at once");
    }
    playToFirstPicture(file);
    ASSERT_TRUE(QTest::qWaitFor([] { return Instance::warmUpState() != Instance::WarmUp::Running; }, kWait));

    EXPECT_STREQ(name(Instance::warmUpState()), "warm");
    EXPECT_EQ(Instance::enginesStarted(), 1);
    // A later player and media still use that engine.
    playToFirstPicture(file);
    EXPECT_EQ(Instance::enginesStarted(), 1);
}

TEST(EngineWarmUp, APlayAtAnyMomentOfTheWarmUpUsesTheOneEngine)
{
    for (const char* when : {"at once", "while the sample plays", "once warm"}) {
        SCOPED_TRACE(when);
        runChild(QStringLiteral("EngineWarmUpChild.DISABLED_PlaysBesideTheWarmUp"), QString::fromLatin1(when));
    }
}

namespace {

// Counts the engine's reports of building its font database; they come on
// engine threads.
std::atomic<int> g_fontDatabaseBuilds{0};
QtMessageHandler g_previousHandler = nullptr;

void countFontDatabaseBuilds(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("Building font databases")))
        ++g_fontDatabaseBuilds;
    else if (g_previousHandler && !message.startsWith(QLatin1String("[VLC]")))
        g_previousHandler(type, context, message);
}

} // namespace

// Child step: the warm-up, then plays one after the other, each waited for
// until its engine player is gone.
TEST(EngineWarmUpFontsChild, DISABLED_PlaysAfterTheWarmUpReuseTheFontDatabase)
{
    vlctest::useDummyAudio();
    qputenv("VANTROC_VLC_LOG", "full");
    g_previousHandler = qInstallMessageHandler(countFontDatabaseBuilds);
    const QString file = fixtures::mp4(3);
    ASSERT_FALSE(file.isEmpty());

    Instance::warmUp(shippedSample());
    ASSERT_TRUE(QTest::qWaitFor([] { return Instance::warmUpState() != Instance::WarmUp::Running; }, kWait));
    ASSERT_STREQ(name(Instance::warmUpState()), "warm");
    ASSERT_GT(g_fontDatabaseBuilds.load(), 0) << "the warm-up's sample opened no picture output";

    for (int play = 1; play <= 2; ++play) {
        SCOPED_TRACE(play);
        g_fontDatabaseBuilds = 0;
        playToFirstPicture(file);
        EXPECT_EQ(g_fontDatabaseBuilds.load(), 0);
        ASSERT_TRUE(QTest::qWaitFor([] { return vlc::MediaPlayer::stoppingEngines() == 0; }, kWait));
    }
    qInstallMessageHandler(g_previousHandler);
}

TEST(EngineWarmUp, PlaysAfterItDoNotBuildTheFontDatabaseAgain)
{
    runChild(QStringLiteral("EngineWarmUpFontsChild.DISABLED_PlaysAfterTheWarmUpReuseTheFontDatabase"), QString());
}

namespace {

// The threads of this process.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// Child step: the warm-up, then the process's threads watched for a while
// without anything played.
TEST(EngineWarmUpSettledChild, DISABLED_NothingOfTheSampleEndsAfterItIsWarm)
{
    vlctest::useDummyAudio();
    Instance::warmUp(shippedSample());
    ASSERT_TRUE(QTest::qWaitFor([] { return Instance::warmUpState() != Instance::WarmUp::Running; }, kWait));
    ASSERT_STREQ(name(Instance::warmUpState()), "warm");
    const int threads = threadCount();
    EXPECT_FALSE(QTest::qWaitFor([threads] { return threadCount() < threads; }, 1000))
        << "threads of the sample were still ending after the warm-up reported warm: " << threads << " then "
        << threadCount();
}

TEST(EngineWarmUp, OnceWarmNothingOfTheSampleIsStillEnding)
{
    runChild(QStringLiteral("EngineWarmUpSettledChild.DISABLED_NothingOfTheSampleEndsAfterItIsWarm"), QString());
}

// Child step: the warm-up, then what it left resident of the engine's
// modules that only its sample ran, then a play.
TEST(EngineWarmUpPagesChild, DISABLED_TheSamplesCodeIsGivenBack)
{
    vlctest::useDummyAudio();
    const QString file = fixtures::mp4(3);
    ASSERT_FALSE(file.isEmpty());
    Instance::warmUp(shippedSample());
    ASSERT_TRUE(QTest::qWaitFor([] { return Instance::warmUpState() != Instance::WarmUp::Running; }, kWait));
    ASSERT_STREQ(name(Instance::warmUpState()), "warm");

    // The sample's demuxer and the module of its decoders stay loaded, with
    // at most a page of code where a segment ends part-way.
    const qint64 pageKiB = sysconf(_SC_PAGESIZE) / 1024;
    for (const char* module : {"libmp4_plugin.so", "libavcodec_plugin.so"}) {
        SCOPED_TRACE(module);
        const qint64 resident = residentcode::kib(module);
        ASSERT_GE(resident, 0);
        EXPECT_LE(resident, pageKiB) << module << " keeps " << resident << " KiB of code resident";
    }
    playToFirstPicture(file);
    EXPECT_GT(residentcode::kib("libmp4_plugin.so"), pageKiB) << "the play ran the demuxer's code";
    EXPECT_EQ(Instance::enginesStarted(), 1);
}

TEST(EngineWarmUp, TheCodeOnlyItsSampleRanIsNotKeptResident)
{
    runChild(QStringLiteral("EngineWarmUpPagesChild.DISABLED_TheSamplesCodeIsGivenBack"), QString());
}

// Child step: the program ends while the warm-up plays a 10 s sample, its
// event loop quitting first or its application object simply going.
TEST(EngineWarmUpAtQuitChild, DISABLED_EndsWhileTheSamplePlays)
{
    vlctest::useDummyAudio();
    const QByteArray how = qgetenv(kCaseVariable);
    const QString longSample = fixtures::mp4(10);
    ASSERT_FALSE(longSample.isEmpty());
    Instance::warmUp(longSample);
    ASSERT_TRUE(QTest::qWaitFor([] { return Instance::enginesStarted() > 0; }, kWait));
    ASSERT_EQ(Instance::warmUpState(), Instance::WarmUp::Running);
    // Registered after the engine's statics: runs before they go.
    std::atexit(reportWarmUpAtExit);
    if (how == "event loop quits") {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        // The quit alone ends it, before the application object goes.
        ASSERT_TRUE(QTest::qWaitFor([] { return Instance::warmUpState() != Instance::WarmUp::Running; }, kWait));
        EXPECT_STREQ(name(Instance::warmUpState()), "cut short");
    } else {
        ASSERT_EQ(how, "application object goes");
    }
}

TEST(EngineWarmUp, QuittingWhileItRunsCutsItShortAndExitsCleanly)
{
    for (const char* how : {"event loop quits", "application object goes"}) {
        SCOPED_TRACE(how);
        const QByteArray output =
            runChild(QStringLiteral("EngineWarmUpAtQuitChild.DISABLED_EndsWhileTheSamplePlays"), QString::fromLatin1(how));
        EXPECT_TRUE(output.contains("warm-up at exit: cut short")) << output.toStdString();
    }
}
