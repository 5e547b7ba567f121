// Both generations straight on the platform layer against real Samba servers:
// SMB2/3 reaches only the later server and SMB1 only the NT1 one (so the
// protocol range really is set per call), and the SMB1 contexts, shared by
// every file, keep apart log-ons with other passwords and servers on other
// ports of the same address; an SMB2/3 worker serves one file after another,
// each on a connection and log-on of its own.
#include "platform/smb/KNSMB2.h"
#include "platform/smb/KNSamba.h"
#include "platform/smb/SmbClient.h"
#include "servers/SambaServer.h"
#include "servers/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <chrono>

#include <fcntl.h>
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
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<pid_t> now = server.processes();
            return std::none_of(connection.begin(), connection.end(), [&](pid_t pid) { return now.contains(pid); });
        },
        10000))
        << "the closed file's connection ends";

    errno = 0;
    EXPECT_FALSE(KNSMB2::open(QUrl(server.url(QStringLiteral("private"), QStringLiteral("folder/f.txt"), server.user(),
                                              QStringLiteral("bad")))));
    EXPECT_TRUE(errno == EACCES || errno == EPERM) << strerror(errno);
    EXPECT_EQ(readSmall(address), "two");
    EXPECT_EQ(workers(), started) << "one worker served the three files";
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

} // namespace
