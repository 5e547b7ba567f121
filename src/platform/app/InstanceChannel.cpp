#include "platform/app/InstanceChannel.h"

#include "platform/foundation/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <pthread.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace app {

namespace {

// A message is a 32-bit length and a QDataStream of the address list; the
// listener answers one byte once it has taken the list.
constexpr quint32 kMaxMessage = 1024 * 1024;
const char kConfirm = '1';
// How long a second start waits for the running instance to confirm.
constexpr int kConfirmationTimeMs = 30000;
// A socket path and its line's end fit in far less.
constexpr qsizetype kMaxAddressFile = 4096;

// The peer of a connected socket: the process that connected, or on the
// connecting side the one that listens.
bool peerIsSameUser(QLocalSocket* socket)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

// A folder of this user that no one else can enter or list; links are not followed.
bool isPrivateFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()
        && (st.st_mode & 077) == 0;
}

// A socket file of this user (not a link to one).
bool isOwnSocket(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid();
}

// Connects `socket` to `name` when a listener of this user answers there.
bool connectToOwnInstance(QLocalSocket& socket, const QString& name, int timeoutMs)
{
    if (!isOwnSocket(name))
        return false;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (!peerIsSameUser(&socket)) {
        qWarning("[InstanceChannel] the socket's listener belongs to another user; nothing is sent");
        socket.abort();
        return false;
    }
    return true;
}

// The lock descriptor of the claim this process holds, -1 when it holds none.
// A child made by fork() runs this program's code until it starts another
// program (which closes the descriptor), and a library's helper may never get
// there: it hangs, outlives this process and would go on holding the home.
// So every such child lets go of its copy first thing; the lock stays with
// this process, which still has its own.
std::atomic<int> g_heldLock {-1};

void letGoOfTheLockInChild()
{
    const int fd = g_heldLock.load();
    if (fd >= 0)
        ::close(fd);
}

void closeTheLockInEveryChild(int fd)
{
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, &letGoOfTheLockInChild); });
    g_heldLock.store(fd);
}

// Whether the open file `fd` of process `pid` holds an flock lock: the
// system lists the locks of each open file in its fdinfo.
bool holdsLock(const QString& pid, const QString& fd)
{
    QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid, fd));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : info.readAll().split('\n'))
        if (line.startsWith("lock:") && line.contains("FLOCK") && !line.contains("->"))
            return true;
    return false;
}

} // namespace

InstanceClaim::InstanceClaim(const QString& homePath, Lock lock)
{
    const QString home = QDir::cleanPath(QDir(homePath).absolutePath());
    const QString folder = home + QStringLiteral("/Library/Run");
    m_path = folder + QStringLiteral("/instance.lock");
    m_addressPath = folder + QStringLiteral("/instance.address");
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW; // not inherited by the programs this one starts
    if (lock == Lock::MakeMissing) {
        foundation::PrivateFiles::makeFolder(folder);
        flags |= O_CREAT;
    }
    m_fd = ::open(QFile::encodeName(m_path).constData(), flags, 0600);
    if (m_fd < 0) {
        if (lock == Lock::MakeMissing)
            qWarning("[InstanceChannel] cannot open the instance lock %s: %s", qPrintable(m_path), std::strerror(errno));
        return;
    }
    tryTake();
}

InstanceClaim::~InstanceClaim()
{
    if (m_held) {
        ::unlink(QFile::encodeName(m_addressPath).constData());
        int held = m_fd;
        g_heldLock.compare_exchange_strong(held, -1);
    }
    if (m_fd >= 0)
        ::close(m_fd); // lets go of the claim
}

bool InstanceClaim::tryTake()
{
    if (m_held || m_fd < 0)
        return m_held;
    int result = 0;
    do
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_held = true;
        closeTheLockInEveryChild(m_fd);
        // Left by a holder that was killed: it names nobody now.
        ::unlink(QFile::encodeName(m_addressPath).constData());
    } else if (errno != EWOULDBLOCK) {
        // A file system without locks: the claim cannot tell anything.
        qWarning("[InstanceChannel] cannot lock %s: %s", qPrintable(m_path), std::strerror(errno));
        ::close(m_fd);
        m_fd = -1;
    }
    return m_held;
}

bool InstanceClaim::publish(const QString& name)
{
    if (!m_held)
        return false;
    const QString folder = QFileInfo(m_addressPath).absolutePath();
    if (!isPrivateFolder(folder)) {
        qWarning("[InstanceChannel] the address is not published: %s is open to other users or not ours",
                 qPrintable(folder));
        return false;
    }
    // A new file of a free name (never one that is there, link or not), put
    // in place by a rename, which replaces a link instead of following it.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.instance.address-XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        qWarning("[InstanceChannel] cannot publish the address: %s", std::strerror(errno));
        return false;
    }
    const QByteArray text = QFile::encodeName(name) + '\n';
    int failure = 0;
    if (::fchmod(fd, 0600) != 0)
        failure = errno;
    if (failure == 0) {
        const ssize_t written = ::write(fd, text.constData(), size_t(text.size()));
        if (written != ssize_t(text.size()))
            failure = written < 0 ? errno : ENOSPC;
    }
    if (::close(fd) != 0 && failure == 0 && errno != EINTR)
        failure = errno;
    if (failure == 0 && ::rename(temporary.constData(), QFile::encodeName(m_addressPath).constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.constData());
        qWarning("[InstanceChannel] cannot publish the address: %s", std::strerror(failure));
        return false;
    }
    return true;
}

QString InstanceClaim::publishedName() const
{
    // Not blocking on a pipe someone put there; links are not followed.
    const int fd = ::open(QFile::encodeName(m_addressPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text(kMaxAddressFile + 1, Qt::Uninitialized);
    ssize_t length = -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0)
        length = ::read(fd, text.data(), size_t(text.size()));
    ::close(fd);
    // One absolute path and its line's end, written whole.
    if (length <= 1 || length > kMaxAddressFile || text.at(length - 1) != '\n')
        return {};
    const QString name = QFile::decodeName(text.left(length - 1));
    return QDir::isAbsolutePath(name) ? name : QString();
}

InstanceClaim::Holder InstanceClaim::holder() const
{
    struct stat lock {};
    if (m_fd < 0 || ::fstat(m_fd, &lock) != 0)
        return {};
    // The lock table names the process that took the lock, which may have
    // ended while a process it made goes on holding it: the holder is
    // whoever has the file open with the lock on it now, the one that took it
    // when that one still does.
    qint64 taker = 0;
    QFile table(QStringLiteral("/proc/locks"));
    if (table.open(QIODevice::ReadOnly)) {
        // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF"; a start waiting
        // for a lock has "->" before the kind, and is not its holder.
        const QByteArray file = QString::asprintf("%02x:%02x:%llu", major(lock.st_dev), minor(lock.st_dev),
                                                  static_cast<unsigned long long>(lock.st_ino))
                                    .toLatin1();
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 6 && fields.at(1) == "FLOCK" && fields.at(5) == file)
                taker = fields.at(4).toLongLong();
        }
    }
    const QString self = QString::number(::getpid());
    QList<qint64> holders;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : processes) {
        if (pid == self)
            continue;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        // Only this user's processes can be read, and only they matter.
        for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
            struct stat st {};
            if (::stat(QFile::encodeName(fds + u'/' + fd).constData(), &st) == 0 && st.st_dev == lock.st_dev
                && st.st_ino == lock.st_ino && holdsLock(pid, fd)) {
                holders.append(pid.toLongLong());
                break;
            }
        }
    }
    if (holders.isEmpty() || holders.contains(taker))
        return {taker, false};
    return {holders.first(), true};
}

QString InstanceClaim::processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return pid > 0 && comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
}

InstanceChannel::Start InstanceChannel::claimOrHandOver(InstanceClaim& claim, const QString& name,
                                                        const QStringList& addresses, int waitMs)
{
    constexpr int kRetryMs = 25;
    if (claim.tryTake())
        return Start::Instance;
    QElapsedTimer waited;
    waited.start();
    while (claim.isUsable()) {
        // Where the holder listens follows from the home, not from what this
        // start sees (another runtime folder, the home reached through a link).
        const QString published = claim.publishedName();
        if (sendToRunningInstance(published.isEmpty() ? name : published, addresses))
            return Start::HandedOver;
        // The holder ended meanwhile: this start is the instance now.
        if (claim.tryTake())
            return Start::Instance;
        if (waited.elapsed() >= waitMs)
            return Start::Unanswered;
        QThread::msleep(kRetryMs);
    }
    return sendToRunningInstance(name, addresses) ? Start::HandedOver : Start::Instance;
}

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::serverName(const QString& homePath)
{
    const QString home = QDir::cleanPath(QDir(homePath).absolutePath());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime)) {
        const QByteArray digest =
            QCryptographicHash::hash(home.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        return QDir::cleanPath(runtime) + QStringLiteral("/vantroc-") + QString::fromLatin1(digest);
    }
    return home + QStringLiteral("/Library/Run/instance");
}

bool InstanceChannel::sendToRunningInstance(const QString& name, const QStringList& arguments, int timeoutMs)
{
    QLocalSocket socket;
    if (!connectToOwnInstance(socket, name, timeoutMs))
        return false;
    QByteArray payload;
    {
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream << arguments;
    }
    QByteArray message;
    QDataStream header(&message, QIODevice::WriteOnly);
    header << quint32(payload.size());
    message += payload;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // A listener of our own took the connection, so an instance runs; it
    // reads the message on its main thread, which may be busy for a while
    // (starting up, a full machine). Ending sooner would start a second
    // instance beside it.
    QElapsedTimer waited;
    waited.start();
    while (socket.bytesAvailable() < 1) {
        const qint64 left = std::max<qint64>(timeoutMs, kConfirmationTimeMs) - waited.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(int(left)))
            return false;
    }
    return socket.read(1) == QByteArray(1, kConfirm);
}

QStringList InstanceChannel::addressesFromArguments(const QStringList& arguments, const QString& workingDirectory)
{
    QStringList addresses;
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        const QUrl asAddress(argument, QUrl::StrictMode);
        // One letter before ":" is a path on no platform of ours, but a scheme needs two.
        if (asAddress.isValid() && asAddress.scheme().size() > 1 && !argument.startsWith('/')) {
            addresses.append(asAddress.toString(QUrl::FullyEncoded));
            continue;
        }
        const QString path = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(argument));
        addresses.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    }
    return addresses;
}

bool InstanceChannel::listen(const QString& name)
{
    if (m_server)
        return m_server->isListening();
    const QString folder = QFileInfo(name).absolutePath();
    if (!QFileInfo::exists(folder))
        foundation::PrivateFiles::makeFolder(folder);
    if (!isPrivateFolder(folder)) {
        qWarning("[InstanceChannel] not listening: the socket's folder is open to other users or not ours");
        return false;
    }
    // An instance of this user answering keeps the name; a socket file left
    // behind by a crash, or one another user made, is replaced.
    {
        QLocalSocket probe;
        if (connectToOwnInstance(probe, name, 300))
            return false;
    }
    QLocalServer::removeServer(name);
    // The socket is bound in place: its folder is private (checked above) and
    // every peer's user is checked, so no one else can reach it. Qt's access
    // option would add nothing but a temporary folder made and removed around
    // the bind, which takes milliseconds on some file systems at each start.
    m_server = new QLocalServer(this);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::onNewConnection);
    if (!m_server->listen(name)) {
        qWarning("[InstanceChannel] cannot listen: %s", qPrintable(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

bool InstanceChannel::isListening() const
{
    return m_server && m_server->isListening();
}

void InstanceChannel::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            qWarning("[InstanceChannel] refused a peer of another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes its message is dropped.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->property("vtDone").toBool())
                return;
            if (socket->bytesAvailable() < qint64(sizeof(quint32)))
                return;
            quint32 length = 0;
            {
                QDataStream header(socket->peek(sizeof(quint32)));
                header >> length;
            }
            if (length > kMaxMessage) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(sizeof(quint32) + length))
                return;
            socket->read(sizeof(quint32));
            QStringList addresses;
            QDataStream stream(socket->read(length));
            stream >> addresses;
            if (stream.status() != QDataStream::Ok) {
                socket->abort();
                return;
            }
            socket->setProperty("vtDone", true);
            socket->write(QByteArray(1, kConfirm));
            socket->flush();
            emit addressesReceived(addresses);
        });
    }
}

} // namespace app
