// The worker process that owns libsmbclient for one Context, and the
// Context's side of it: requests and answers over a socket pair, read bytes
// through a shared memory buffer.
#include "platform/smb/SmbClient.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace smb {

namespace {

constexpr size_t kSharedSize = 16 * 1024 * 1024; // the largest read
constexpr int kSocketFd = 3;
constexpr int kSharedFd = 4;
const char kWorkerFile[] = "vantroc-smb-worker";

enum Operation : quint8 { Open = 1, Read, Lseek, Close, Unlink, Rmdir, RemoveTree };

// ---- messages: a native 32-bit length, then the bytes ------------------------------------

// Moves `size` bytes by `step` (given how many are done; it may move fewer
// at a time): false at the end of the stream or on an error.
template <typename Step>
bool whole(size_t size, Step step)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool writeMessage(int fd, const QByteArray& message)
{
    QByteArray bytes(sizeof(quint32), Qt::Uninitialized);
    const quint32 length = quint32(message.size());
    std::memcpy(bytes.data(), &length, sizeof length);
    bytes += message;
    return whole(size_t(bytes.size()),
                 [&](size_t done) { return ::send(fd, bytes.constData() + done, size_t(bytes.size()) - done, MSG_NOSIGNAL); });
}

// False on end of stream, an error, or when `deadline` (if any) passes
// first (then `timedOut` is set).
bool readAll(int fd, char* data, size_t size, const std::chrono::steady_clock::time_point* deadline, bool* timedOut)
{
    return whole(size, [&](size_t done) -> ssize_t {
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            pollfd entry {fd, POLLIN, 0};
            const int ready = left.count() > 0 ? ::poll(&entry, 1, int(left.count())) : 0;
            if (ready == 0)
                *timedOut = true;
            if (ready <= 0)
                return ready; // -1 with EINTR tries again
        }
        return ::read(fd, data + done, size - done);
    });
}

bool readMessage(int fd, QByteArray* message, const std::chrono::steady_clock::time_point* deadline = nullptr,
                 bool* timedOut = nullptr)
{
    quint32 length = 0;
    if (!readAll(fd, reinterpret_cast<char*>(&length), sizeof length, deadline, timedOut) || length > 64 * 1024 * 1024)
        return false;
    message->resize(qsizetype(length));
    return readAll(fd, message->data(), length, deadline, timedOut);
}

QDataStream& operator<<(QDataStream& out, const Target& target)
{
    return out << target.host << target.server << target.port << target.share << target.path;
}

QDataStream& operator>>(QDataStream& in, Target& target)
{
    return in >> target.host >> target.server >> target.port >> target.share >> target.path;
}

QDataStream& operator<<(QDataStream& out, const Credentials& credentials)
{
    return out << credentials.user << credentials.passwordHash << credentials.workgroup;
}

QDataStream& operator>>(QDataStream& in, Credentials& credentials)
{
    return in >> credentials.user >> credentials.passwordHash >> credentials.workgroup;
}

QByteArray answer(qint64 result, int error)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << result << qint32(error);
    return bytes;
}

// The worker beside the program, else the one in the build folder (tests and
// benchmarks run from folders of their own).
QString workerPath()
{
    QStringList candidates;
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!program.isEmpty())
        candidates.append(QFileInfo(program).path() + QLatin1Char('/') + QLatin1String(kWorkerFile));
#ifdef VANTROC_MODULE_DIR
    candidates.append(QStringLiteral(VANTROC_MODULE_DIR "/") + QLatin1String(kWorkerFile));
#endif
    for (const QString& candidate : std::as_const(candidates))
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    return QString();
}

// A descriptor above the two the worker receives, so that moving one into
// place never overwrites the other.
int aboveWorkerDescriptors(int fd)
{
    if (fd < 0 || fd > kSharedFd)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kSharedFd + 1);
    ::close(fd);
    return moved;
}

} // namespace

// ---- the Context's side -------------------------------------------------------------------

Context::Context(Generation generation, int timeoutMs)
    : m_generation(generation)
    , m_timeoutMs(timeoutMs)
{
    static std::atomic<quint64> lastSerial {0};
    m_serial = ++lastSerial;
}

bool Context::isAlive() const
{
    if (m_socket < 0)
        return false;
    // The worker says nothing unasked: a socket with something to read has
    // come to its end.
    pollfd entry {m_socket, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

namespace {

// SMB2/3 contexts come and go with every file: one worker is kept started
// ahead, so that an open does not wait for a process to load libsmbclient.
// The next one starts when a context ends, not while files are being read.
// (SMB1 contexts live long in their slots.)
std::mutex g_spareMutex;
std::unique_ptr<Context>& spare()
{
    static std::unique_ptr<Context> context;
    return context;
}

} // namespace

std::unique_ptr<Context> Context::create(Generation generation, int timeoutMs)
{
    if (generation == Generation::SMB2) {
        std::unique_ptr<Context> ready;
        {
            std::lock_guard<std::mutex> lock(g_spareMutex);
            ready = std::move(spare());
        }
        if (ready && ready->isAlive()) {
            ready->m_timeoutMs = timeoutMs; // sent with every request
            return ready;
        }
    } // a spare whose worker died ends here, outside the lock
    std::unique_ptr<Context> context(new Context(generation, timeoutMs));
    if (!context->start())
        return nullptr;
    return context;
}

bool Context::start()
{
    const QString path = workerPath();
    if (path.isEmpty()) {
        errno = ENOSYS;
        return false;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const int ours = pair[0];
    const int theirs = aboveWorkerDescriptors(pair[1]);
    const int shared = aboveWorkerDescriptors(::memfd_create("vantroc-smb-read", MFD_CLOEXEC));
    void* mapping = MAP_FAILED;
    if (theirs >= 0 && shared >= 0 && ::ftruncate(shared, off_t(kSharedSize)) == 0)
        mapping = ::mmap(nullptr, kSharedSize, PROT_READ, MAP_SHARED, shared, 0);
    pid_t pid = -1;
    int spawned = EMFILE;
    if (mapping != MAP_FAILED) {
        const QByteArray file = QFile::encodeName(path);
        const QByteArray generation = m_generation == Generation::SMB1 ? "smb1" : "smb2";
        const QByteArray timeout = QByteArray::number(m_timeoutMs);
        char* argv[] = {const_cast<char*>(file.constData()), const_cast<char*>(generation.constData()),
                        const_cast<char*>(timeout.constData()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, theirs, kSocketFd);
        posix_spawn_file_actions_adddup2(&actions, shared, kSharedFd);
        spawned = ::posix_spawn(&pid, file.constData(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    if (theirs >= 0)
        ::close(theirs);
    if (shared >= 0)
        ::close(shared);
    if (spawned != 0) {
        if (mapping != MAP_FAILED)
            ::munmap(mapping, kSharedSize);
        ::close(ours);
        errno = spawned;
        return false;
    }
    m_pid = pid;
    m_socket = ours;
    m_shared = mapping;
    return true;
}

Context::~Context()
{
    // Contexts end on failure paths too: the failed call's errno stays.
    const int error = errno;
    const bool usable = m_socket >= 0;
    end();
    if (m_generation == Generation::SMB2 && usable) {
        std::lock_guard<std::mutex> lock(g_spareMutex);
        if (!spare()) {
            std::unique_ptr<Context> next(new Context(m_generation, m_timeoutMs));
            if (next->start())
                spare() = std::move(next);
        }
    }
    errno = error;
}

void Context::end()
{
    if (m_socket >= 0)
        ::close(m_socket); // the worker sees the end and shuts its connections down
    m_socket = -1;
    if (m_shared)
        ::munmap(m_shared, kSharedSize);
    m_shared = nullptr;
    if (m_pid <= 0)
        return;
    // Reaped aside, so that closing a file does not wait for the worker to say
    // goodbye to its server; one still held by a silent server after 2 s goes.
    std::thread([pid = m_pid] {
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            ::usleep(10000);
        }
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    m_pid = -1;
}

qint64 Context::call(const QByteArray& request, int limitMs)
{
    if (m_socket < 0) {
        errno = EIO;
        return -1;
    }
    QByteArray reply;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    if (!writeMessage(m_socket, request) || !readMessage(m_socket, &reply, limitMs >= 0 ? &deadline : nullptr, &timedOut)) {
        // A worker that died or stopped answering takes its connections
        // with it; later calls on this context fail at once.
        if (timedOut)
            ::kill(m_pid, SIGKILL);
        end();
        errno = timedOut ? ETIMEDOUT : EIO;
        return -1;
    }
    QDataStream in(reply);
    qint64 result = -1;
    qint32 error = EIO;
    in >> result >> error;
    errno = error;
    return result;
}

// The worker's own limit ends every request first; this one only catches a
// worker that no longer answers at all.
static int guardMs(int timeoutMs) { return timeoutMs * 2 + 5000; }

QByteArray Context::connectingRequest(quint8 operation, const Target& target) const
{
    QByteArray request;
    QDataStream out(&request, QIODevice::WriteOnly);
    out << operation << qint32(m_timeoutMs) << m_credentials << target;
    return request;
}

FileId Context::open(const Target& target, int flags, mode_t mode)
{
    QByteArray request = connectingRequest(Open, target);
    QDataStream out(&request, QIODevice::Append);
    out << qint32(flags) << quint32(mode);
    const qint64 id = call(request, guardMs(m_timeoutMs));
    return id > 0 ? id : 0;
}

ssize_t Context::read(FileId file, void* buffer, size_t size)
{
    QByteArray request;
    QDataStream out(&request, QIODevice::WriteOnly);
    const size_t asked = std::min(size, kSharedSize);
    out << quint8(Read) << qint32(m_timeoutMs) << file << quint64(asked);
    const qint64 n = call(request, guardMs(m_timeoutMs));
    if (n > qint64(asked)) {
        // More than was asked for fits nowhere: the worker is not to be trusted.
        end();
        errno = EIO;
        return -1;
    }
    if (n > 0) {
        const int error = errno;
        std::memcpy(buffer, m_shared, size_t(n));
        errno = error;
    }
    return ssize_t(n);
}

off_t Context::lseek(FileId file, off_t offset, int whence)
{
    QByteArray request;
    QDataStream out(&request, QIODevice::WriteOnly);
    out << quint8(Lseek) << qint32(m_timeoutMs) << file << qint64(offset) << qint32(whence);
    return off_t(call(request, guardMs(m_timeoutMs)));
}

int Context::close(FileId file)
{
    QByteArray request;
    QDataStream out(&request, QIODevice::WriteOnly);
    out << quint8(Close) << qint32(m_timeoutMs) << file;
    return int(call(request, guardMs(m_timeoutMs)));
}

int Context::unlink(const Target& target) { return int(call(connectingRequest(Unlink, target), guardMs(m_timeoutMs))); }

int Context::rmdir(const Target& target) { return int(call(connectingRequest(Rmdir, target), guardMs(m_timeoutMs))); }

bool Context::removeTree(const Target& target, bool foldersFirst)
{
    QByteArray request = connectingRequest(RemoveTree, target);
    QDataStream out(&request, QIODevice::Append);
    out << foldersFirst;
    // Many requests, each under the worker's limit: no overall one.
    return call(request, -1) == 1;
}

// ---- the worker's side --------------------------------------------------------------------

int runWorker(int argc, char** argv)
{
    // The socket's other end lives only in the program: when the program
    // ends, however it ends, the next read here sees the end and the worker
    // goes. (No parent-death signal: it follows the thread that started the
    // worker, not the program.)
    if (argc < 3 || ::fcntl(kSocketFd, F_GETFD) < 0)
        return 2;
    ::signal(SIGPIPE, SIG_IGN);
    const Generation generation = std::strcmp(argv[1], "smb1") == 0 ? Generation::SMB1 : Generation::SMB2;
    void* shared = ::mmap(nullptr, kSharedSize, PROT_READ | PROT_WRITE, MAP_SHARED, kSharedFd, 0);
    if (shared == MAP_FAILED)
        return 2;
    std::unique_ptr<LibraryContext> context = LibraryContext::create(generation, std::atoi(argv[2]));
    const int createError = context ? 0 : (errno ? errno : ENOSYS);
    QHash<FileId, _SMBCFILE*> files;
    FileId lastId = 0;

    QByteArray request;
    while (readMessage(kSocketFd, &request)) {
        QDataStream in(request);
        quint8 operation = 0;
        qint32 timeoutMs = 0;
        in >> operation >> timeoutMs;
        qint64 result = -1;
        errno = 0;
        if (!context) {
            errno = createError;
        } else {
            if (timeoutMs != context->timeout())
                context->setTimeout(timeoutMs);
            Credentials credentials;
            Target target;
            FileId id = 0;
            switch (operation) {
            case Open: {
                qint32 flags = 0;
                quint32 mode = 0;
                in >> credentials >> target >> flags >> mode;
                context->setCredentials(credentials);
                if (_SMBCFILE* file = context->open(target, flags, mode_t(mode))) {
                    files.insert(++lastId, file);
                    result = lastId;
                }
                break;
            }
            case Read: {
                quint64 size = 0;
                in >> id >> size;
                if (_SMBCFILE* file = files.value(id))
                    result = context->read(file, shared, size_t(std::min<quint64>(size, kSharedSize)));
                else
                    errno = EBADF;
                break;
            }
            case Lseek: {
                qint64 offset = 0;
                qint32 whence = 0;
                in >> id >> offset >> whence;
                if (_SMBCFILE* file = files.value(id))
                    result = context->lseek(file, off_t(offset), whence);
                else
                    errno = EBADF;
                break;
            }
            case Close:
                in >> id;
                if (_SMBCFILE* file = files.take(id))
                    result = context->close(file);
                else
                    errno = EBADF;
                break;
            case Unlink:
            case Rmdir:
                in >> credentials >> target;
                context->setCredentials(credentials);
                result = operation == Unlink ? context->unlink(target) : context->rmdir(target);
                break;
            case RemoveTree: {
                bool foldersFirst = false;
                in >> credentials >> target >> foldersFirst;
                context->setCredentials(credentials);
                result = context->removeTree(target, foldersFirst) ? 1 : 0;
                break;
            }
            default:
                errno = EINVAL;
                break;
            }
        }
        if (!writeMessage(kSocketFd, answer(result, errno)))
            break;
    }
    return 0; // the context goes, and its connections with it
}

} // namespace smb
