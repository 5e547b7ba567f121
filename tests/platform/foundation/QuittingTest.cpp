// The application's quit as waits see it: it begins as the application is
// about to quit, before any other work connected to that moment runs (the
// program's own work at its end may take a while), and never twice; a watch
// is told once, on the thread that begins the quit, or at once when it is
// made afterwards, and never once it has gone; the descriptor turns readable.
#include "platform/foundation/Quitting.h"

#include <QCoreApplication>
#include <QThread>

#include <poll.h>

#include <gtest/gtest.h>

namespace {

bool readable(int fd)
{
    pollfd entry {fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

} // namespace

TEST(Quitting, BeginsFirstAsTheApplicationIsAboutToQuitAndTellsEachWatchOnce)
{
    using namespace foundation;
    ASSERT_FALSE(Quitting::isQuitting());
    ASSERT_GE(Quitting::descriptor(), 0);
    EXPECT_FALSE(readable(Quitting::descriptor()));

    int told = 0;
    QThread* toldOn = nullptr;
    auto watch = std::make_unique<Quitting::Watch>([&] {
        ++told;
        toldOn = QThread::currentThread();
    });
    int toldGone = 0;
    std::make_unique<Quitting::Watch>([&] { ++toldGone; }).reset();
    bool quittingSeenBySlot = false;
    const QMetaObject::Connection slot = QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp,
                                                          [&] { quittingSeenBySlot = Quitting::isQuitting(); });

    // What QCoreApplication::exec() sends as its loop ends; a second time
    // changes nothing.
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QObject::disconnect(slot);

    EXPECT_TRUE(Quitting::isQuitting());
    EXPECT_TRUE(quittingSeenBySlot) << "work at the application's end ran before the quit began";
    EXPECT_EQ(told, 1);
    EXPECT_EQ(toldOn, QThread::currentThread());
    EXPECT_EQ(toldGone, 0);
    EXPECT_TRUE(readable(Quitting::descriptor()));

    int toldLate = 0;
    const Quitting::Watch late([&] { ++toldLate; });
    EXPECT_EQ(toldLate, 1) << "a watch made after the quit began is told at once";
    watch.reset();
    EXPECT_EQ(told, 1);
}
