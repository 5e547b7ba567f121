// SIGTERM and SIGINT reach the program as a Qt signal from its event loop,
// the process itself living on; the handlers installed before come back when
// the object goes.
#include "platform/app/TerminationSignals.h"

#include <QSignalSpy>

#include <csignal>

#include <gtest/gtest.h>

namespace {

volatile sig_atomic_t g_earlierHandlerRan = 0;
void earlierHandler(int) { g_earlierHandlerRan = 1; }

} // namespace

TEST(TerminationSignals, TermAndIntArriveThroughTheEventLoopAndTheEarlierHandlersComeBack)
{
    struct sigaction earlier {};
    earlier.sa_handler = earlierHandler;
    sigemptyset(&earlier.sa_mask);
    struct sigaction savedTerm {};
    struct sigaction savedInt {};
    ASSERT_EQ(::sigaction(SIGTERM, &earlier, &savedTerm), 0);
    ASSERT_EQ(::sigaction(SIGINT, &earlier, &savedInt), 0);

    {
        app::TerminationSignals termination;
        ASSERT_TRUE(termination.isInstalled());
        QSignalSpy received(&termination, &app::TerminationSignals::received);
        for (const int signalNumber : {SIGTERM, SIGINT}) {
            received.clear();
            ASSERT_EQ(::raise(signalNumber), 0);
            // Nothing is delivered from inside the handler.
            EXPECT_EQ(received.count(), 0);
            ASSERT_TRUE(received.wait(5000)) << signalNumber;
            ASSERT_EQ(received.count(), 1);
            EXPECT_EQ(received.first().first().toInt(), signalNumber);
        }
        EXPECT_EQ(g_earlierHandlerRan, 0);
    }

    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(g_earlierHandlerRan, 1);
    ::sigaction(SIGTERM, &savedTerm, nullptr);
    ::sigaction(SIGINT, &savedInt, nullptr);
}
