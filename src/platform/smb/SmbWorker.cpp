// The worker process that owns libsmbclient for one Context, and the
// Context's side of it: requests and answers over a socket pair, read bytes
// through a shared memory buffer.
#include "platform/smb/SmbClient.h"

#include "platform/foundation/BuildFolders.h"
#include "platform/foundation/ProgramFolder.h"
#include "platform/foundation/Quitting.h"
#include "platform/smb/SmbCancel.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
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
#include <optional>
#include <thread>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace smb {

namespace {

// Read bytes go to one of two slots of the shared buffer, each as large as
// the largest read: the program copies an answer out of one while the worker
// reads ahead into the other.
constexpr size_t kSlotSize = 16 * 1024 * 1024;
constexpr size_t kSharedSize = 2 * kSlotSize;
// What a fresh worker makes resident before its first request: the start
// of each slot, and as much heap as the library's buffers for one reply of
// the usual 1 MiB read take.
constexpr size_t kWarmSlotBytes = 1024 * 1024;
constexpr size_t kWarmHeapBytes = 2 * 1024 * 1024;
constexpr int kSocketFd = 3;
constexpr int kSharedFd = 4;
const char kWorkerFile[] = "vantroc-smb-worker";

enum Operation : quint8 { Open = 1, Read, Lseek, Close, Unlink, Rmdir, RemoveTree, List, Reset };

// How many contexts one SMB2/3 worker serves, one after another, before it
// ends and a fresh process takes its place.
constexpr int kContextsPerWorker = 64;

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

// Whether the wait for a call's answer is given up: `cancel` (if any) was
// cancelled, or the application's quit has begun.
bool givenUp(const Cancel* cancel)
{
    return (cancel && cancel->isCancelled()) || foundation::Quitting::isQuitting();
}

// False on end of stream, an error, or when `deadline` (if any) passes
// first (then `timedOut` is set), or, when `cancelled` is given, once the
// wait is given up (givenUp(cancel)) before the first byte has come (then
// `cancelled` is set): bytes that have begun to come are read whole, so the
// stream stays in step.
bool readAll(int fd, char* data, size_t size, const std::chrono::steady_clock::time_point* deadline, bool* timedOut,
             const Cancel* cancel = nullptr, bool* cancelled = nullptr)
{
    return whole(size, [&](size_t done) -> ssize_t {
        const bool cancellable = cancelled && done == 0;
        while (deadline || cancellable) {
            if (cancellable && givenUp(cancel)) {
                *cancelled = true;
                return 0;
            }
            int waitMs = -1;
            if (deadline) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    *timedOut = true;
                    return 0;
                }
                waitMs = int(left.count());
            }
            const int cancelFd = cancellable && cancel ? cancel->descriptor() : -1;
            const int quitFd = cancellable ? foundation::Quitting::descriptor() : -1;
            if (cancellable && ((cancel && cancelFd < 0) || quitFd < 0))
                waitMs = waitMs < 0 ? 100 : std::min(waitMs, 100); // no descriptor: look again in a while
            pollfd entries[3] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}, {quitFd, POLLIN, 0}};
            const int ready = ::poll(entries, 3, waitMs);
            if (ready < 0 && errno != EINTR)
                return -1;
            if (ready > 0 && entries[0].revents)
                break; // bytes, or the end of the stream
        }
        return ::read(fd, data + done, size - done);
    });
}

bool readMessage(int fd, QByteArray* message, const std::chrono::steady_clock::time_point* deadline = nullptr,
                 bool* timedOut = nullptr, const Cancel* cancel = nullptr, bool* cancelled = nullptr)
{
    quint32 length = 0;
    if (!readAll(fd, reinterpret_cast<char*>(&length), sizeof length, deadline, timedOut, cancel, cancelled)
        || length > 64 * 1024 * 1024)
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

// The result, its errno, and for a read where its bytes start in the shared
// buffer.
QByteArray answer(qint64 result, int error, quint32 position = 0)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << result << qint32(error) << position;
    return bytes;
}

} // namespace

// In the entry's own namespace, where QList's stream operators look.
QDataStream& operator<<(QDataStream& out, const ListEntry& entry)
{
    return out << entry.name << entry.isFolder << entry.isLink;
}

QDataStream& operator>>(QDataStream& in, ListEntry& entry)
{
    return in >> entry.name >> entry.isFolder >> entry.isLink;
}

namespace {

// The worker beside the program, else, for a program run from its build
// folder, the one at the top of that folder (tests and benchmarks run from
// folders of their own). An installed program uses its own worker alone.
QString findWorker()
{
    QStringList candidates;
    const QString folder = foundation::programFolder();
    if (!folder.isEmpty())
        candidates.append(folder + QLatin1Char('/') + QLatin1String(kWorkerFile));
    if (foundation::runsFromBuildFolder())
        candidates.append(foundation::buildFolder() + QLatin1Char('/') + QLatin1String(kWorkerFile));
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

QString workerProgram()
{
    return findWorker();
}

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
    // The worker says nothing unasked but the answers to calls given up on:
    // a socket with something else to read has come to its end.
    pollfd entry {m_socket, POLLIN, 0};
    if (::poll(&entry, 1, 0) == 0)
        return true;
    // Its end closed: the worker has ended, whatever answers it left unread.
    if (entry.revents & (POLLHUP | POLLERR))
        return false;
    char byte = 0;
    return m_unanswered > 0 && ::recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

namespace {

// SMB2/3 contexts come and go with every file: one worker is kept started
// ahead, so that an open does not wait for a process to load libsmbclient.
// The next one is the worker of the context that ended, made afresh (see
// recycle()), else one started when a context ends, not while files are
// being read, on a thread of its own: closing a file does not wait for the
// process to start. (SMB1 contexts live long in their slots.) The spare and its lock
// are never destroyed, so that a start still under way when the program
// ends finds them; the spare's worker ends with the program.
std::mutex& spareMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::unique_ptr<Context>& spare()
{
    static auto* context = new std::unique_ptr<Context>;
    return *context;
}

bool g_spareStarting = false; // under spareMutex()

// The context a listing left connected (under spareMutex()), and how long it
// is kept for a file opened from the listing.
std::unique_ptr<Context>& connected()
{
    static auto* context = new std::unique_ptr<Context>;
    return *context;
}

constexpr auto kKeptConnected = std::chrono::seconds(30);

// What a connection the library made may be reused for: the same server,
// port and share, logged on as the same user with the same password.
QByteArray connectionKey(const Target& target, const Credentials& credentials)
{
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << target.server << target.port << target.share << credentials.user << credentials.passwordHash
        << credentials.workgroup;
    return key;
}

} // namespace

std::unique_ptr<Context> Context::takeConnected(const Target& target, const Credentials& credentials, int timeoutMs)
{
    std::unique_ptr<Context> kept;
    {
        std::lock_guard<std::mutex> lock(spareMutex());
        if (!connected() || connected()->m_connection != connectionKey(target, credentials))
            return nullptr;
        kept = std::move(connected());
    }
    kept->m_connection.clear(); // its next end is an ordinary one
    if (!kept->isAlive())
        return nullptr;
    kept->m_timeoutMs = timeoutMs;
    kept->m_credentials = credentials;
    return kept;
}

bool Context::keepConnected()
{
    if (m_generation != Generation::SMB2 || m_connection.isEmpty() || m_unanswered > 0 || !isAlive())
        return false;
    std::unique_ptr<Context> kept = takeWorker();
    kept->m_credentials = m_credentials;
    kept->m_connection = std::move(m_connection);
    const quint64 serial = kept->m_serial;
    std::unique_ptr<Context> replaced;
    {
        std::lock_guard<std::mutex> lock(spareMutex());
        replaced = std::move(connected());
        connected() = std::move(kept);
    }
    if (replaced)
        replaced->m_connection.clear(); // ends here, outside the lock
    // Not taken in time: it ends, and its connection with it.
    std::thread([serial] {
        std::this_thread::sleep_for(kKeptConnected);
        std::unique_ptr<Context> expired;
        std::lock_guard<std::mutex> lock(spareMutex());
        if (connected() && connected()->m_serial == serial) {
            expired = std::move(connected());
            expired->m_connection.clear();
        }
    }).detach();
    return true;
}

std::unique_ptr<Context> Context::takeWorker()
{
    std::unique_ptr<Context> next(new Context(m_generation, m_timeoutMs));
    std::swap(next->m_pid, m_pid);
    std::swap(next->m_socket, m_socket);
    std::swap(next->m_shared, m_shared);
    next->m_contextsServed = m_contextsServed;
    return next;
}

bool Context::recycle()
{
    if (m_generation != Generation::SMB2 || m_openFiles > 0 || m_timedOut || m_unanswered > 0
        || m_contextsServed >= kContextsPerWorker || !isAlive())
        return false;
    // Not waited for: the next call on the worker reads the answer first.
    QByteArray request;
    QDataStream out(&request, QIODevice::WriteOnly);
    out << quint8(Reset) << qint32(m_timeoutMs);
    if (!writeMessage(m_socket, request))
        return false;
    std::unique_ptr<Context> next = takeWorker();
    next->m_unanswered = 1;
    ++next->m_contextsServed;
    {
        std::lock_guard<std::mutex> lock(spareMutex());
        if (!spare())
            spare() = std::move(next);
    }
    return true; // a worker not needed as the spare ends here, outside the lock
}

std::unique_ptr<Context> Context::create(Generation generation, int timeoutMs, bool nextSpareAtOnce)
{
    if (generation == Generation::SMB2) {
        std::unique_ptr<Context> ready;
        {
            std::lock_guard<std::mutex> lock(spareMutex());
            ready = std::move(spare());
        }
        if (nextSpareAtOnce)
            startSpare(timeoutMs);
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
    const QString path = workerProgram();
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
        // Nothing else of the program's goes with it: a connection the
        // program opened without close-on-exec (libcurl's) would otherwise
        // stay open in the worker, and be shut down with the worker's own
        // between two of its contexts.
        posix_spawn_file_actions_addclosefrom_np(&actions, kSharedFd + 1);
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
    if (keepConnected() || recycle()) {
        errno = error;
        return;
    }
    end();
    if (m_generation == Generation::SMB2 && usable)
        startSpare(m_timeoutMs);
    errno = error;
}

void Context::startSpare(int timeoutMs)
{
    {
        std::lock_guard<std::mutex> lock(spareMutex());
        if (spare() || g_spareStarting)
            return;
        g_spareStarting = true;
    }
    std::thread([timeoutMs] {
        std::unique_ptr<Context> next(new Context(Generation::SMB2, timeoutMs));
        if (!next->start())
            next.reset(); // ended without a worker: starts no other spare
        std::lock_guard<std::mutex> lock(spareMutex());
        g_spareStarting = false;
        if (!spare())
            spare() = std::move(next);
    }).detach();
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

// The worker's own limit ends every request first; this one only catches a
// worker that no longer answers at all.
static int guardMs(int timeoutMs) { return timeoutMs * 2 + 5000; }

qint64 Context::call(const QByteArray& request, int limitMs, quint32* position, QByteArray* rest, const Cancel* cancel)
{
    if (m_socket < 0) {
        errno = EIO;
        return -1;
    }
    if (givenUp(cancel)) {
        errno = ECANCELED;
        return -1;
    }
    bool timedOut = false;
    bool cancelled = false;
    // The answers to calls given up on come first, in order: read and dropped.
    while (m_unanswered > 0) {
        QByteArray dropped;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs(m_timeoutMs));
        if (!readMessage(m_socket, &dropped, &deadline, &timedOut, cancel, &cancelled)) {
            if (cancelled) {
                errno = ECANCELED;
                return -1;
            }
            if (timedOut)
                ::kill(m_pid, SIGKILL);
            end();
            errno = EIO;
            return -1;
        }
        --m_unanswered;
    }
    QByteArray reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    if (!writeMessage(m_socket, request)
        || !readMessage(m_socket, &reply, limitMs >= 0 ? &deadline : nullptr, &timedOut, cancel, &cancelled)) {
        if (cancelled) {
            // The worker answers in its own time; the next call drops that answer.
            ++m_unanswered;
            errno = ECANCELED;
            return -1;
        }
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
    quint32 at = 0;
    in >> result >> error >> at;
    if (result < 0 && error == ETIMEDOUT)
        m_timedOut = true;
    if (position)
        *position = at;
    if (rest)
        *rest = reply.mid(in.device()->pos());
    errno = error;
    return result;
}

QByteArray Context::connectingRequest(quint8 operation, const Target& target) const
{
    QByteArray request;
    QDataStream out(&request, QIODevice::WriteOnly);
    out << operation << qint32(m_timeoutMs) << m_credentials << target;
    return request;
}

FileId Context::open(const Target& target, int flags, mode_t mode, const Cancel* cancel)
{
    QByteArray request = connectingRequest(Open, target);
    QDataStream out(&request, QIODevice::Append);
    out << qint32(flags) << quint32(mode);
    const qint64 id = call(request, guardMs(m_timeoutMs), nullptr, nullptr, cancel);
    if (id > 0)
        ++m_openFiles;
    return id > 0 ? id : 0;
}

ssize_t Context::read(FileId file, void* buffer, size_t size, const Cancel* cancel)
{
    QByteArray request;
    QDataStream out(&request, QIODevice::WriteOnly);
    const size_t asked = std::min(size, kSlotSize);
    out << quint8(Read) << qint32(m_timeoutMs) << file << quint64(asked);
    quint32 position = 0;
    const qint64 n = call(request, guardMs(m_timeoutMs), &position, nullptr, cancel);
    if (n > qint64(asked) || (n > 0 && position + quint64(n) > kSharedSize)) {
        // More than was asked for, or bytes outside the buffer: the worker is
        // not to be trusted.
        end();
        errno = EIO;
        return -1;
    }
    if (n > 0) {
        const int error = errno;
        std::memcpy(buffer, static_cast<const char*>(m_shared) + position, size_t(n));
        errno = error;
    }
    return ssize_t(n);
}

off_t Context::lseek(FileId file, off_t offset, int whence, const Cancel* cancel)
{
    QByteArray request;
    QDataStream out(&request, QIODevice::WriteOnly);
    out << quint8(Lseek) << qint32(m_timeoutMs) << file << qint64(offset) << qint32(whence);
    return off_t(call(request, guardMs(m_timeoutMs), nullptr, nullptr, cancel));
}

int Context::close(FileId file)
{
    QByteArray request;
    QDataStream out(&request, QIODevice::WriteOnly);
    out << quint8(Close) << qint32(m_timeoutMs) << file;
    m_openFiles = std::max(0, m_openFiles - 1); // gone from the worker whatever the server answers
    return int(call(request, guardMs(m_timeoutMs)));
}

int Context::unlink(const Target& target) { return int(call(connectingRequest(Unlink, target), guardMs(m_timeoutMs))); }

int Context::rmdir(const Target& target) { return int(call(connectingRequest(Rmdir, target), guardMs(m_timeoutMs))); }

bool Context::list(const Target& target, QList<Entry>* entries, const Cancel* cancel)
{
    QByteArray rest;
    m_connection.clear();
    if (call(connectingRequest(List, target), guardMs(m_timeoutMs), nullptr, &rest, cancel) != 1)
        return false;
    const int error = errno;
    QDataStream in(rest);
    QList<Entry> listed;
    in >> listed;
    if (in.status() != QDataStream::Ok) {
        errno = EIO;
        return false;
    }
    *entries = std::move(listed);
    if (m_generation == Generation::SMB2 && !target.share.isEmpty())
        m_connection = connectionKey(target, m_credentials);
    errno = error;
    return true;
}

bool Context::removeTree(const Target& target, bool foldersFirst)
{
    QByteArray request = connectingRequest(RemoveTree, target);
    QDataStream out(&request, QIODevice::Append);
    out << foldersFirst;
    // Many requests, each under the worker's limit: no overall one.
    return call(request, -1) == 1;
}

// ---- the worker's side --------------------------------------------------------------------

namespace {

// One file the worker has open. The library's offset runs ahead of the
// program's while a read-ahead of the file is held.
struct WorkerFile {
    _SMBCFILE* handle = nullptr;
    off_t offset = 0; // where the program's next read starts
    off_t end = -1;   // the size as last learnt; -1 when unknown
    bool lost = false; // its offset could not be put back: every call fails
};

// Serves the requests of one Context. Reading a file sequentially, the
// worker reads the next block ahead into the slot the program is not copying
// from, right after it has answered, so that the next read is answered at
// once: the program's copy and the round trip of the request overlap the
// server's reply. Over SMB1, whose library sends a read as several requests
// at once, it reads twice the block, which keeps more of them in flight (over
// SMB2/3 a larger read is slower). One read-ahead is held at a time; a seek or close of its
// file, or a read that it cannot answer whole, drops it. It never starts at
// or reaches past the end as last learnt: the library sends a large SMB1 read
// as several requests at once, and started at the end their replies make it
// drop the connection with every file on it.
class Worker {
public:
    Worker(LibraryContext* context, char* shared)
        : m_context(context)
        , m_shared(shared)
    {
    }

    // The answer to one request.
    QByteArray serve(QDataStream& in, quint8 operation);
    // Reads ahead when the last request asked for it.
    void readAhead();

private:
    struct Held {
        FileId file = 0; // 0: nothing held
        int slot = 0;
        size_t position = 0; // in the slot, of the next byte to hand out
        qint64 length = 0;   // bytes left to hand out; -1 when the read failed
        int error = 0;       // of the failed read
    };

    qint64 read(FileId id, size_t size, quint32* position);
    qint64 lseek(FileId id, off_t offset, int whence);
    qint64 close(FileId id);
    // Puts the held file's offset back where the program left it.
    void drop();
    char* slot(int index) const { return m_shared + size_t(index) * kSlotSize; }

    LibraryContext* m_context;
    char* m_shared;
    QHash<FileId, WorkerFile> m_files;
    FileId m_lastId = 0;
    Held m_held;
    // The file of the last read on this context and its offset after it:
    // a read of the same file from there continues sequentially.
    FileId m_lastRead = 0;
    off_t m_lastReadEnd = 0;
    // Read-ahead to start after the answer: the file, the size, and the slot
    // the program is copying from.
    FileId m_aheadFile = 0;
    size_t m_aheadSize = 0;
    int m_answeredSlot = 0;
};

void Worker::drop()
{
    const auto it = m_files.find(m_held.file);
    m_held = Held();
    if (it != m_files.end() && m_context->lseek(it->handle, it->offset, SEEK_SET) != it->offset)
        it->lost = true;
}

qint64 Worker::read(FileId id, size_t size, quint32* position)
{
    const auto it = m_files.find(id);
    if (it == m_files.end() || it->lost) {
        errno = it == m_files.end() ? EBADF : EIO;
        return -1;
    }
    const bool sequential = m_lastRead == id && m_lastReadEnd == it->offset;
    qint64 result = -1;
    int answeredSlot = -1;
    if (m_held.file == id && m_held.length < 0) {
        // The read-ahead was this read, started earlier: its failure (a time
        // limit that passed included) is the answer.
        const int error = m_held.error;
        drop();
        errno = error;
    } else if (m_held.file == id && qint64(size) <= m_held.length) {
        answeredSlot = m_held.slot;
        *position = quint32(size_t(m_held.slot) * kSlotSize + m_held.position);
        m_held.position += size;
        m_held.length -= qint64(size);
        if (m_held.length == 0)
            m_held = Held(); // the library's offset is the program's again
        result = qint64(size);
        it->offset += off_t(size);
    } else {
        if (m_held.file == id)
            drop(); // too little for this read: read it whole instead
        answeredSlot = m_held.file ? 1 - m_held.slot : 0;
        *position = quint32(size_t(answeredSlot) * kSlotSize);
        result = m_context->read(it->handle, slot(answeredSlot), size);
        if (result > 0)
            it->offset += off_t(result);
        if (it->end >= 0 && it->offset > it->end)
            it->end = -1; // the file has grown: learnt again before reading ahead
    }
    m_lastRead = result >= 0 ? id : 0;
    m_lastReadEnd = it->offset;
    // The block after this one, unless what is held already covers it.
    if (result > 0 && sequential && m_held.file != id) {
        m_aheadFile = id;
        m_aheadSize = std::min(m_context->generation() == Generation::SMB1 ? size * 2 : size, kSlotSize);
        m_answeredSlot = answeredSlot;
    }
    return result;
}

void Worker::readAhead()
{
    const FileId id = m_aheadFile;
    m_aheadFile = 0;
    const auto it = m_files.find(id);
    if (!id || it == m_files.end())
        return;
    drop(); // another file's: one read-ahead at a time
    WorkerFile& file = *it;
    if (file.end < 0) {
        const off_t end = m_context->lseek(file.handle, 0, SEEK_END);
        if (m_context->lseek(file.handle, file.offset, SEEK_SET) != file.offset) {
            file.lost = true;
            return;
        }
        file.end = end; // -1 still when it could not be learnt
    }
    if (file.offset >= file.end)
        return;
    const size_t size = size_t(std::min<off_t>(off_t(m_aheadSize), file.end - file.offset));
    const int into = 1 - m_answeredSlot;
    const ssize_t n = m_context->read(file.handle, slot(into), size);
    if (n != 0) // nothing read leaves the library's offset where it was
        m_held = {id, into, 0, qint64(n), n < 0 ? errno : 0};
}

qint64 Worker::lseek(FileId id, off_t offset, int whence)
{
    const auto it = m_files.find(id);
    if (it == m_files.end() || it->lost) {
        errno = it == m_files.end() ? EBADF : EIO;
        return -1;
    }
    if (m_held.file == id)
        drop();
    const off_t result = m_context->lseek(it->handle, offset, whence);
    if (result >= 0) {
        it->offset = result;
        if (whence == SEEK_END)
            it->end = result - offset;
    }
    return result;
}

qint64 Worker::close(FileId id)
{
    const auto it = m_files.find(id);
    if (it == m_files.end()) {
        errno = EBADF;
        return -1;
    }
    if (m_held.file == id)
        m_held = Held();
    if (m_lastRead == id)
        m_lastRead = 0;
    _SMBCFILE* handle = it->handle;
    m_files.erase(it);
    return m_context->close(handle);
}

QByteArray Worker::serve(QDataStream& in, quint8 operation)
{
    qint64 result = -1;
    quint32 position = 0;
    Credentials credentials;
    Target target;
    FileId id = 0;
    switch (operation) {
    case Open: {
        qint32 flags = 0;
        quint32 mode = 0;
        in >> credentials >> target >> flags >> mode;
        m_context->setCredentials(credentials);
        if (_SMBCFILE* file = m_context->open(target, flags, mode_t(mode))) {
            m_files.insert(++m_lastId, WorkerFile {file});
            result = m_lastId;
        }
        break;
    }
    case Read: {
        quint64 size = 0;
        in >> id >> size;
        result = read(id, size_t(std::min<quint64>(size, kSlotSize)), &position);
        break;
    }
    case Lseek: {
        qint64 offset = 0;
        qint32 whence = 0;
        in >> id >> offset >> whence;
        result = lseek(id, off_t(offset), whence);
        break;
    }
    case Close:
        in >> id;
        result = close(id);
        break;
    case Unlink:
    case Rmdir:
        in >> credentials >> target;
        m_context->setCredentials(credentials);
        result = operation == Unlink ? m_context->unlink(target) : m_context->rmdir(target);
        break;
    case List: {
        in >> credentials >> target;
        m_context->setCredentials(credentials);
        QList<ListEntry> entries;
        if (!m_context->list(target, &entries))
            return answer(-1, errno);
        QByteArray reply = answer(1, 0);
        QDataStream out(&reply, QIODevice::Append);
        out << entries;
        return reply;
    }
    case RemoveTree: {
        bool foldersFirst = false;
        in >> credentials >> target >> foldersFirst;
        m_context->setCredentials(credentials);
        result = m_context->removeTree(target, foldersFirst) ? 1 : 0;
        break;
    }
    default:
        errno = EINVAL;
        break;
    }
    return answer(result, errno, position);
}

// Makes the pages of [start, start + size) resident and writable: in one
// call where the kernel can, else a write to each.
void populate(char* start, size_t size)
{
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(start) + page - 1) & ~(page - 1);
    const uintptr_t end = uintptr_t(start + size) & ~(page - 1);
    if (end > first && ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0)
        return;
    volatile char* bytes = start;
    for (size_t at = 0; at < size; at += page)
        bytes[at] = 0;
}

// A page touched for the first time costs a fault, and under virtualisation
// a dear one: a worker that did so on its first reads (the slots, and the
// heap the library receives replies into) spent as long on faults as on
// several blocks. An SMB2/3 worker is started ahead of its file, so this
// happens while nothing waits for it, and in one call per range it costs a
// tenth of what the faults did (the spare may start while a file plays).
// Replies come from the heap kept so (the threshold above which memory is
// mapped afresh for each would otherwise grow only after the first reply),
// and the heap is trimmed only beyond what is warmed here.
void warmUp(char* shared)
{
    for (int slot = 0; slot < 2; ++slot)
        populate(shared + size_t(slot) * kSlotSize, kWarmSlotBytes);
    ::mallopt(M_MMAP_THRESHOLD, int(kSlotSize + 1024 * 1024)); // above the largest reply
    ::mallopt(M_TRIM_THRESHOLD, int(kWarmHeapBytes + 1024 * 1024));
    if (void* block = ::malloc(kWarmHeapBytes)) {
        populate(static_cast<char*>(block), kWarmHeapBytes);
        ::free(block);
    }
}

// Shuts down every network connection of this process (the library's to its
// servers): whatever the library then sends on them fails at once, so that
// letting go of them waits for no server.
void shutDownConnections()
{
    QDir folder(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : folder.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = entry.toInt();
        int domain = 0;
        socklen_t length = sizeof domain;
        if (fd > kSharedFd && ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0
            && (domain == AF_INET || domain == AF_INET6))
            ::shutdown(fd, SHUT_RDWR);
    }
}

} // namespace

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
    warmUp(static_cast<char*>(shared));
    std::optional<Worker> worker;
    if (context)
        worker.emplace(context.get(), static_cast<char*>(shared));

    QByteArray request;
    while (readMessage(kSocketFd, &request)) {
        QDataStream in(request);
        quint8 operation = 0;
        qint32 timeoutMs = 0;
        in >> operation >> timeoutMs;
        errno = 0;
        if (operation == Reset) {
            // The next context: its files and connections go with the library's
            // context, and a fresh one takes their place. The connections are
            // shut down first: letting go of them then waits for no server
            // that has stopped answering. A worker that cannot make one ends:
            // a call already sent to it fails, and the next context starts a
            // fresh worker.
            shutDownConnections();
            worker.reset();
            context.reset();
            context = LibraryContext::create(generation, timeoutMs);
            if (!context || !writeMessage(kSocketFd, answer(1, 0)))
                break;
            worker.emplace(context.get(), static_cast<char*>(shared));
            continue;
        }
        if (context && timeoutMs != context->timeout())
            context->setTimeout(timeoutMs);
        const QByteArray reply = worker ? worker->serve(in, operation) : answer(-1, createError);
        if (!writeMessage(kSocketFd, reply))
            break;
        if (worker)
            worker->readAhead(); // while the program copies the answer out
    }
    return 0; // the context goes, and its connections with it
}

} // namespace smb
