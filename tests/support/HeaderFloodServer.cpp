/*
 * Serves header floods from one accepting thread and one more thread for each connection. These
 * block only in wait(), which watches a stop pipe beside the socket, so a single byte written by
 * the destructor ends them all. The destructor then joins the accepting thread, joins the
 * answering ones and closes the descriptors last. The two counters are atomic because tests read
 * them while threads run.
 */
#include "support/HeaderFloodServer.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

struct HeaderFloodServer::Private {
    int answerLines = 0;
    int lineBytes = 0;
    int listener = -1;
    quint16 port = 0;
    int stopPipe[2] = {-1, -1};
    std::thread accepting;
    std::mutex mutex;
    // Finished threads stay here too, until the destructor joins them.
    std::vector<std::thread> answering;
    std::atomic<int> requests{0};
    std::atomic<int> abandoned{0};

    // Waits until `fd` is ready for `events` or the server stops; false for the latter.
    bool wait(int fd, short events) const
    {
        // The stop byte is never read from the pipe, so it stays readable for each thread that
        // polls later.
        pollfd fds[2] = {{fd, events, 0}, {stopPipe[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {
        }
        // Stopping wins even when `fd` is ready as well.
        return !(fds[1].revents & POLLIN);
    }

    bool sendAll(int fd, const QByteArray& bytes) const
    {
        for (qsizetype sent = 0; sent < bytes.size();) {
            if (!wait(fd, POLLOUT))
                return false;
            // MSG_NOSIGNAL turns a write to a closed connection into an error here; SIGPIPE would
            // end the test process.
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    QByteArray line(int n) const
    {
        // `lineBytes` includes the CRLF. With 20 and n = 7, "X-Line-7: v" has 11 bytes, 7 more 'v'
        // make 18, and the CRLF makes 20. A line already that long is left as it is.
        QByteArray text = "X-Line-" + QByteArray::number(n) + ": v";
        if (text.size() + 2 < lineBytes)
            text += QByteArray(lineBytes - text.size() - 2, 'v');
        return text + "\r\n";
    }

    void answer(int fd)
    {
        // The request's head, then the answer.
        QByteArray request;
        char buffer[4096];
        // The size limit keeps a request without an empty line from growing the buffer forever;
        // past it the answer starts anyway.
        while (!request.contains("\r\n\r\n") && request.size() < 65536) {
            if (!wait(fd, POLLIN))
                return;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, n);
        }
        ++requests;
        // The status line, the Content-Length line and the empty line are
        // three of the answer's lines.
        const int fieldLines = answerLines == kEndless ? -1 : answerLines - 3;
        QByteArray batch = "HTTP/1.1 200 OK\r\n";
        for (int n = 1; fieldLines < 0 || n <= fieldLines; ++n) {
            batch += line(n);
            // Lines go out in batches of about 64 KiB, which saves a send per line. An endless
            // answer leaves the loop only here, when sending fails.
            if (batch.size() >= 65536) {
                if (!sendAll(fd, batch)) {
                    ++abandoned;
                    return;
                }
                batch.clear();
            }
        }
        // sizeof counts the terminating NUL of kBody, so one is taken off: 5 for "hello".
        batch += "Content-Length: " + QByteArray::number(qsizetype(sizeof kBody - 1)) + "\r\n\r\n" + kBody;
        if (!sendAll(fd, batch))
            ++abandoned;
    }

    void accept()
    {
        for (;;) {
            if (!wait(listener, POLLIN))
                return;
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard<std::mutex> lock(mutex);
            answering.emplace_back([this, fd] {
                answer(fd);
                ::shutdown(fd, SHUT_WR);
                ::close(fd);
            });
        }
    }
};

HeaderFloodServer::HeaderFloodServer(int answerLines, int lineBytes) : d(std::make_unique<Private>())
{
    d->answerLines = answerLines;
    d->lineBytes = lineBytes;
}

HeaderFloodServer::~HeaderFloodServer()
{
    if (d->stopPipe[1] >= 0) {
        const char stop = 1;
        (void)!::write(d->stopPipe[1], &stop, 1);
    }
    if (d->accepting.joinable())
        d->accepting.join();
    // No lock is needed: the accepting thread, the only one that adds to the list, has ended.
    for (std::thread& each : d->answering)
        each.join();
    for (int fd : {d->listener, d->stopPipe[0], d->stopPipe[1]})
        if (fd >= 0)
            ::close(fd);
}

bool HeaderFloodServer::start()
{
    if (::pipe2(d->stopPipe, O_CLOEXEC) != 0)
        return false;
    d->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0, so the kernel picks a free port, which getsockname() reads back below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (d->listener < 0 || ::bind(d->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(d->listener, 16) != 0
        || ::getsockname(d->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    // Set before the thread starts, so the port does not change while threads run.
    d->port = ntohs(address.sin_port);
    d->accepting = std::thread([this] { d->accept(); });
    return true;
}

QUrl HeaderFloodServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(d->port).arg(path));
}

int HeaderFloodServer::requests() const
{
    return d->requests;
}

int HeaderFloodServer::abandoned() const
{
    return d->abandoned;
}
