// Both generations straight on the platform layer against real Samba servers:
// SMB2/3 reaches only the later server and SMB1 only the NT1 one (so the
// protocol range really is set per call), and the SMB1 contexts, shared by
// every file, keep apart log-ons with other passwords and servers on other
// ports of the same address; an SMB2/3 worker serves one file after another,
// each on a connection and log-on of its own.
#include "platform/smb/KNSMB2.h"
#include "platform/smb/KNSamba.h"
#include "platform/smb/SmbCancel.h"
#include "platform/smb/SmbClient.h"
#include "platform/smb/SmbReadAhead.h"
#include "servers/SambaServer.h"
#include "servers/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(SmbAccess, EachGenerationReachesOnlyItsServer)
{
    SambaServer smb1(SambaServer::Generation::SMB1);
    SambaServer smb2(SambaServer::Generation::SMB2);
    ASSERT_TRUE(smb1.start()) << smb1.error().toStdString();
    ASSERT_TRUE(smb2.start()) << smb2.error().toStdString();
    write(smb1.privatePath() + QStringLiteral("/f.txt"), "one");
    write(smb2.privatePath() + QStringLiteral("/f.txt"), "two");
    const QString at1 = smb1.url(QStringLiteral("private"), QStringLiteral("f.txt"));
    const QString at2 = smb2.url(QStringLiteral("private"), QStringLiteral("f.txt"));

    auto file = KNSMB2::open(QUrl(at2));
    ASSERT_TRUE(file);
    char buffer[16] = {};
    EXPECT_EQ(KNSMB2::read(file.get(), buffer, sizeof buffer), 3);
    EXPECT_EQ(QByteArray(buffer, 3), "two");
    KNSMB2::close(file.get());
    EXPECT_EQ(KNSMB2::read(file.get(), buffer, sizeof buffer), -1) << "closed";
    EXPECT_FALSE(KNSMB2::open(QUrl(at1))) << "SMB2/3 does not speak to an NT1-only server";

    const int fd = sambaOpen(at1.toUtf8().constData(), 0, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sambaRead(fd, buffer, sizeof buffer), 3);
    EXPECT_EQ(QByteArray(buffer, 3), "one");
    EXPECT_EQ(sambaLseek(fd, 0, SEEK_END), 3);
    EXPECT_EQ(sambaClose(fd), 0);
    EXPECT_LT(sambaOpen(at2.toUtf8().constData(), 0, 0), 0)
        << "SMB1 neither reaches the later server nor reuses the connection to the other port";

    // A log-on that worked does not let a wrong password through afterwards.
    const int open = sambaOpen(at1.toUtf8().constData(), 0, 0);
    ASSERT_GE(open, 0);
    const QString wrong = smb1.url(QStringLiteral("private"), QStringLiteral("f.txt"), smb1.user(), QStringLiteral("bad"));
    EXPECT_LT(sambaOpen(wrong.toUtf8().constData(), 0, 0), 0);
    sambaClose(open);
    EXPECT_EQ(sambaRead(open, buffer, 1), -1) << "a closed descriptor";
}

// The server's processes that `before` did not list: those of the
// connections made since.
QList<pid_t> processesSince(const SambaServer& server, const QList<pid_t>& before)
{
    QList<pid_t> added;
    for (pid_t pid : server.processes())
        if (!before.contains(pid))
            added.append(pid);
    return added;
}

// True once none of `connection` (the server's processes for a connection)
// runs any more, within 10 s.
bool endsSoon(const SambaServer& server, const QList<pid_t>& connection)
{
    return QTest::qWaitFor(
        [&] {
            const QList<pid_t> now = server.processes();
            return std::none_of(connection.begin(), connection.end(), [&](pid_t pid) { return now.contains(pid); });
        },
        10000);
}

// An SMB2/3 context logged on as the target's address says; null when none
// could be made.
std::unique_ptr<smb::Context> contextFor(const smb::Target& target)
{
    auto context = smb::Context::create(smb::Generation::SMB2, KNSMB2::timeLimitMs());
    if (context)
        context->setCredentials(smb::Credentials::forTarget(target));
    return context;
}

// A folder listed on one context, which then ends.
void listOnce(const QString& address)
{
    smb::Target folder;
    ASSERT_TRUE(smb::makeTarget(QUrl(address), &folder));
    auto context = contextFor(folder);
    ASSERT_TRUE(context);
    QList<smb::ListEntry> entries;
    ASSERT_TRUE(context->list(folder, &entries));
    ASSERT_EQ(entries.size(), 1);
}

// Starts `server` with private/folder/f.txt holding "two".
void startWithOneFile(SambaServer& server)
{
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    QDir().mkpath(server.privatePath() + QStringLiteral("/folder"));
    write(server.privatePath() + QStringLiteral("/folder/f.txt"), "two");
}

// A listing's connection is handed on only to a file on the same share
// opened with the same log-on, once, and a file opened on it reads the same
// bytes; a connection the server dropped meanwhile costs the open nothing.
TEST(SmbAccess, AListingLeavesItsConnectionToTheNextFileOfItsShareOnly)
{
    SambaServer server(SambaServer::Generation::SMB2);
    startWithOneFile(server);
    if (HasFatalFailure())
        return;
    const QString folder = server.url(QStringLiteral("private"), QStringLiteral("folder"));
    const QString address = server.url(QStringLiteral("private"), QStringLiteral("folder/f.txt"));
    const auto targetOf = [](const QString& text) {
        smb::Target target;
        EXPECT_TRUE(smb::makeTarget(QUrl(text), &target));
        return target;
    };
    const smb::Target file = targetOf(address);
    const smb::Credentials login = smb::Credentials::forTarget(file);

    listOnce(folder);
    const struct {
        const char* what;
        smb::Target target;
        smb::Credentials credentials;
    } others[] = {
        {"another share", targetOf(server.url(QStringLiteral("public"), QStringLiteral("f.txt"))), login},
        {"another password", file,
         smb::Credentials::forTarget(targetOf(server.url(QStringLiteral("private"), QStringLiteral("folder/f.txt"),
                                                         server.user(), QStringLiteral("bad"))))},
        {"a guest", file, smb::Credentials::forTarget(targetOf(server.url(QStringLiteral("private"),
                                                                          QStringLiteral("folder/f.txt"), false)))},
    };
    for (const auto& other : others)
        EXPECT_FALSE(smb::Context::takeConnected(other.target, other.credentials, KNSMB2::timeLimitMs())) << other.what;
    auto kept = smb::Context::takeConnected(file, login, KNSMB2::timeLimitMs());
    ASSERT_TRUE(kept);
    EXPECT_FALSE(smb::Context::takeConnected(file, login, KNSMB2::timeLimitMs())) << "handed on once";
    const smb::FileId id = kept->open(file, O_RDONLY, 0);
    ASSERT_NE(id, 0);
    char buffer[16] = {};
    EXPECT_EQ(kept->read(id, buffer, sizeof buffer), 3);
    EXPECT_EQ(QByteArray(buffer, 3), "two");
    EXPECT_EQ(kept->close(id), 0);
    kept.reset();
    EXPECT_FALSE(smb::Context::takeConnected(file, login, KNSMB2::timeLimitMs())) << "a file's context is not kept";

    listOnce(folder);
    server.kill();
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    auto opened = KNSMB2::open(QUrl(address));
    ASSERT_TRUE(opened) << "opened afresh";
    EXPECT_EQ(KNSMB2::read(opened.get(), buffer, sizeof buffer), 3);
    EXPECT_EQ(QByteArray(buffer, 3), "two");
    KNSMB2::close(opened.get());
}

// A kept connection that went silent (the network changed, the server's
// process for it hangs) times the open out; the open is then made again on a
// fresh connection, which the server still answers.
TEST(SmbAccess, AnOpenOnAKeptConnectionThatWentSilentIsMadeAfresh)
{
    SambaServer server(SambaServer::Generation::SMB2);
    startWithOneFile(server);
    if (HasFatalFailure())
        return;
    const QString address = server.url(QStringLiteral("private"), QStringLiteral("folder/f.txt"));

    const QList<pid_t> before = server.processes();
    listOnce(server.url(QStringLiteral("private"), QStringLiteral("folder")));
    const QList<pid_t> listing = processesSince(server, before); // the kept connection's
    ASSERT_FALSE(listing.isEmpty());
    for (pid_t pid : listing)
        ::kill(pid, SIGSTOP);
    const int limit = KNSMB2::timeLimitMs();
    KNSMB2::setTimeLimitMs(1500);
    auto opened = KNSMB2::open(QUrl(address));
    KNSMB2::setTimeLimitMs(limit);
    for (pid_t pid : listing)
        ::kill(pid, SIGCONT);
    ASSERT_TRUE(opened) << "opened afresh after the kept connection timed out";
    char buffer[16] = {};
    EXPECT_EQ(KNSMB2::read(opened.get(), buffer, sizeof buffer), 3);
    EXPECT_EQ(QByteArray(buffer, 3), "two");
    KNSMB2::close(opened.get());
}

// This program's SMB worker processes.
QList<pid_t> workers() { return testservers::childrenRunning(QStringLiteral("vantroc-smb-worker")); }

// Adds to `seen` the workers it does not hold yet.
void noteWorkers(QList<pid_t>& seen)
{
    for (pid_t pid : workers())
        if (!seen.contains(pid))
            seen.append(pid);
}

// A small file's bytes, read through KNSMB2; empty on failure.
QByteArray readSmall(const QString& address)
{
    auto file = KNSMB2::open(QUrl(address));
    if (!file)
        return QByteArray();
    char buffer[16] = {};
    const qint64 n = KNSMB2::read(file.get(), buffer, sizeof buffer);
    KNSMB2::close(file.get());
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}

// The worker of a closed file serves the next one without a process start,
// but nothing of the closed file's connection stays: the server sees it end,
// and a wrong password is refused afterwards as on a fresh worker.
TEST(SmbAccess, AClosedFilesWorkerServesTheNextFileOnAConnectionOfItsOwn)
{
    SambaServer server(SambaServer::Generation::SMB2);
    startWithOneFile(server);
    if (HasFatalFailure())
        return;
    const QString address = server.url(QStringLiteral("private"), QStringLiteral("folder/f.txt"));
    const QList<pid_t> idle = server.processes();
    auto file = KNSMB2::open(QUrl(address));
    ASSERT_TRUE(file);
    const QList<pid_t> connection = processesSince(server, idle); // the file's connection's
    ASSERT_FALSE(connection.isEmpty());
    const QList<pid_t> started = workers();
    ASSERT_EQ(started.size(), 1);
    KNSMB2::close(file.get());
    file.reset();
    EXPECT_TRUE(endsSoon(server, connection)) << "the closed file's connection ends";

    errno = 0;
    EXPECT_FALSE(KNSMB2::open(QUrl(server.url(QStringLiteral("private"), QStringLiteral("folder/f.txt"), server.user(),
                                              QStringLiteral("bad")))));
    EXPECT_TRUE(errno == EACCES || errno == EPERM) << strerror(errno);
    EXPECT_EQ(readSmall(address), "two");
    EXPECT_EQ(workers(), started) << "one worker served the three files";
}

// A closed file's worker, kept to serve the next file, that dies while kept
// (killed, out of memory) is not handed out: the next file opens on a fresh
// worker instead of failing. It dies after it has answered the call that
// made it start afresh, the answer still unread.
TEST(SmbAccess, AKeptWorkerThatDiedIsNotHandedToTheNextFile)
{
    SambaServer server(SambaServer::Generation::SMB2);
    startWithOneFile(server);
    if (HasFatalFailure())
        return;
    const QString address = server.url(QStringLiteral("private"), QStringLiteral("folder/f.txt"));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QList<pid_t> idle = server.processes();
        auto file = KNSMB2::open(QUrl(address));
        ASSERT_TRUE(file);
        const QList<pid_t> connection = processesSince(server, idle);
        KNSMB2::close(file.get());
        file.reset();
        // The worker has let the file's connection go, started afresh and
        // answered: it waits in a read of its request socket (descriptor 3;
        // the system call read is 0 on x86-64, 63 on arm64).
        ASSERT_TRUE(endsSoon(server, connection));
        const auto waitsForARequest = [](pid_t pid) {
            QFile call(QStringLiteral("/proc/%1/syscall").arg(pid));
            if (!call.open(QIODevice::ReadOnly))
                return false;
            const QByteArray text = call.readAll();
            return text.startsWith("0 0x3 ") || text.startsWith("63 0x3 ");
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<pid_t> running = workers();
                return !running.isEmpty() && std::all_of(running.begin(), running.end(), waitsForARequest);
            },
            10000));
        const QList<pid_t> killed = workers();
        for (pid_t pid : killed)
            ::kill(pid, SIGKILL);
        // Dead, its descriptors closed: a zombie, or gone.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(killed.begin(), killed.end(), [](pid_t pid) {
                    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                    return !stat.open(QIODevice::ReadOnly) || stat.readAll().split(')').value(1).startsWith(" Z");
                });
            },
            10000));
        EXPECT_EQ(readSmall(address), "two");
    }
}

// The program's own connections stay its own: a worker started while one
// is open (made, as libcurl makes them, without close-on-exec) holds no copy
// of it, so the connections a worker shuts down between its contexts never
// include the program's.
TEST(SmbAccess, AWorkerHoldsNoneOfTheProgramsConnections)
{
    SambaServer server(SambaServer::Generation::SMB2);
    startWithOneFile(server);
    if (HasFatalFailure())
        return;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int ours = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(ours, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    ASSERT_TRUE(workers().isEmpty());
    const QString file = server.url(QStringLiteral("private"), QStringLiteral("folder/f.txt"));
    EXPECT_EQ(readSmall(file), "two");
    const QList<pid_t> started = workers();
    ASSERT_EQ(started.size(), 1);
    // The worker's second context follows a reset of its first.
    EXPECT_EQ(readSmall(file), "two");
    EXPECT_EQ(workers(), started);

    struct stat mine{};
    ASSERT_EQ(::fstat(ours, &mine), 0);
    const QByteArray held = "socket:[" + QByteArray::number(quint64(mine.st_ino)) + ']';
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(started.first()));
    for (const QString& entry : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[256] = {};
        const ssize_t size = ::readlink(QFile::encodeName(descriptors.filePath(entry)).constData(), target,
                                        sizeof target - 1);
        EXPECT_NE(QByteArray(target, size > 0 ? int(size) : 0), held) << "the worker's descriptor " << entry.toStdString();
    }
    EXPECT_EQ(::send(ours, "x", 1, MSG_NOSIGNAL), 1) << strerror(errno);
    char received = 0;
    EXPECT_EQ(::recv(peer, &received, 1, 0), 1) << "the peer still hears the program";
    ::close(peer);
    ::close(ours);
    ::close(listener);
}

// A server that stops answering once its file has closed, before the closed
// file's worker has let go of its connection, holds up no open on another
// server.
TEST(SmbAccess, AServerSilentAfterItsFileClosedHoldsUpNoOtherOpen)
{
    SambaServer first(SambaServer::Generation::SMB2);
    SambaServer second(SambaServer::Generation::SMB2);
    startWithOneFile(first);
    startWithOneFile(second);
    if (HasFatalFailure())
        return;
    const int limit = KNSMB2::timeLimitMs();
    KNSMB2::setTimeLimitMs(30000);
    smb::Target target;
    ASSERT_TRUE(smb::makeTarget(QUrl(first.url(QStringLiteral("private"), QStringLiteral("folder/f.txt"))), &target));
    auto context = contextFor(target);
    ASSERT_TRUE(context);
    const smb::FileId id = context->open(target, O_RDONLY, 0);
    ASSERT_NE(id, 0);
    EXPECT_EQ(context->close(id), 0);
    first.pause(); // the close was answered; nothing after it is
    context.reset();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readSmall(second.url(QStringLiteral("private"), QStringLiteral("folder/f.txt"))), "two");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15))
        << "the open did not wait for the silent server";
    first.resume();
    KNSMB2::setTimeLimitMs(limit);
}

// Every library context of a worker looks a server's name up as its first
// would, with the host's resolver only, whatever the user's own Samba
// configuration says (here: nothing but an lmhosts file, which is missing).
TEST(SmbAccess, AWorkersLaterContextsLookNamesUpAsItsFirst)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral(".smb")));
    write(home.path() + QStringLiteral("/.smb/smb.conf"), "[global]\n  name resolve order = lmhosts\n");
    if (HasFatalFailure())
        return;
    // Read by each worker as it starts (this test runs in a process of its own).
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    SambaServer server(SambaServer::Generation::SMB2);
    startWithOneFile(server);
    if (HasFatalFailure())
        return;
    smb::Target target;
    ASSERT_TRUE(smb::makeTarget(QUrl(server.url(QStringLiteral("private"), QStringLiteral("folder/f.txt"))), &target));
    // The first context is given the address, the second a name for it that
    // only the host's resolver knows, spelt afresh each time so that no name
    // cache of the library's holds it.
    const quint32 spelling = QRandomGenerator::global()->bounded(400u);
    const QString name = QStringLiteral("0%1%2.0%3%4")
                             .arg(spelling % 2 ? QStringLiteral("x") : QStringLiteral("X"))
                             .arg(QString(int(spelling / 2 % 10), u'0') + QStringLiteral("7f"))
                             .arg(spelling / 20 % 2 ? QStringLiteral("x") : QStringLiteral("X"))
                             .arg(QString(int(spelling / 40 % 10), u'0') + QStringLiteral("1"));
    QList<pid_t> served;
    for (const QString& host : {target.server, name}) {
        auto context = contextFor(target);
        ASSERT_TRUE(context);
        target.server = host;
        const smb::FileId id = context->open(target, O_RDONLY, 0);
        EXPECT_NE(id, 0) << host.toStdString() << ": " << strerror(errno);
        if (id) {
            EXPECT_EQ(context->close(id), 0);
        }
        noteWorkers(served);
    }
    EXPECT_EQ(served.size(), 1) << "one worker served both";
    qputenv("HOME", previousHome);
}

// However a worker's contexts alternate between listings and the files
// opened on their connections, it serves a bounded number of them before a
// fresh process takes its place.
TEST(SmbAccess, AWorkerServesBoundedContextsWhateverTheyAre)
{
    SambaServer server(SambaServer::Generation::SMB2);
    startWithOneFile(server);
    if (HasFatalFailure())
        return;
    const QString folder = server.url(QStringLiteral("private"), QStringLiteral("folder"));
    const QString address = server.url(QStringLiteral("private"), QStringLiteral("folder/f.txt"));
    QList<pid_t> seen;
    for (int round = 0; round < 80 && seen.size() < 2; ++round) {
        listOnce(folder);
        ASSERT_EQ(readSmall(address), "two") << "round " << round;
        noteWorkers(seen);
    }
    EXPECT_GE(seen.size(), 2) << "one worker served 160 contexts";
}

// ---- a file read from its start, ahead on connections of its own (SMB1, SMB3) -----------

constexpr qint64 MiB = 1024 * 1024;

// Every 4-byte word holds its own offset: a piece handed out in the wrong
// place or order shows, and where.
QByteArray numberedBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += 4) {
        const quint32 word = quint32(at) ^ 0x5a5a5a5au;
        std::memcpy(bytes.data() + at, &word, size_t(std::min<qint64>(4, size - at)));
    }
    return bytes;
}

qint64 firstDifference(const QByteArray& a, const QByteArray& b)
{
    const qint64 n = std::min(a.size(), b.size());
    for (qint64 i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? -1 : n;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A server of the generation with a file of numbered bytes (large enough to
// be read ahead), opened as the program opens it there (SMB1: the shared
// file context; SMB3: a connection of the file's own); the file's own
// worker and connection are noted. A file is read ahead as soon as enough of
// it was read in order, however short the time that took.
class SmbReadAhead : public ::testing::TestWithParam<SambaServer::Generation> {
protected:
    static constexpr qint64 kSize = 40 * MiB + 12345;

    bool smb1() const { return GetParam() == SambaServer::Generation::SMB1; }

    void SetUp() override
    {
        smb::SequentialReads::setReadingBeforeAheadMs(0);
        m_threadsBefore = threadCount();
        ASSERT_TRUE(m_server.start()) << m_server.error().toStdString();
        m_bytes = numberedBytes(kSize);
        write(m_server.privatePath() + QStringLiteral("/big.bin"), m_bytes);
        if (HasFatalFailure())
            return;
        m_address = m_server.url(QStringLiteral("private"), QStringLiteral("big.bin")).toUtf8();
        ASSERT_TRUE(openFile()) << strerror(errno);
        m_ownWorkers = workers();
        m_ownConnections = m_server.processes();
    }
    void TearDown() override
    {
        if (isOpen())
            closeFile();
        smb::SequentialReads::setReadingBeforeAheadMs(m_readingBeforeAheadMs);
    }

    bool openFile()
    {
        if (smb1())
            return (m_fd = sambaOpen(m_address.constData(), O_RDONLY, 0)) >= 0;
        return bool(m_file = KNSMB2::open(QUrl(QString::fromUtf8(m_address))));
    }
    bool isOpen() const { return m_fd >= 0 || m_file; }
    qint64 readFile(char* buffer, qint64 size, const smb::Cancel* cancel = nullptr)
    {
        if (smb1())
            return sambaRead(m_fd, buffer, size_t(size), cancel);
        return KNSMB2::read(m_file.get(), buffer, size, cancel);
    }
    qint64 seekFile(qint64 offset)
    {
        if (smb1())
            return sambaLseek(m_fd, off_t(offset), SEEK_SET);
        return KNSMB2::seek(m_file.get(), offset, SEEK_SET);
    }
    int closeFile()
    {
        int result = 0;
        if (smb1())
            result = sambaClose(m_fd);
        else
            KNSMB2::close(m_file.get());
        m_fd = -1;
        m_file.reset();
        return result;
    }

    // Reads `count` bytes in 1 MiB reads from the offset `from` and checks them.
    void readChecked(qint64 from, qint64 count)
    {
        QByteArray buffer(MiB, Qt::Uninitialized);
        for (qint64 at = from; at < from + count; at += MiB) {
            ASSERT_EQ(readFile(buffer.data(), MiB), MiB) << strerror(errno) << " at " << at;
            ASSERT_TRUE(buffer == m_bytes.mid(at, MiB)) << "at " << at;
        }
    }

    // Reads `count` bytes from the start in 1 MiB reads and checks them; the
    // read-ahead is under way after it.
    void readFirst(qint64 count)
    {
        readChecked(0, count);
        if (HasFatalFailure())
            return;
        m_readSoFar = count;
        ASSERT_TRUE(QTest::qWaitFor([&] { return workers().size() > m_ownWorkers.size(); }, 10000))
            << "the file is read ahead on connections of its own";
    }

    // Nothing of the read-ahead is left: no connection but the file's own, no
    // thread beyond those before the open, no worker but the file's own (and,
    // SMB2/3, the spare one without a connection that the next file takes).
    void expectNothingLeft(const char* when)
    {
        const auto workersLeft = [&] {
            QList<pid_t> left;
            for (pid_t pid : workers())
                if (!m_ownWorkers.contains(pid))
                    left.append(pid);
            return left.size();
        };
        const qsizetype spare = smb1() ? 0 : 1;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return workersLeft() <= spare && processesSince(m_server, m_ownConnections).isEmpty()
                    && threadCount() <= m_threadsBefore;
            },
            10000))
            << when << ": workers besides the file's own " << workersLeft() << " (at most " << spare
            << "), connections added " << processesSince(m_server, m_ownConnections).size() << ", threads "
            << threadCount() << " (before " << m_threadsBefore << ")";
    }

    const int m_readingBeforeAheadMs = smb::SequentialReads::readingBeforeAheadMs();
    SambaServer m_server {GetParam()};
    QByteArray m_bytes;
    QByteArray m_address;
    int m_fd = -1;
    std::shared_ptr<KNSMB2File> m_file;
    int m_threadsBefore = 0;
    qint64 m_readSoFar = 0;
    QList<pid_t> m_ownWorkers;
    QList<pid_t> m_ownConnections;
};

// Read to the end in reads of one size (a whole number of the read-ahead's
// pieces or not), the file comes whole and in order, and the connections it
// was read ahead on have ended by the time the end is read, before the close.
TEST_P(SmbReadAhead, AFileReadFromItsStartComesWholeAndInOrderAndItsExtraConnectionsEnd)
{
    for (const qint64 readSize : {MiB, qint64(300001)}) {
        SCOPED_TRACE(testing::Message() << "reads of " << readSize);
        if (!isOpen()) {
            ASSERT_TRUE(openFile()) << strerror(errno);
            // An SMB2/3 file has a worker and connection of its own.
            m_ownWorkers = workers();
            m_ownConnections = m_server.processes();
        }
        QByteArray got;
        QByteArray buffer(readSize, Qt::Uninitialized);
        qsizetype mostWorkers = 0;
        for (;;) {
            const qint64 n = readFile(buffer.data(), readSize);
            ASSERT_GE(n, 0) << strerror(errno) << " at " << got.size();
            if (n == 0)
                break;
            got.append(buffer.constData(), n);
            mostWorkers = std::max(mostWorkers, workers().size());
        }
        EXPECT_GT(mostWorkers, m_ownWorkers.size()) << "read ahead on connections of its own";
        EXPECT_EQ(got.size(), kSize);
        EXPECT_EQ(firstDifference(got, m_bytes), -1) << "the first byte out of place";
        expectNothingLeft("at the end of the file");
        EXPECT_EQ(closeFile(), 0);
    }
}

// A read waiting on a server that stopped answering returns when cancelled,
// without waiting for the server: the server stays stopped until the read has
// returned (a read that waited for it would return only at its time limit,
// timed out), and it fails as cancelled. Over SMB2/3, where the file has a
// connection of its own, the close does not wait for the silent server
// either (it would otherwise end only at the time limit of 30 s). The close
// leaves nothing behind.
TEST_P(SmbReadAhead, ACancelledReadReturnsAtOnceAndTheCloseLeavesNothingBehind)
{
    ASSERT_GE(KNSMB2::timeLimitMs(), 30000);
    readFirst(12 * MiB);
    if (HasFatalFailure())
        return;
    m_server.pause();
    smb::Cancel cancel;
    std::atomic<bool> returned {false};
    qint64 last = 0;
    int error = 0;
    QByteArray more;
    std::thread reader([&] {
        QByteArray buffer(MiB, Qt::Uninitialized);
        for (;;) {
            last = readFile(buffer.data(), MiB, &cancel);
            error = errno;
            if (last <= 0)
                break;
            more.append(buffer.constData(), last);
        }
        returned = true;
    });
    EXPECT_FALSE(QTest::qWaitFor([&] { return returned.load(); }, 500)) << "the reads wait on the silent server";
    cancel.cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 20000)) << "the cancelled read waits on the server";
    if (!returned)
        m_server.resume(); // the read ends, at least at its time limit
    reader.join();
    EXPECT_EQ(last, -1);
    EXPECT_EQ(error, ECANCELED) << strerror(error);
    EXPECT_LT(more.size(), kSize - m_readSoFar);
    EXPECT_EQ(firstDifference(more, m_bytes.mid(m_readSoFar, more.size())), -1) << "what came before the cancel";
    if (!smb1()) {
        std::atomic<bool> closed {false};
        std::thread closer([&] {
            closeFile();
            closed = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return closed.load(); }, 20000)) << "the close waits on the silent server";
        if (!closed)
            m_server.resume();
        closer.join();
    }
    m_server.resume();
    if (isOpen()) {
        EXPECT_EQ(closeFile(), 0);
    }
    expectNothingLeft("after the close");
}

// A server that goes away while the file is read ahead fails the read: the
// reader never sees the file end early, and what came before is the file's.
TEST_P(SmbReadAhead, AServerGoneWhileReadingAheadFailsTheReadInsteadOfEndingTheFile)
{
    readFirst(14 * MiB);
    if (HasFatalFailure())
        return;
    m_server.kill();
    QByteArray buffer(MiB, Qt::Uninitialized);
    QByteArray more;
    qint64 last = 0;
    for (;;) {
        last = readFile(buffer.data(), MiB);
        if (last <= 0)
            break;
        more.append(buffer.constData(), last);
    }
    EXPECT_EQ(last, -1) << "the read fails instead of ending the file early, after " << more.size() << " bytes";
    EXPECT_LT(more.size(), kSize - m_readSoFar);
    EXPECT_EQ(firstDifference(more, m_bytes.mid(m_readSoFar, more.size())), -1) << "what came before the failure";
    closeFile();
    m_ownConnections.clear(); // the server and its connections are gone
    expectNothingLeft("after the close");
}

// Connections of the read-ahead that die (their workers killed) cost nothing
// but speed: the file's own connection reads on from where they failed.
TEST_P(SmbReadAhead, AReadAheadWhoseWorkersDieLeavesTheFileReadingOnItsOwnConnection)
{
    readFirst(12 * MiB);
    if (HasFatalFailure())
        return;
    int killed = 0;
    for (pid_t pid : workers())
        if (!m_ownWorkers.contains(pid))
            killed += ::kill(pid, SIGKILL) == 0 ? 1 : 0;
    ASSERT_GE(killed, 1);
    QByteArray buffer(MiB, Qt::Uninitialized);
    QByteArray more;
    for (;;) {
        const qint64 n = readFile(buffer.data(), MiB);
        ASSERT_GE(n, 0) << strerror(errno) << " after " << more.size() << " bytes";
        if (n == 0)
            break;
        more.append(buffer.constData(), n);
    }
    EXPECT_EQ(more.size(), kSize - m_readSoFar);
    EXPECT_EQ(firstDifference(more, m_bytes.mid(m_readSoFar)), -1) << "the first byte out of place";
    EXPECT_EQ(closeFile(), 0);
    expectNothingLeft("after the close");
}

// Bytes the processes have read (from files, pipes and the like).
qint64 bytesRead(const QList<pid_t>& pids)
{
    qint64 total = 0;
    for (pid_t pid : pids) {
        QFile io(QStringLiteral("/proc/%1/io").arg(pid));
        if (!io.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : io.readAll().split('\n'))
            if (line.startsWith("rchar:"))
                total += line.mid(6).trimmed().toLongLong();
    }
    return total;
}

// Once the read-ahead's connections stall (their workers stopped), no read
// waits for them: what they had read comes in order, and the file's own
// connection reads the rest.
TEST_P(SmbReadAhead, AReadAheadThatStallsHoldsUpNoRead)
{
    readFirst(12 * MiB);
    if (HasFatalFailure())
        return;
    QList<pid_t> aheadWorkers;
    for (pid_t pid : workers())
        if (!m_ownWorkers.contains(pid))
            aheadWorkers.append(pid);
    // The reader stays where it is while the server's processes for the
    // read-ahead's connections read a window's worth of the file.
    const qint64 window = smb::ReadAhead::kWindow * smb::ReadAhead::kPieceSize;
    EXPECT_TRUE(QTest::qWaitFor([&] { return bytesRead(processesSince(m_server, m_ownConnections)) >= window; }, 20000))
        << "the read-ahead's connections read " << bytesRead(processesSince(m_server, m_ownConnections));
    for (pid_t pid : aheadWorkers)
        ::kill(pid, SIGSTOP);
    std::atomic<bool> done {false};
    QByteArray more;
    qint64 last = 0;
    std::thread reader([&] {
        QByteArray buffer(MiB, Qt::Uninitialized);
        while ((last = readFile(buffer.data(), MiB)) > 0)
            more.append(buffer.constData(), last);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000)) << "a read waits for the stalled read-ahead";
    for (pid_t pid : aheadWorkers)
        ::kill(pid, SIGCONT);
    reader.join();
    EXPECT_EQ(last, 0) << strerror(errno);
    EXPECT_EQ(more.size(), kSize - m_readSoFar);
    EXPECT_EQ(firstDifference(more, m_bytes.mid(m_readSoFar)), -1) << "the first byte out of place";
    EXPECT_EQ(closeFile(), 0);
    expectNothingLeft("after the close");
}

// An engine that probes a file as it does an mp4's (its first reads, then
// the end, where the index may be, then back) has not read it in order for
// long: no connection is logged on for a read-ahead, while the engine looks
// at what it read nor afterwards. A file read in order from its start, as a
// .ts is played, is read ahead on connections that log on.
TEST_P(SmbReadAhead, AFileProbedAndSeekedAfterItsFirstReadsLogsNothingOnWhileOneReadInOrderIsReadAhead)
{
    const int logOns = m_server.logOns();
    ASSERT_GT(logOns, 0) << "the file's own connection logged on";
    readChecked(0, 2 * MiB);
    EXPECT_FALSE(QTest::qWaitFor([&] { return m_server.logOns() > logOns; }, 2000))
        << "a read-ahead logged on after the first reads";
    const qint64 tail = kSize - MiB;
    ASSERT_EQ(seekFile(tail), tail) << strerror(errno);
    readChecked(tail, MiB);
    ASSERT_EQ(seekFile(2 * MiB), 2 * MiB) << strerror(errno);
    readChecked(2 * MiB, 12 * MiB);
    EXPECT_EQ(m_server.logOns(), logOns) << "log-ons beyond the file's own";
    EXPECT_EQ(closeFile(), 0);

    ASSERT_TRUE(openFile()) << strerror(errno);
    m_ownWorkers = workers();
    const int opened = m_server.logOns();
    readFirst(12 * MiB);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.logOns() > opened; }, 10000))
        << "read in order from its start, the file is read ahead on connections that log on";
}

INSTANTIATE_TEST_SUITE_P(Generations, SmbReadAhead,
                         ::testing::Values(SambaServer::Generation::SMB1, SambaServer::Generation::SMB2),
                         [](const testing::TestParamInfo<SambaServer::Generation>& info) {
                             return info.param == SambaServer::Generation::SMB1 ? "SMB1" : "SMB3";
                         });

} // namespace
