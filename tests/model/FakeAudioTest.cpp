/*
 * Checks the keep-alive audio, a shared object that counts living wrappers and keeps a silent
 * output unit and a background task going while the count is above zero. Making or dropping a
 * wrapper only queues a request on the main queue, so the tests drain that queue before they look
 * at the count, the unit and the collected [KDFA] lines. All of this state belongs to the process,
 * not to a test: the fixture insists on a count of zero at the start and checks at the end that
 * units and tasks are back to their earlier numbers.
 */
#include "model/KDFakeAudio.h"
#include "model/KDMusicPlayerBackgroundTask.h"
#include "platform/app/BackgroundTask.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using app::SilentOutputUnit;
using Step = SilentOutputUnit::Step;

namespace {

QMutex g_linesMutex;
QStringList g_lines;

void collectKeepAliveLines(QtMsgType, const QMessageLogContext&, const QString& text)
{
    // Other messages are dropped without being printed for as long as this handler is installed.
    if (!text.startsWith(QLatin1String("[KDFA]")))
        return;
    QMutexLocker lock(&g_linesMutex);
    g_lines.append(text);
}

// Runs what start and stop requests queued on the main queue.
void drainMainQueue()
{
    // Pool work comes first because it may queue further requests. The loop runs several rounds
    // since handling one event can post another.
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class FakeAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Debug output of the default category has to be on, or debug lines would never reach the
        // handler.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
        // The task's 5-second tail, shortened.
        KDMusicPlayerBackgroundTask::setStopDelayForTesting(50);
        SilentOutputUnit::clearFailures();
        // Lets requests left over from earlier tests finish, so that the count checked next is
        // final.
        drainMainQueue();
        ASSERT_EQ(audio().count(), 0);
        instancesBefore = SilentOutputUnit::instanceCount();
        tasksBefore = app::BackgroundTask::activeCount();
        g_lines.clear();
        previous = qInstallMessageHandler(collectKeepAliveLines);
    }

    void TearDown() override
    {
        // Injected failures go first, so that the last stops run undisturbed. Clearing the
        // wrappers only queues those stops; the drain carries them out while their lines are still
        // collected.
        SilentOutputUnit::clearFailures();
        wrappers.clear();
        drainMainQueue();
        qInstallMessageHandler(previous);
        EXPECT_TRUE(QTest::qWaitFor([] { return !audio().backgroundTask().isRunning(); }, 2000));
        // Put back only after the task has ended, since the wait above relies on the short delay.
        KDMusicPlayerBackgroundTask::setStopDelayForTesting(KDMusicPlayerBackgroundTask::kStopDelayMs);
        EXPECT_EQ(audio().count(), 0);
        EXPECT_EQ(audio().unit(), nullptr);
        EXPECT_EQ(SilentOutputUnit::instanceCount(), instancesBefore) << "every unit is disposed";
        EXPECT_EQ(app::BackgroundTask::activeCount(), tasksBefore);
    }

    static KDFakeAudio& audio() { return KDFakeAudio::shared(); }

    QStringList takeLines()
    {
        QMutexLocker lock(&g_linesMutex);
        QStringList lines = g_lines;
        g_lines.clear();
        return lines;
    }

    void addWrapper()
    {
        // The queued start has run by the time this returns, so tests can check its effects at
        // once.
        wrappers.push_back(std::make_unique<KDFakeAudioWrapper>());
        drainMainQueue();
    }

    void dropWrapper()
    {
        // Takes the oldest wrapper; which one goes makes no difference, since only their number
        // counts.
        wrappers.erase(wrappers.begin());
        drainMainQueue();
    }

    // Held by pointer, so that a growing vector moves pointers and not wrappers, whose
    // construction and destruction are what is being counted.
    std::vector<std::unique_ptr<KDFakeAudioWrapper>> wrappers;
    int instancesBefore = 0;
    int tasksBefore = 0;
    QtMessageHandler previous = nullptr;
};

} // namespace

TEST_F(FakeAudioTest, SilencePlaysWhileAnyWrapperLives)
{
    addWrapper();
    EXPECT_EQ(audio().count(), 1);
    ASSERT_NE(audio().unit(), nullptr);
    EXPECT_TRUE(audio().unit()->isRunning());
    EXPECT_TRUE(audio().unit()->isOutputEnabled());
    EXPECT_TRUE(SilentOutputUnit::isSessionActive());
    EXPECT_TRUE(SilentOutputUnit::sessionMixesWithOthers());
    EXPECT_TRUE(audio().backgroundTask().isRunning());
    // The number after "started:" is the status of the start step; a failure puts its code there,
    // as the table of failed steps shows.
    EXPECT_EQ(takeLines(), (QStringList{"[KDFA] Start: 1", "[KDFA] audio output unit started: 0"}));

    const app::BackgroundTask::Identifier task = audio().backgroundTask().identifier();
    addWrapper();
    EXPECT_EQ(audio().count(), 2);
    EXPECT_EQ(audio().backgroundTask().identifier(), task) << "the background task starts only at count 1";
    EXPECT_EQ(takeLines(), (QStringList{"[KDFA] Start: 2", "[KDFA] Stopped", "[KDFA] audio output unit started: 0"}))
        << "every start request restarts the unit";
    // The restart replaces the unit: two wrappers still share a single instance.
    EXPECT_EQ(SilentOutputUnit::instanceCount(), instancesBefore + 1);

    dropWrapper();
    EXPECT_EQ(audio().count(), 1);
    ASSERT_NE(audio().unit(), nullptr);
    EXPECT_TRUE(audio().unit()->isRunning());
    EXPECT_TRUE(audio().backgroundTask().isRunning());
    // While a wrapper remains, a stop only lowers the count and leaves the unit alone.
    EXPECT_EQ(takeLines(), QStringList{"[KDFA] Stop: 1"});

    dropWrapper();
    EXPECT_EQ(audio().count(), 0);
    EXPECT_EQ(audio().unit(), nullptr);
    EXPECT_FALSE(SilentOutputUnit::isSessionActive());
    // The unit goes at once while the task outlives it by the stop delay, 50 ms in these tests.
    EXPECT_TRUE(audio().backgroundTask().isStopPending()) << "the task ends after its tail";
    EXPECT_TRUE(QTest::qWaitFor([] { return !audio().backgroundTask().isRunning(); }, 2000));
    EXPECT_EQ(takeLines(), (QStringList{"[KDFA] Stop: 0", "[KDFA] Call stop", "[KDFA] Stopped"}));
}

TEST_F(FakeAudioTest, RequestsRunLaterOnTheMainQueueInOrder)
{
    {
        // No events run inside this block, so the start is still waiting when the destructor
        // queues its stop behind it.
        KDFakeAudioWrapper brief;
        EXPECT_EQ(audio().count(), 0) << "start returns at once and counts on the main queue";
    }
    drainMainQueue();
    EXPECT_EQ(audio().count(), 0);
    const QStringList lines = takeLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.front(), "[KDFA] Start: 1");
    EXPECT_TRUE(lines.contains("[KDFA] Stop: 0"));
    EXPECT_EQ(lines.back(), "[KDFA] Stopped");

    // Wrappers made and dropped on pool threads still balance on the main queue.
    QThreadPool pool;
    for (int i = 0; i < 8; ++i)
        pool.start([] { KDFakeAudioWrapper w; });
    // drainMainQueue waits for the global pool only, so this local one must finish first. Each
    // thread queues its start before its own stop, so eight of each cancel out however they
    // interleave.
    pool.waitForDone();
    drainMainQueue();
    EXPECT_EQ(audio().count(), 0);
    EXPECT_EQ(audio().unit(), nullptr);
}

TEST_F(FakeAudioTest, RenderCallbackWritesZerosIntoTheFirstBuffer)
{
    addWrapper();
    ASSERT_NE(audio().unit(), nullptr);
    // Filled with 0xff so that each zero found later must have been written by render(); 256
    // frames at 8 bytes make 2048 bytes.
    std::vector<unsigned char> first(256 * 8, 0xff);
    std::vector<unsigned char> second(16, 0xff);
    SilentOutputUnit::Buffer buffers[2] = {{2, quint32(first.size()), first.data()},
                                           {2, quint32(second.size()), second.data()}};
    SilentOutputUnit::BufferList list{2, buffers};
    EXPECT_EQ(const_cast<SilentOutputUnit*>(audio().unit())->render(256, &list), SilentOutputUnit::NoError);
    EXPECT_EQ(std::count(first.begin(), first.end(), 0), qsizetype(first.size()));
    EXPECT_EQ(second.front(), 0xff) << "only the first buffer is filled";
}

TEST_F(FakeAudioTest, AFailedStartStepIsLoggedAndTornDownByTheNextStop)
{
    // The value only has to reappear in the log line, which shows that the step's own status is
    // reported.
    const SilentOutputUnit::Status code = -10863;
    struct Case {
        Step step;
        const char* line;
        bool unitLeft;  // an instance stays behind after the failure
        bool running;   // and it runs all the same
    };
    // The first two steps fail before an instance exists. A failed EnableIO is only logged and the
    // start goes on, so the unit runs. From SetStreamFormat onwards the start is given up, leaving
    // a unit that does not run until the next stop removes it.
    const Case cases[] = {
        {Step::FindComponent, "[KDFA] we cannot find our audio component", false, false},
        {Step::NewInstance, "[KDFA] we cannot open our audio component (-10863)", false, false},
        {Step::EnableIO, "[KDFA] failed to set IO mode (-10863)", true, true},
        {Step::SetStreamFormat, "[KDFA] failed to set stream format (-10863)", true, false},
        {Step::SetRenderCallback, "[KDFA] render callback setup failed (-10863)", true, false},
        {Step::Initialize, "[KDFA] failed to init AudioUnit (-10863)", true, false},
        {Step::Start, "[KDFA] audio output unit started: -10863", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SilentOutputUnit::failStep(c.step, code);
        addWrapper();
        EXPECT_EQ(audio().count(), 1) << "the count rises whatever the unit does";
        EXPECT_TRUE(audio().backgroundTask().isRunning());
        const QStringList started = takeLines();
        EXPECT_EQ(started.value(0), "[KDFA] Start: 1");
        // Looks for the line among the others, since a start that goes on after its failure can
        // log more.
        EXPECT_TRUE(started.contains(QString::fromLatin1(c.line))) << started.join(" | ").toStdString();
        EXPECT_EQ(audio().unit() != nullptr, c.unitLeft);
        if (audio().unit()) {
            EXPECT_EQ(audio().unit()->isRunning(), c.running);
        }

        // Cleared before the wrapper is dropped, so that only the start has failed and the
        // teardown itself succeeds.
        SilentOutputUnit::clearFailures();
        dropWrapper();
        EXPECT_EQ(audio().unit(), nullptr);
        EXPECT_EQ(SilentOutputUnit::instanceCount(), instancesBefore);
        EXPECT_TRUE(audio().backgroundTask().isStopPending());
        const QStringList stopped = takeLines();
        // "Stopped" appears only when there was a unit to tear down, so its absence is expected
        // for the first two steps.
        EXPECT_EQ(stopped.contains("[KDFA] Stopped"), c.unitLeft) << stopped.join(" | ").toStdString();
    }
}

TEST_F(FakeAudioTest, TeardownFailuresAreLoggedAndTheUnitIsForgotten)
{
    addWrapper();
    takeLines();
    // Three different codes, so each line can be matched to the step that reported it.
    SilentOutputUnit::failStep(Step::Stop, -1);
    SilentOutputUnit::failStep(Step::Uninitialize, -2);
    SilentOutputUnit::failStep(Step::Dispose, -3);
    dropWrapper();
    // Every teardown step runs although the one before it failed, and the unit is given up at the
    // end. The instance count checked in TearDown must be right here as well.
    EXPECT_EQ(takeLines(), (QStringList{"[KDFA] Stop: 0", "[KDFA] Call stop", "[KDFA] failed to stop AudioUnit (-1)",
                                        "[KDFA] failed to uninitialize AudioUnit (-2)",
                                        "[KDFA] failed to dispose Audio Component instance (-3)", "[KDFA] Stopped"}));
    EXPECT_EQ(audio().unit(), nullptr);
    EXPECT_FALSE(SilentOutputUnit::isSessionActive());
}
