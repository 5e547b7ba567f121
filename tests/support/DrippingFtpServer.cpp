/*
 * Plays the server side of FTP with sockets and timers that all live in one worker thread. Each
 * control connection gets a Session; its commands open a data port and ask for a listing, and the
 * lines flow once both the request and the data connection are there. The closures on the sockets
 * share the Session, which points at the sockets without owning them. The test's thread reads only
 * the port and the counters, the latter under a mutex. start() must come before anything that
 * needs the port.
 */
#include "support/DrippingFtpServer.h"

#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {

// One control connection: its passive data port, the data connection taken
// on it, and whether a listing was asked for.
struct Session {
    // These pointers turn null when their object is deleted, so code that runs later can test them
    // instead of touching a closed connection.
    QPointer<QTcpSocket> control;
    QPointer<QTcpServer> listener;
    QPointer<QTcpSocket> data;
    bool listing = false;
    // Set once and not cleared, so one control connection starts at most one listing.
    bool dripping = false;
};

// Listing line `n`.
QByteArray listingLine(qint64 n)
{
    // Pads but does not cut: 7 gives clip000007.mkv, and 1234567 keeps its seven digits.
    return "-rw-r--r--    1 ftp      ftp       1048576 Jan 01  2024 clip"
           + QByteArray::number(n).rightJustified(6, '0') + ".mkv\r\n";
}

// Bytes a flooded data connection keeps queued at most.
constexpr qint64 kFloodQueue = 1024 * 1024;

} // namespace

struct DrippingFtpServer::Private {
    int intervalMs = 500;
    // Negative means without end; each check on the number of lines tests for that first.
    qint64 lines = -1;
    QThread thread;
    QObject* context = nullptr;
    QTcpServer* server = nullptr;
    quint16 port = 0;
    // Guards the three counters below, which the server's thread changes and the test's thread
    // reads.
    mutable QMutex mutex;
    int listings = 0;
    int controlOpen = 0;
    int dataOpen = 0;

    void count(int& counter, int by)
    {
        QMutexLocker lock(&mutex);
        counter += by;
    }

    // Lines of an `ls -l` listing, one every interval (or as fast as the
    // client takes them), until the client goes or the last line was sent.
    void drip(const std::shared_ptr<Session>& session)
    {
        // Called both when LIST arrives and when the data connection is taken, since a client may
        // do either first. The call that finds both in place starts the listing; the other returns
        // here.
        if (session->dripping || !session->listing || !session->data)
            return;
        session->dripping = true;
        count(listings, 1);
        QTcpSocket* socket = session->data;
        // Shared because the closures are copied into the connections and must all advance one
        // count.
        auto sent = std::make_shared<qint64>(0);
        // Ends the listing once its last line has gone.
        const auto endWhenSent = [this, session, socket, sent] {
            // Runs after every write that went out. Waiting for an empty queue keeps the last
            // lines from being announced as sent too early, and the state check keeps a second 226
            // from following once the socket is closing.
            if (lines < 0 || *sent < lines || socket->bytesToWrite() > 0
                || socket->state() != QAbstractSocket::ConnectedState)
                return;
            socket->disconnectFromHost();
            if (session->control)
                session->control->write("226 Listing sent\r\n");
        };
        if (intervalMs > 0) {
            // A child of the socket, so the dripping stops when the client closes the data
            // connection and the socket is deleted.
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket, sent, timer] {
                socket->write(listingLine(++*sent));
                if (lines >= 0 && *sent >= lines)
                    timer->stop();
            });
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, endWhenSent);
            timer->start(intervalMs);
            return;
        }
        const auto flood = [this, socket, sent, endWhenSent] {
            // The queue is measured between batches, so it can pass the mark by part of a batch.
            // With 3000 lines the batches hold 1024, 1024 and 952; an endless listing stops at the
            // mark and goes on when bytesWritten calls this again.
            while (socket->bytesToWrite() < kFloodQueue && (lines < 0 || *sent < lines)) {
                QByteArray batch;
                for (int i = 0; i < 1024 && (lines < 0 || *sent < lines); ++i)
                    batch += listingLine(++*sent);
                socket->write(batch);
            }
            endWhenSent();
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, flood);
        flood();
    }

    void openPassive(const std::shared_ptr<Session>& session, bool extended)
    {
        if (session->listener)
            session->listener->deleteLater();
        // Owned by the control connection, so the data port closes with it.
        auto* listener = new QTcpServer(session->control);
        if (!listener->listen(QHostAddress::LocalHost, 0)) {
            session->control->write("425 No data port\r\n");
            return;
        }
        session->listener = listener;
        QObject::connect(listener, &QTcpServer::newConnection, listener, [this, session, listener] {
            while (QTcpSocket* socket = listener->nextPendingConnection()) {
                count(dataOpen, 1);
                // Moved away from the listener, which would otherwise delete the data connection
                // when a new passive command replaces it.
                socket->setParent(context);
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    count(dataOpen, -1);
                    socket->deleteLater();
                });
                // Whatever the client sends on it is read and dropped, so its
                // closing is noticed.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
                if (!session->data) {
                    session->data = socket;
                    drip(session);
                }
            }
        });
        const quint16 dataPort = listener->serverPort();
        if (extended) {
            session->control->write(QByteArray("229 Entering Extended Passive Mode (|||") + QByteArray::number(dataPort)
                                    + "|)\r\n");
        } else {
            // The port goes out as two bytes, high one first: 50000 becomes 195,80, as 195 * 256 +
            // 80 = 50000.
            session->control->write(QByteArray("227 Entering Passive Mode (127,0,0,1,")
                                    + QByteArray::number(dataPort / 256) + ',' + QByteArray::number(dataPort % 256)
                                    + ")\r\n");
        }
    }

    void command(const std::shared_ptr<Session>& session, const QByteArray& line)
    {
        QTcpSocket* control = session->control;
        const QByteArray verb = line.split(' ').first().toUpper();
        if (verb == "USER") {
            control->write("331 Any password\r\n");
        } else if (verb == "PASS") {
            control->write("230 Logged in\r\n");
        } else if (verb == "PWD") {
            control->write("257 \"/\" is the current folder\r\n");
        } else if (verb == "CWD") {
            control->write("250 Folder changed\r\n");
        } else if (verb == "TYPE") {
            control->write("200 Type set\r\n");
        } else if (verb == "EPSV" || verb == "PASV") {
            openPassive(session, verb == "EPSV");
        } else if (verb == "LIST" || verb == "NLST") {
            if (!session->listener) {
                control->write("425 Use PASV first\r\n");
                return;
            }
            // Must be written before drip(), which may send the whole listing and its 226 at once.
            control->write("150 Here comes the listing, slowly\r\n");
            session->listing = true;
            drip(session);
        } else if (verb == "QUIT") {
            control->write("221 Bye\r\n");
            // Closes only after the queued reply has been written.
            control->disconnectFromHost();
        } else {
            control->write("502 Not implemented\r\n");
        }
    }

    void accept()
    {
        while (QTcpSocket* control = server->nextPendingConnection()) {
            count(controlOpen, 1);
            control->setParent(context);
            auto session = std::make_shared<Session>();
            session->control = control;
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(control, &QTcpSocket::disconnected, control, [this, control] {
                count(controlOpen, -1);
                control->deleteLater();
            });
            QObject::connect(control, &QTcpSocket::readyRead, control, [this, control, session, buffer] {
                *buffer += control->readAll();
                // One read may hold several commands or part of one. From "PWD\r\nTY" this runs
                // PWD and keeps "TY" until the rest arrives.
                for (qsizetype end = buffer->indexOf("\r\n"); end >= 0; end = buffer->indexOf("\r\n")) {
                    const QByteArray line = buffer->left(end);
                    buffer->remove(0, end + 2);
                    command(session, line);
                }
            });
            control->write("220 Dripping FTP server\r\n");
        }
    }
};

DrippingFtpServer::DrippingFtpServer(int intervalMs, qint64 lines)
    : d(std::make_unique<Private>())
{
    d->intervalMs = intervalMs;
    d->lines = lines;
}

DrippingFtpServer::~DrippingFtpServer()
{
    if (d->context) {
        // Sockets and timers must be deleted in the thread they live in, and that needs its event
        // loop still running. The call therefore blocks until the context and its children are
        // gone, and only then is the thread told to quit.
        QMetaObject::invokeMethod(d->context, [this] { delete d->context; }, Qt::BlockingQueuedConnection);
        d->thread.quit();
        d->thread.wait();
    }
}

bool DrippingFtpServer::start()
{
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.start();
    bool ok = false;
    // The server is created inside the call so that it belongs to the worker thread. Blocking
    // makes `ok` and the port ready on return; calling start() from that same thread would
    // deadlock.
    QMetaObject::invokeMethod(d->context, [this, &ok] {
        d->server = new QTcpServer(d->context);
        ok = d->server->listen(QHostAddress::LocalHost, 0);
        d->port = d->server->serverPort();
        QObject::connect(d->server, &QTcpServer::newConnection, d->context, [this] { d->accept(); });
    }, Qt::BlockingQueuedConnection);
    return ok;
}

QString DrippingFtpServer::hostField() const
{
    return QStringLiteral("127.0.0.1:%1").arg(d->port);
}

int DrippingFtpServer::listingsStarted() const
{
    QMutexLocker lock(&d->mutex);
    return d->listings;
}

int DrippingFtpServer::openControlConnections() const
{
    QMutexLocker lock(&d->mutex);
    return d->controlOpen;
}

int DrippingFtpServer::openDataConnections() const
{
    QMutexLocker lock(&d->mutex);
    return d->dataOpen;
}
