/*
 * Compares the calling thread with the main one and, when VANTROC_THREAD_CHECKS is defined, prints
 * the offending use to stderr and aborts.
 */
#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace foundation {

namespace {

// Static initialisation runs on the thread that starts the program.
const std::thread::id gStartingThread = std::this_thread::get_id();

// Without VANTROC_THREAD_CHECKS nothing calls this, and the attribute keeps the compiler from
// warning.
[[maybe_unused]] bool onMainThread()
{
    if (const QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == gStartingThread;
}

} // namespace

bool mainThreadChecksEnabled()
{
#ifdef VANTROC_THREAD_CHECKS
    return true;
#else
    return false;
#endif
}

void checkMainThread(const char* what, const char* file, int line)
{
#ifdef VANTROC_THREAD_CHECKS
    if (onMainThread())
        return;
    std::fprintf(stderr, "%s:%d: %s used off the main thread\n", file, line, what);
    // abort() need not flush streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
#else
    (void)what;
    (void)file;
    (void)line;
#endif
}

} // namespace foundation
