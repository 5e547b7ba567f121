/*
 * Carries SIGTERM and SIGINT out of handler context through a pipe: the constructor makes the
 * pipe, the notifier and then the handlers, onSignal() writes one byte, and readPipe() turns each
 * byte into received(). The pipe and the saved handlers are process-wide because a handler gets no
 * object pointer. A non-null m_notifier marks the instance that owns them, so the destructor of
 * any other leaves them alone.
 */
#include "platform/app/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

int s_pipe[2] = {-1, -1};
struct sigaction s_previous[std::size(kSignals)];

void onSignal(int signalNumber)
{
    // write() may change errno while the interrupted code is about to read it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request to end.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (s_pipe[0] >= 0) {
        qWarning("[TerminationSignals] already installed");
        return;
    }
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("[TerminationSignals] no pipe: the program ends at once on SIGTERM and SIGINT");
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(kSignals[i], &action, &s_previous[i]);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // The old handlers return before the pipe closes, so that no signal writes to a closed or
    // reused descriptor.
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &s_previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

void TerminationSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    // The pipe is non-blocking: read() gives -1 once it is empty, which ends the loop.
    while ((count = ::read(s_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit received(int(bytes[i]));
    }
}

} // namespace app
