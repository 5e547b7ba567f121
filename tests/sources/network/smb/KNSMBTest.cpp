// KNSMB against real Samba servers on loopback (one that speaks SMB1 only,
// one that speaks SMB2 and later only): the POSIX-like handle API over both
// generations (identical bytes through read and every kind of seek), handle
// numbering, the per-host generation memory with its fall-back, log-on
// failures, removal of files and trees, a silent or crashed server, several
// threads at once, and names with characters that need escaping.
#include "access/smb/KNSMB.h"
#include "access/smb/KNSMB3Browser.h"
#include "access/smb/KNSMBCredentials.h"
#include "access/smb/KNSMBMediaReader.h"
#include "access/smb/KNSMBSettings.h"
#include "platform/foundation/Dispatch.h"
#include "platform/smb/KNSMB2.h"
#include "platform/smb/KNSambaContext.h"
#include "servers/SambaServer.h"
#include "servers/ServerProcess.h"
#include "support/ActiveSmbApplication.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <thread>

namespace {

using Generation = SambaServer::Generation;

// The key a server's generation is remembered under: its address and port.
QString serverKey(const SambaServer& samba)
{
    return QStringLiteral("127.0.0.1:%1").arg(samba.port());
}

// Known bytes: every offset has its own value, so a read from the wrong
// place or a byte lost shows.
QByteArray knownBytes(qint64 size, quint32 seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every log line written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList all() const
    {
        QMutexLocker lock(&mutex());
        return lines();
    }
    bool contains(const QString& text) const { return all().contains(text); }
    QString joined() const { return all().join(QLatin1Char('\n')); }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        QMutexLocker lock(&mutex());
        lines().append(message);
    }
    QtMessageHandler m_previous;
};

class KNSMBTest : public ::testing::TestWithParam<Generation> {
protected:
    void SetUp() override
    {
        KNSMB::resetShared();
        KNSMBSettings::shared().setSmb2(true);
        KNSMB2::setTimeLimitMs(KNSMB2::defaultTimeLimitMs);
    }
    void TearDown() override
    {
        KNSMB::resetShared();
        KNSMB2::setTimeLimitMs(KNSMB2::defaultTimeLimitMs);
    }

    SambaServer& server(Generation generation)
    {
        std::unique_ptr<SambaServer>& slot = generation == Generation::SMB1 ? m_smb1 : m_smb2;
        if (!slot) {
            slot = std::make_unique<SambaServer>(generation);
            if (!slot->start())
                ADD_FAILURE() << "Samba did not start: " << slot->error().toStdString();
        }
        return *slot;
    }
    SambaServer& server() { return server(GetParam()); }

    static int open(const QString& address) { return KNSMB::shared().open(address.toUtf8().constData(), 0, 0); }

    // Reads until the end of the file (or a failure) in pieces of `chunk`.
    static QByteArray readAll(int handle, qint64 chunk = 1024 * 1024, qint64* failure = nullptr)
    {
        QByteArray result;
        QByteArray buffer(chunk, Qt::Uninitialized);
        for (;;) {
            const qint64 n = KNSMB::shared().read(handle, buffer.data(), quint64(chunk));
            if (n < 0 && failure)
                *failure = n;
            if (n <= 0)
                break;
            result.append(buffer.constData(), n);
        }
        return result;
    }

    // Eight threads at once, each opening `address(i)` and reading it in
    // 256 KiB pieces: 1 for each that got knownBytes(size, seed + i), 0 for
    // other bytes, minus the errno for an open that failed.
    static std::vector<int> readInEightThreads(const std::function<QString(int)>& address, qint64 size, quint32 seed)
    {
        std::vector<std::thread> threads;
        std::vector<int> same(8, 0);
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                const int handle = open(address(i));
                if (handle < 1) {
                    same[size_t(i)] = -errno;
                    return;
                }
                same[size_t(i)] = readAll(handle, 256 * 1024) == knownBytes(size, seed + quint32(i)) ? 1 : 0;
                KNSMB::shared().close(handle);
            });
        for (std::thread& thread : threads)
            thread.join();
        return same;
    }

    std::unique_ptr<SambaServer> m_smb1;
    std::unique_ptr<SambaServer> m_smb2;
};

std::string generationName(const ::testing::TestParamInfo<Generation>& info)
{
    return info.param == Generation::SMB1 ? "SMB1" : "SMB3";
}

TEST_P(KNSMBTest, ReadsAndSeeksKnownBytes)
{
    SambaServer& samba = server();
    const qint64 size = 10 * 1024 * 1024;
    const QByteArray bytes = knownBytes(size);
    ASSERT_TRUE(writeFile(samba.privatePath() + QStringLiteral("/media/big.bin"), bytes));

    const int handle = open(samba.url(QStringLiteral("private"), QStringLiteral("media/big.bin")));
    ASSERT_GE(handle, 1);
    KNSMB& smb = KNSMB::shared();
    EXPECT_EQ(smb.serversCache().value(serverKey(samba), GetParam() != Generation::SMB2), GetParam() == Generation::SMB2)
        << "the generation that served the host is remembered";

    EXPECT_EQ(smb.seek(handle, 0, 2), size) << "the size comes from seeking to the end";
    EXPECT_EQ(readAll(handle).size(), 0) << "at the end there is nothing more";

    EXPECT_EQ(smb.seek(handle, 0, 0), 0);
    EXPECT_EQ(readAll(handle) == bytes, true) << "the whole file in 1 MiB reads";

    QByteArray buffer(300000, Qt::Uninitialized);
    EXPECT_EQ(smb.seek(handle, 1234567, 0), 1234567);
    ASSERT_EQ(smb.read(handle, buffer.data(), 300000), 300000);
    EXPECT_EQ(buffer, bytes.mid(1234567, 300000));
    EXPECT_EQ(smb.seek(handle, 1000, 1), 1234567 + 300000 + 1000) << "relative to the current offset";
    ASSERT_EQ(smb.read(handle, buffer.data(), 300000), 300000);
    EXPECT_EQ(buffer, bytes.mid(1234567 + 301000, 300000));
    EXPECT_EQ(smb.seek(handle, -5000, 1), 1234567 + 601000 - 5000) << "backwards from the current offset";
    EXPECT_EQ(smb.seek(handle, -100, 2), size - 100);
    ASSERT_EQ(smb.read(handle, buffer.data(), 300000), 100) << "a read across the end stops there";
    EXPECT_EQ(buffer.left(100), bytes.right(100));
    EXPECT_EQ(smb.read(handle, buffer.data(), 300000), 0);

    smb.close(handle);
    EXPECT_EQ(smb.read(handle, buffer.data(), 10), -1);
    EXPECT_EQ(smb.seek(handle, 0, 0), -1);
    smb.close(handle); // nothing happens
    EXPECT_EQ(smb.openFileCount(), 0);
}

TEST_P(KNSMBTest, HandlesCountUpAndFailedOpensTakeNone)
{
    SambaServer& samba = server();
    ASSERT_TRUE(writeFile(samba.privatePath() + QStringLiteral("/a.bin"), knownBytes(1000)));
    const QString good = samba.url(QStringLiteral("private"), QStringLiteral("a.bin"));
    const QString missing = samba.url(QStringLiteral("private"), QStringLiteral("missing.bin"));
    KNSMB& smb = KNSMB::shared();

    EXPECT_EQ(open(good), 1);
    EXPECT_EQ(open(missing), -1);
    EXPECT_EQ(open(good), 2);
    EXPECT_EQ(open(good), 3);
    smb.close(2);
    EXPECT_EQ(smb.read(2, nullptr, 0), -1) << "a closed handle is gone";
    EXPECT_EQ(open(good), 4) << "numbers are never reused";
    EXPECT_EQ(smb.openFileCount(), 3);
    for (int handle : {1, 3, 4})
        smb.close(handle);
    EXPECT_EQ(smb.openFileCount(), 0);
}

// Against a server of one generation the other generation's attempt fails
// at negotiation; the errno that comes back is the server's answer.
TEST_P(KNSMBTest, LogOnFailuresFailTheOpenAndKeepTheirErrno)
{
    SambaServer& samba = server();
    ASSERT_TRUE(writeFile(samba.privatePath() + QStringLiteral("/p.bin"), knownBytes(10, 1)));
    ASSERT_TRUE(writeFile(samba.publicPath() + QStringLiteral("/g.bin"), knownBytes(10, 2)));
    LogCapture log;

    struct Case {
        const char* what;
        QString address;
        bool opens;
        QList<int> errors; // acceptable errno values when it fails
    };
    const QList<Case> cases = {
        {"guest on the guest share", samba.url(QStringLiteral("public"), QStringLiteral("g.bin"), false), true, {}},
        {"the user on the guest share", samba.url(QStringLiteral("public"), QStringLiteral("g.bin")), true, {}},
        {"wrong password", samba.url(QStringLiteral("private"), QStringLiteral("p.bin"), samba.user(), QStringLiteral("wrong")),
         false, {EACCES, EPERM}},
        {"a name with ;",
         samba.url(QStringLiteral("private"), QStringLiteral("p.bin"), samba.mappedUser(), samba.password()), true, {}},
        {"the empty password",
         samba.url(QStringLiteral("private"), QStringLiteral("p.bin"), samba.passwordlessUser(), QString()), true, {}},
        {"guest on the user's share", samba.url(QStringLiteral("private"), QStringLiteral("p.bin"), false), false, {EACCES, EPERM}},
        {"missing share", samba.url(QStringLiteral("nothing"), QStringLiteral("p.bin")), false, {ENOENT, ENODEV, EACCES}},
        {"missing file", samba.url(QStringLiteral("private"), QStringLiteral("none.bin")), false, {ENOENT}},
        {"share only", samba.url(QStringLiteral("private"), QString()), false, {}},
        {"not an address", QStringLiteral("smb:/"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KNSMB::shared().resetServersCache();
        errno = 0;
        const int handle = open(c.address);
        const int error = errno;
        if (c.opens) {
            EXPECT_GE(handle, 1);
            KNSMB::shared().close(handle);
            continue;
        }
        EXPECT_EQ(handle, -1);
        if (!c.errors.isEmpty()) {
            EXPECT_TRUE(c.errors.contains(error)) << "errno " << error << " " << strerror(error);
        }
        EXPECT_FALSE(KNSMB::shared().serversCache().contains(serverKey(samba))) << "a server that failed is forgotten";
    }
    // A good log-on still works after the failures.
    const int handle = open(samba.url(QStringLiteral("private"), QStringLiteral("p.bin")));
    EXPECT_GE(handle, 1);
    KNSMB::shared().close(handle);

    EXPECT_FALSE(log.joined().contains(samba.password())) << "no password in any log line";
    EXPECT_FALSE(log.joined().contains(QStringLiteral("wrong"))) << "no password in any log line";
}

TEST_P(KNSMBTest, RemovesAFileAndAThreeLevelTree)
{
    SambaServer& samba = server();
    const QString root = samba.privatePath();
    ASSERT_TRUE(writeFile(root + QStringLiteral("/single.txt"), "x"));
    for (const char* file : {"tree/a.txt", "tree/one/b.txt", "tree/one/two/c.txt", "tree/one/two/three/d.txt",
                             "tree/other/e.txt", "tree/one/two/three/f g;#%41.txt"})
        ASSERT_TRUE(writeFile(root + QLatin1Char('/') + QLatin1String(file), "data"));
    QDir().mkpath(root + QStringLiteral("/tree/empty"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/beside/keep.txt"), "stay"));
    KNSMB& smb = KNSMB::shared();

    EXPECT_TRUE(smb.removeFile(samba.url(QStringLiteral("private"), QStringLiteral("single.txt"))));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/single.txt")));
    EXPECT_FALSE(smb.removeFile(samba.url(QStringLiteral("private"), QStringLiteral("single.txt")))) << "already gone";
    EXPECT_FALSE(smb.serversCache().contains(serverKey(samba))) << "a failed removal forgets the server";

    EXPECT_TRUE(smb.removeFolder(samba.url(QStringLiteral("private"), QStringLiteral("tree"))));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/tree")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/beside/keep.txt"))) << "nothing outside the folder is touched";
    EXPECT_EQ(smb.serversCache().value(serverKey(samba), GetParam() != Generation::SMB2), GetParam() == Generation::SMB2);
}

TEST_P(KNSMBTest, TreeRemovalStopsAtASubFolderThatCannotBeRemoved)
{
    SambaServer& samba = server();
    const QString root = samba.privatePath() + QStringLiteral("/tree");
    // The server hides and keeps "kept-by-server" entries, so "blocked" stays.
    ASSERT_TRUE(writeFile(root + QStringLiteral("/blocked/kept-by-server.txt"), "x"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/blocked/gone.txt"), "x"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/file.txt"), "x"));

    EXPECT_FALSE(KNSMB::shared().removeFolder(samba.url(QStringLiteral("private"), QStringLiteral("tree"))));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/blocked/kept-by-server.txt")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/blocked/gone.txt"))) << "the sub-folder was walked";
    if (GetParam() == Generation::SMB2) {
        EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/file.txt"))) << "SMB2/3 removes files after folders: untouched";
    }
}

// Names that an address must escape. Characters Windows forbids in names
// ("?", "*", ":", "<", ">", "|", "\"") cannot be addressed over SMB at all
// (the server answers "name invalid"), so none is among them.
TEST_P(KNSMBTest, OpensAndRemovesNamesThatNeedEscaping)
{
    SambaServer& samba = server();
    QString longName;
    while (longName.toUtf8().size() + 2 <= 255 - 4)
        longName += QStringLiteral("é");
    while (longName.toUtf8().size() < 255 - 4)
        longName += QLatin1Char('x');
    longName += QStringLiteral(".bin");
    ASSERT_EQ(longName.toUtf8().size(), 255);
    const QStringList names = {QStringLiteral("semi;colon.bin"), QStringLiteral("hash#mark.bin"), QStringLiteral("%41.bin"),
                               QStringLiteral("with  spaces .bin"), QStringLiteral("query&x=1+[a]@b's!.bin"), longName};
    quint32 seed = 10;
    for (const QString& name : names)
        ASSERT_TRUE(writeFile(samba.privatePath() + QStringLiteral("/names dir/") + name, knownBytes(5000, seed++)));

    seed = 10;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const int handle = open(samba.url(QStringLiteral("private"), QStringLiteral("names dir/") + name));
        ASSERT_GE(handle, 1);
        EXPECT_EQ(readAll(handle), knownBytes(5000, seed++));
        KNSMB::shared().close(handle);
    }
    EXPECT_TRUE(KNSMB::shared().removeFolder(samba.url(QStringLiteral("private"), QStringLiteral("names dir"))));
    EXPECT_FALSE(QFileInfo::exists(samba.privatePath() + QStringLiteral("/names dir")));
}

TEST_P(KNSMBTest, EightThreadsAndTwoHandlesOnOneFileReadTheirOwnBytes)
{
    SambaServer& samba = server();
    const qint64 size = 3 * 1024 * 1024 + 17;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(writeFile(samba.privatePath() + QStringLiteral("/par/%1.bin").arg(i), knownBytes(size, quint32(100 + i))));

    const auto eight = [&](int i) { return samba.url(QStringLiteral("private"), QStringLiteral("par/%1.bin").arg(i)); };
    EXPECT_EQ(readInEightThreads(eight, size, 100), std::vector<int>(8, 1)) << "each thread got its own file's bytes";

    // Two handles on one file, read at once from different offsets.
    const QString address = samba.url(QStringLiteral("private"), QStringLiteral("par/0.bin"));
    const QByteArray expected = knownBytes(size, 100);
    const int first = open(address);
    const int second = open(address);
    ASSERT_GE(first, 1);
    ASSERT_GE(second, 1);
    QByteArray fromFirst, fromSecond;
    std::thread a([&] { fromFirst = readAll(first, 100000); });
    std::thread b([&] {
        KNSMB::shared().seek(second, size / 2, 0);
        fromSecond = readAll(second, 300000);
    });
    a.join();
    b.join();
    EXPECT_TRUE(fromFirst == expected);
    EXPECT_TRUE(fromSecond == expected.mid(size / 2));
    KNSMB::shared().close(first);
    KNSMB::shared().close(second);
}

// SMB1 files share one connection: reading at the end of one and closing it
// must leave the others readable (the library sends a large read as several
// requests at once; started at the end, their replies used to make it drop
// the connection at the next request).
TEST_P(KNSMBTest, ReadsAtTheEndLeaveOtherOpenFilesWorking)
{
    SambaServer& samba = server();
    const qint64 size = 2 * 1024 * 1024 + 5;
    const QString path = samba.privatePath() + QStringLiteral("/end/a.bin");
    ASSERT_TRUE(writeFile(path, knownBytes(size, 7)));
    ASSERT_TRUE(writeFile(samba.privatePath() + QStringLiteral("/end/b.bin"), knownBytes(size * 4, 8)));
    const QString a = samba.url(QStringLiteral("private"), QStringLiteral("end/a.bin"));
    const int b = open(samba.url(QStringLiteral("private"), QStringLiteral("end/b.bin")));
    ASSERT_GE(b, 1);
    KNSMB& smb = KNSMB::shared();
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    QByteArray fromB;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const int handle = open(a);
        ASSERT_GE(handle, 1);
        EXPECT_TRUE(readAll(handle) == knownBytes(size, 7)) << "ends with a read at the end";
        EXPECT_EQ(smb.read(handle, buffer.data(), quint64(buffer.size())), 0);
        smb.close(handle);
        const qint64 n = smb.read(b, buffer.data(), quint64(buffer.size()));
        ASSERT_EQ(n, buffer.size()) << "the other file is still readable: " << strerror(errno);
        fromB.append(buffer);
    }
    EXPECT_TRUE(fromB == knownBytes(size * 4, 8).left(fromB.size()));
    smb.close(b);

    // Past the end as first learnt: a seek back reads up to the end, and a
    // file that grows while open reads on to its new end.
    const int handle = open(a);
    ASSERT_GE(handle, 1);
    EXPECT_EQ(smb.seek(handle, -5, 2), size - 5);
    ASSERT_EQ(smb.read(handle, buffer.data(), quint64(buffer.size())), 5);
    EXPECT_EQ(smb.read(handle, buffer.data(), quint64(buffer.size())), 0);
    QFile grow(path);
    ASSERT_TRUE(grow.open(QIODevice::Append));
    ASSERT_EQ(grow.write("tail"), 4);
    grow.close();
    ASSERT_EQ(smb.read(handle, buffer.data(), quint64(buffer.size())), 4);
    EXPECT_EQ(buffer.left(4), QByteArray("tail"));
    smb.close(handle);
}

// The worker reads the next block ahead once a file is read sequentially.
// Reads and seeks on two handles of one file, each checked against the bytes
// and offset a local file would give: whatever follows two reads in a row
// (a relative seek, a read smaller or larger than the block held, the other
// handle, which on SMB1 shares the worker, a read across the end), what is
// held ahead never shows.
TEST_P(KNSMBTest, ReadingAheadNeverChangesWhatReadsAndSeeksReturn)
{
    SambaServer& samba = server();
    constexpr qint64 MiB = 1024 * 1024;
    const qint64 size = 8 * MiB;
    const QString path = samba.privatePath() + QStringLiteral("/ahead.bin");
    const QByteArray bytes = knownBytes(size, 21);
    ASSERT_TRUE(writeFile(path, bytes));
    const QString address = samba.url(QStringLiteral("private"), QStringLiteral("ahead.bin"));
    const int handles[2] = {open(address), open(address)};
    ASSERT_GE(handles[0], 1);
    ASSERT_GE(handles[1], 1);
    KNSMB& smb = KNSMB::shared();

    enum Kind { Read, Seek };
    struct Step {
        int handle;
        Kind kind;
        qint64 value; // bytes to read, or the seek's offset
        int whence = SEEK_SET;
    };
    const Step steps[] = {
        {0, Read, MiB}, {0, Read, MiB}, {0, Read, MiB},
        {0, Seek, -1000, SEEK_CUR}, {0, Read, MiB},     // from where the program is, not the library
        {0, Read, MiB}, {0, Read, 100000}, {0, Read, 100000}, // less than the block held
        {0, Read, 2 * MiB},                              // more than is left of it
        {0, Seek, 500000}, {0, Read, MiB}, {0, Read, MiB}, // back, and sequential again
        {1, Read, MiB}, {1, Read, MiB}, {1, Read, MiB},  // the other handle meanwhile
        {0, Read, MiB}, {1, Read, MiB}, {0, Read, MiB},
        {0, Seek, -(MiB + MiB / 2), SEEK_END}, {0, Read, MiB}, {0, Read, MiB}, {0, Read, MiB}, // across the end
        {0, Seek, 0, SEEK_CUR},
        {0, Seek, 3 * MiB}, {0, Read, MiB}, {0, Read, MiB}, {0, Read, 2 * MiB}, {0, Read, MiB}, {0, Read, MiB},
        {0, Read, MiB},
        {0, Seek, 0}, {0, Read, 64 * 1024}, {0, Read, 64 * 1024}, {0, Read, 64 * 1024},
    };
    qint64 offsets[2] = {0, 0};
    QByteArray buffer(2 * MiB, Qt::Uninitialized);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        qint64& offset = offsets[step.handle];
        if (step.kind == Seek) {
            const qint64 base = step.whence == SEEK_SET ? 0 : step.whence == SEEK_CUR ? offset : size;
            offset = base + step.value;
            ASSERT_EQ(smb.seek(handles[step.handle], step.value, step.whence), offset);
        } else {
            const qint64 expected = std::min(step.value, size - offset);
            ASSERT_EQ(smb.read(handles[step.handle], buffer.data(), quint64(step.value)), expected);
            ASSERT_TRUE(buffer.left(expected) == bytes.mid(offset, expected)) << "at " << offset;
            offset += expected;
        }
    }

    // A block changed on the server after two reads in a row: a seek to it
    // reads it afresh.
    ASSERT_EQ(smb.seek(handles[0], 0, SEEK_SET), 0);
    ASSERT_EQ(smb.read(handles[0], buffer.data(), quint64(MiB)), MiB);
    ASSERT_EQ(smb.read(handles[0], buffer.data(), quint64(MiB)), MiB);
    const QByteArray changed = knownBytes(MiB, 22);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(2 * MiB) && file.write(changed) == MiB);
    file.close();
    ASSERT_EQ(smb.seek(handles[0], 2 * MiB, SEEK_SET), 2 * MiB);
    ASSERT_EQ(smb.read(handles[0], buffer.data(), quint64(MiB)), MiB);
    EXPECT_TRUE(buffer.left(MiB) == changed);
    smb.close(handles[0]);
    smb.close(handles[1]);
}

INSTANTIATE_TEST_SUITE_P(Generations, KNSMBTest, ::testing::Values(Generation::SMB2, Generation::SMB1), generationName);

// A test process that is killed (at its time limit) leaves its servers'
// system users behind. A later process that gets the same process id must
// still start its own server: the names of its users are its own.
TEST(SambaServerUsers, UsersLeftByAKilledProcessWithTheSamePidDoNotStopTheNextServer)
{
    SambaServer first(Generation::SMB2);
    const QRegularExpressionMatch named =
        QRegularExpression(QStringLiteral("^vtsmb(\\d+)x(\\d+)")).match(first.user());
    ASSERT_TRUE(named.hasMatch()) << first.user().toStdString();
    // The names this process's next server would take if names only told
    // processes apart by their id, as a killed one of the same id left them.
    const QString left = QStringLiteral("vtsmb%1x%2").arg(named.captured(1)).arg(named.captured(2).toInt() + 1);
    for (const QString& name : {left, left + QLatin1Char('n')})
        ASSERT_EQ(testservers::runTool({QStringLiteral("useradd"), QStringLiteral("-M"), QStringLiteral("-N"),
                                        QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), name}),
                  0)
            << name.toStdString();
    const auto removeLeft = qScopeGuard([&left] {
        for (const QString& name : {left, left + QLatin1Char('n')})
            testservers::runTool({QStringLiteral("userdel"), name});
    });
    SambaServer next(Generation::SMB2);
    EXPECT_TRUE(next.start()) << next.error().toStdString();
}

// ---- the choice of generation ------------------------------------------------------------

class KNSMBFallbackTest : public KNSMBTest {};

TEST_F(KNSMBFallbackTest, FallsBackOnceAndRemembersTheGeneration)
{
    SambaServer& smb1 = server(Generation::SMB1);
    ASSERT_TRUE(writeFile(smb1.privatePath() + QStringLiteral("/f.bin"), knownBytes(100)));
    const QString address = smb1.url(QStringLiteral("private"), QStringLiteral("f.bin"));
    KNSMB& smb = KNSMB::shared();

    {
        LogCapture log;
        const int handle = open(address);
        ASSERT_GE(handle, 1);
        smb.close(handle);
        EXPECT_TRUE(log.contains(QStringLiteral("[KNSMB][Open] SMB 2 open: 0"))) << log.joined().toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("[KNSMB][Open] SMB 2 failed, try SMB 1 open: 1")));
        EXPECT_EQ(smb.serversCache().value(serverKey(smb1), true), false);
    }
    {
        LogCapture log;
        const int handle = open(address);
        ASSERT_GE(handle, 1);
        smb.close(handle);
        EXPECT_TRUE(log.contains(QStringLiteral("[KNSMB][Open] SMB 1 open: 1"))) << "SMB1 first from now on: " << log.joined().toStdString();
        EXPECT_FALSE(log.joined().contains(QStringLiteral("SMB 2 open")));
    }
    {
        // Both generations fail: -1 and the host is forgotten, so the switch
        // decides again.
        LogCapture log;
        EXPECT_EQ(open(smb1.url(QStringLiteral("private"), QStringLiteral("missing.bin"))), -1);
        EXPECT_TRUE(log.contains(QStringLiteral("[KNSMB][Open] SMB 1 failed, try SMB 2 open: 0")));
        EXPECT_FALSE(smb.serversCache().contains(serverKey(smb1)));
    }

    // SMB1 first by the switch, against a server of the later generation.
    KNSMBSettings::shared().setSmb2(false);
    smb.resetServersCache();
    SambaServer& smb2 = server(Generation::SMB2);
    ASSERT_TRUE(writeFile(smb2.privatePath() + QStringLiteral("/g.bin"), knownBytes(100, 3)));
    LogCapture log;
    const int handle = open(smb2.url(QStringLiteral("private"), QStringLiteral("g.bin")));
    ASSERT_GE(handle, 1);
    EXPECT_EQ(readAll(handle), knownBytes(100, 3)) << "served by the right server";
    smb.close(handle);
    EXPECT_TRUE(log.contains(QStringLiteral("[KNSMB][Open] SMB 1 failed, try SMB 2 open: 1")));
    EXPECT_EQ(smb.serversCache().value(serverKey(smb2), false), true);
}

TEST_F(KNSMBFallbackTest, RemovalFallsBackAndRemembers)
{
    SambaServer& smb1 = server(Generation::SMB1);
    ASSERT_TRUE(writeFile(smb1.publicPath() + QStringLiteral("/r.txt"), "x"));
    EXPECT_TRUE(KNSMB::shared().removeFile(smb1.url(QStringLiteral("public"), QStringLiteral("r.txt"), false)));
    EXPECT_FALSE(QFile::exists(smb1.publicPath() + QStringLiteral("/r.txt")));
    EXPECT_EQ(KNSMB::shared().serversCache().value(serverKey(smb1), true), false);
}

// Two servers on one address, as an SMB1-only NAS beside an SMB2/3-only
// container: each is remembered by its own host and port, so a listing or an
// open of one never first tries the generation the other one speaks.
TEST_F(KNSMBFallbackTest, TwoServersOnOneAddressEachKeepTheirOwnGeneration)
{
    SambaServer& smb1 = server(Generation::SMB1);
    SambaServer& smb3 = server(Generation::SMB2);
    ASSERT_NE(smb1.port(), smb3.port());
    ASSERT_TRUE(writeFile(smb1.privatePath() + QStringLiteral("/one.bin"), knownBytes(100, 1)));
    ASSERT_TRUE(writeFile(smb3.privatePath() + QStringLiteral("/three.bin"), knownBytes(100, 3)));
    KNSMB& smb = KNSMB::shared();
    // What is remembered ("server=1" for SMB2/3, "=0" for SMB1), sorted.
    const auto sorted = [](QStringList entries) {
        entries.sort();
        return entries.join(u' ').toStdString();
    };
    const auto remembered = [&smb, &sorted] {
        QStringList entries;
        const QHash<QString, bool> memory = smb.serversCache();
        for (auto it = memory.constBegin(); it != memory.constEnd(); ++it)
            entries.append(QStringLiteral("%1=%2").arg(it.key()).arg(int(it.value())));
        return sorted(entries);
    };
    const auto entry = [](const SambaServer& samba, bool smb2) {
        return QStringLiteral("%1=%2").arg(serverKey(samba)).arg(int(smb2));
    };
    // The generations one share listing tried, in order, one a line.
    const auto listShares = [](const SambaServer& samba) {
        LogCapture log;
        QList<KNSMB3ItemPtr> items;
        int error = 0;
        const bool listed = KNSMB3Browser::list(QUrl(samba.url(QString(), QString(), false)),
                                                KNSMBCredentials{samba.user(), samba.password()}, &items, &error);
        EXPECT_TRUE(listed) << "errno " << error;
        QStringList shares;
        for (const KNSMB3ItemPtr& item : std::as_const(items))
            shares.append(item->title());
        EXPECT_TRUE(shares.contains(QStringLiteral("private"))) << shares.join(u' ').toStdString();
        const QRegularExpression attempt(QStringLiteral("^\\[KNSMB\\]\\[List\\] SMB \\d listing"));
        return log.all().filter(attempt).join(u'\n').toStdString();
    };
    const std::string smb1Only = "[KNSMB][List] SMB 1 listing: 1";
    const std::string smb3Only = "[KNSMB][List] SMB 2 listing: 1";

    // The switch says SMB2/3 first: the SMB1 server is learnt by its fall-back,
    // and that says nothing about the other port.
    EXPECT_EQ(listShares(smb1), "[KNSMB][List] SMB 2 listing: 0\n" + smb1Only);
    EXPECT_EQ(remembered(), sorted({entry(smb1, false)}));
    EXPECT_TRUE(smb.isSMB2Host(serverKey(smb3)));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(listShares(smb3), smb3Only) << "the SMB2/3 server is listed in its own generation only";
        EXPECT_EQ(listShares(smb1), smb1Only) << "and the SMB1 server in its own";
        EXPECT_EQ(remembered(), sorted({entry(smb1, false), entry(smb3, true)}));

        // Opens follow the same memory.
        for (const auto& [samba, file, generation] :
             {std::tuple{&smb3, QStringLiteral("three.bin"), 2}, std::tuple{&smb1, QStringLiteral("one.bin"), 1}}) {
            LogCapture log;
            const int handle = open(samba->url(QStringLiteral("private"), file));
            ASSERT_GE(handle, 1);
            smb.close(handle);
            EXPECT_TRUE(log.contains(QStringLiteral("[KNSMB][Open] SMB %1 open: 1").arg(generation)))
                << log.joined().toStdString();
            EXPECT_FALSE(log.joined().contains(QStringLiteral("failed, try"))) << log.joined().toStdString();
        }
    }
}

// An SMB1 listing starts the worker of the slot files open in, so that the
// file opened from the listing next waits for no process start and library
// load before its log-on (the first download from an SMB1 server stood at 0%
// for that on a loaded machine).
TEST_F(KNSMBFallbackTest, AnSmb1ListingStartsTheWorkerTheFileOpenedNextUses)
{
    SambaServer& smb1 = server(Generation::SMB1);
    ASSERT_TRUE(writeFile(smb1.privatePath() + QStringLiteral("/one.bin"), knownBytes(100, 1)));
    // The workers of the file slot: SMB1, with the files' time limit of 3 s.
    const auto fileWorkers = [] {
        QList<pid_t> found;
        for (pid_t pid : testservers::childrenRunning(QStringLiteral("vantroc-smb-worker"))) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(QByteArray("\0smb1\0" "3000\0", 11)))
                found.append(pid);
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    const testsupport::ActiveSmbApplication active;
    QList<pid_t> before;
    // The second time after the program was in the background, which marks
    // the slots' contexts for replacement at their next use.
    for (const bool afterBackground : {false, true}) {
        SCOPED_TRACE(afterBackground ? "after the background" : "first");
        if (afterBackground) {
            KNSambaContext::shared().applicationDidEnterBackground();
            ASSERT_TRUE(foundation::Dispatch::pool()->waitForDone(5000));
        }
        QList<KNSMB3ItemPtr> items;
        int error = 0;
        ASSERT_TRUE(KNSMB3Browser::list(QUrl(smb1.url(QStringLiteral("private"), QString(), false)),
                                        KNSMBCredentials{smb1.user(), smb1.password()}, &items, &error))
            << "errno " << error;
        ASSERT_EQ(KNSMB::shared().serversCache().value(serverKey(smb1), true), false) << "listed over SMB1";
        // (A process just started may show its command line a moment later.)
        ASSERT_TRUE(QTest::qWaitFor([&] { return fileWorkers().size() == 1 && fileWorkers() != before; }, 5000))
            << "a new worker of the file slot runs once the listing is done";
        const QList<pid_t> afterListing = fileWorkers();

        const int handle = open(smb1.url(QStringLiteral("private"), QStringLiteral("one.bin")));
        ASSERT_GE(handle, 1);
        EXPECT_EQ(readAll(handle), knownBytes(100, 1));
        EXPECT_EQ(fileWorkers(), afterListing) << "the open used the worker the listing started";
        KNSMB::shared().close(handle);
        before = afterListing;
    }
}

// A server restarted (a NAS rebooted) or stopped while the program kept its
// SMB1 connections, after a listing or an open that failed on them (a folder
// or file gone): the next listing and open work at once on fresh
// connections, or say the server did not answer, instead of failing as the
// dropped connection did.
TEST_F(KNSMBFallbackTest, AnSmb1ServerRestartedOrStoppedAfterAFailedUseIsUsedAfreshAtOnce)
{
    SambaServer& smb1 = server(Generation::SMB1);
    ASSERT_TRUE(writeFile(smb1.privatePath() + QStringLiteral("/one.bin"), knownBytes(100, 1)));
    const testsupport::ActiveSmbApplication active;
    const KNSMBCredentials login{smb1.user(), smb1.password()};
    const auto listed = [&](const QString& folder) {
        QList<KNSMB3ItemPtr> items;
        int error = 0;
        const bool ok =
            KNSMB3Browser::list(QUrl(smb1.url(QStringLiteral("private"), folder, false)), login, &items, &error);
        return ok ? std::string("listed") : "errno " + std::to_string(error);
    };
    const auto read = [&](const QString& name) {
        const int handle = open(smb1.url(QStringLiteral("private"), name));
        if (handle < 1)
            return "errno " + std::to_string(errno);
        const QByteArray bytes = readAll(handle);
        KNSMB::shared().close(handle);
        return std::string(bytes == knownBytes(100, 1) ? "read" : "other bytes");
    };
    const std::string gone = "errno " + std::to_string(ENOENT);
    const std::string noAnswer = "errno " + std::to_string(ECONNREFUSED);
    KNSMBSettings::shared().setSmb2(false);
    for (const bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "restarted" : "stopped");
        ASSERT_EQ(listed(QString()), "listed");
        ASSERT_EQ(read(QStringLiteral("one.bin")), "read");
        EXPECT_EQ(listed(QStringLiteral("Gone")), gone);
        EXPECT_EQ(read(QStringLiteral("gone.bin")), gone);
        if (restart) {
            const quint16 port = smb1.port();
            smb1.kill();
            ASSERT_TRUE(smb1.start()) << smb1.error().toStdString();
            ASSERT_EQ(smb1.port(), port) << "the same server again, where the connections were";
            EXPECT_EQ(listed(QString()), "listed");
            EXPECT_EQ(read(QStringLiteral("one.bin")), "read");
        } else {
            smb1.stop();
            EXPECT_EQ(listed(QString()), noAnswer);
            EXPECT_EQ(read(QStringLiteral("one.bin")), noAnswer);
        }
    }
}

// The remembered generation is keyed by host and port; an address without a
// port is the server on the SMB port.
TEST(KNSMBServerKey, HostAndPortWithTheSMBPortForNone)
{
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"smb://nas/share/a.mkv", "nas:445"},
        {"smb://user:secret@NAS:445/share", "nas:445"},
        {"smb://nas:8445/", "nas:8445"},
        {"smb://192.168.1.5:139/films", "192.168.1.5:139"},
        {"smb://[fe80::1]:8445/x", "fe80::1:8445"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KNSMB::serverKey(QUrl(QString::fromLatin1(c.address))), QString::fromLatin1(c.key)) << c.address;
    EXPECT_TRUE(KNSMB::serverKey(QUrl(QStringLiteral("smb:///share"))).isNull()) << "no host, no key";
}

// ---- servers that stop answering ---------------------------------------------------------

class KNSMBFaultTest : public KNSMBTest {
protected:
    // Opens a file of known bytes, reads its first `blocksBefore` MiB, lets
    // `breakIt` break something, and expects the reads after it to fail (with
    // `error` when it is not 0) with the right bytes before the failure; after
    // `mend`, a fresh open reads the whole file. From the second block on, the
    // worker reads the next one ahead: what it holds or is still reading when
    // the break comes is either the file's bytes or a failure.
    void expectAFailedReadAndAWorkingReopen(SambaServer& samba, const std::function<void()>& breakIt, int error,
                                            const std::function<void()>& mend, int blocksBefore)
    {
        const QByteArray bytes = knownBytes(10 * 1024 * 1024);
        ASSERT_TRUE(writeFile(samba.privatePath() + QStringLiteral("/f.bin"), bytes));
        const QString address = samba.url(QStringLiteral("private"), QStringLiteral("f.bin"));
        KNSMBSettings::shared().setSmb2(samba.generation() == Generation::SMB2);
        KNSMB& smb = KNSMB::shared();

        const int handle = open(address);
        ASSERT_GE(handle, 1);
        QByteArray buffer(1024 * 1024, Qt::Uninitialized);
        const qint64 before = qint64(blocksBefore) * buffer.size();
        for (int block = 0; block < blocksBefore; ++block) {
            ASSERT_EQ(smb.read(handle, buffer.data(), quint64(buffer.size())), buffer.size());
            ASSERT_TRUE(buffer == bytes.mid(block * buffer.size(), buffer.size())) << "block " << block;
        }
        breakIt();
        qint64 failure = 0;
        errno = 0;
        const QByteArray rest = readAll(handle, 1024 * 1024, &failure);
        EXPECT_EQ(failure, -1) << "the read fails instead of ending the file early";
        if (error) {
            EXPECT_EQ(errno, error) << strerror(errno);
        }
        EXPECT_LT(rest.size(), bytes.size() - before);
        EXPECT_TRUE(rest == bytes.mid(before, rest.size())) << "what came before the failure is right";
        smb.close(handle);

        mend();
        const int again = open(address);
        ASSERT_GE(again, 1);
        EXPECT_TRUE(readAll(again) == bytes);
        smb.close(again);
    }
};

TEST_P(KNSMBFaultTest, APausedServerFailsAfterTheTimeLimit)
{
    SambaServer& samba = server();
    ASSERT_TRUE(writeFile(samba.privatePath() + QStringLiteral("/f.bin"), knownBytes(4 * 1024 * 1024)));
    const QString address = samba.url(QStringLiteral("private"), QStringLiteral("f.bin"));
    KNSMB2::setTimeLimitMs(1500);
    KNSMBSettings::shared().setSmb2(GetParam() == Generation::SMB2);
    KNSMB& smb = KNSMB::shared();

    // A request on an open file.
    const int handle = open(address);
    ASSERT_GE(handle, 1);
    samba.pause();
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    errno = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(smb.read(handle, buffer.data(), quint64(buffer.size())), -1);
    EXPECT_EQ(errno, ETIMEDOUT) << strerror(errno);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(15)) << "the request did not wait for ever";
    smb.close(handle);

    // Connecting.
    errno = 0;
    EXPECT_EQ(open(address), -1);
    EXPECT_EQ(errno, ETIMEDOUT) << strerror(errno);

    samba.resume();
    const int again = open(address);
    ASSERT_GE(again, 1) << "the next open after the server answers again works";
    EXPECT_EQ(readAll(again), knownBytes(4 * 1024 * 1024));
    smb.close(again);
}

// After one block, and after three (a read-ahead under way or held).
TEST_P(KNSMBFaultTest, AServerKilledMidReadFailsTheReadAndTheNextOpenWorks)
{
    SambaServer& samba = server();
    for (const int blocksBefore : {1, 3}) {
        SCOPED_TRACE(testing::Message() << blocksBefore << " blocks before the kill");
        expectAFailedReadAndAWorkingReopen(samba, [&] { samba.kill(); }, 0,
                                           [&] { ASSERT_TRUE(samba.start()) << samba.error().toStdString(); },
                                           blocksBefore);
    }
}

// A worker that dies (as it would if libsmbclient crashed in it) fails the
// calls on its files and nothing else: the program goes on, and the next open
// works on a fresh worker.
TEST_P(KNSMBFaultTest, AWorkerThatDiesFailsItsFilesAndTheNextOpenWorks)
{
    const auto killWorkers = [] {
        int killed = 0;
        for (pid_t pid : testservers::childrenRunning(QStringLiteral("vantroc-smb-worker")))
            killed += ::kill(pid, SIGKILL) == 0 ? 1 : 0;
        ASSERT_GE(killed, 1);
    };
    for (const int blocksBefore : {1, 3}) {
        SCOPED_TRACE(testing::Message() << blocksBefore << " blocks before the kill");
        expectAFailedReadAndAWorkingReopen(server(), killWorkers, EIO, [] {}, blocksBefore);
    }
}

// A player that closes aborts its engine reader: a read and an open waiting
// on a server that stopped answering return at once, and later calls fail
// without asking it. The abort ends only that reader's calls: another file
// on the same connection (SMB1 shares one) reads on once the server answers.
TEST_P(KNSMBFaultTest, AnAbortedReaderStopsWaitingForASilentServerAtOnce)
{
    SambaServer& samba = server();
    KNSMBSettings::shared().setSmb2(GetParam() == Generation::SMB2);
    KNSMB2::setTimeLimitMs(10000);
    const qint64 mebibyte = 1024 * 1024;
    const QByteArray bytes = knownBytes(8 * mebibyte);
    const QByteArray otherBytes = knownBytes(3 * mebibyte, 7);
    ASSERT_TRUE(writeFile(samba.privatePath() + QStringLiteral("/video.bin"), bytes));
    ASSERT_TRUE(writeFile(samba.privatePath() + QStringLiteral("/other.bin"), otherBytes));
    const QUrl address(samba.url(QStringLiteral("private"), QStringLiteral("video.bin"), false));
    const KNSMBCredentials login{samba.user(), samba.password()};
    KNSMB& smb = KNSMB::shared();

    const int other = open(samba.url(QStringLiteral("private"), QStringLiteral("other.bin")));
    ASSERT_GE(other, 1);
    QByteArray otherFirst(mebibyte, Qt::Uninitialized);
    ASSERT_EQ(smb.read(other, otherFirst.data(), quint64(mebibyte)), mebibyte);

    KNSMBMediaReader reader(address, login);
    quint64 size = 0;
    ASSERT_TRUE(reader.open(&size));
    EXPECT_EQ(size, quint64(bytes.size()));
    QByteArray first(64 * 1024, Qt::Uninitialized);
    ASSERT_EQ(reader.read(first.data(), first.size()), first.size());
    ASSERT_TRUE(reader.seek(quint64(6 * mebibyte))); // outside what the reader holds: the next read asks

    samba.pause();
    auto pending = std::async(std::launch::async, [&reader] {
        QByteArray buffer(4096, Qt::Uninitialized);
        return reader.read(buffer.data(), buffer.size());
    });
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the read waits on the silent server";
    QElapsedTimer timer;
    timer.start();
    reader.abort();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_LT(timer.elapsed(), 1000) << "the read waited on after the abort";
    EXPECT_EQ(pending.get(), -1);
    timer.restart();
    char byte = 0;
    EXPECT_EQ(reader.read(&byte, 1), -1);
    EXPECT_FALSE(reader.seek(0));
    EXPECT_LT(timer.elapsed(), 200) << "later calls asked the silent server";

    KNSMBMediaReader late(address, login);
    auto opening = std::async(std::launch::async, [&late] {
        quint64 lateSize = 0;
        return late.open(&lateSize);
    });
    EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the open waits on the silent server";
    timer.restart();
    late.abort();
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_LT(timer.elapsed(), 1000) << "the open waited on after the abort";
    EXPECT_FALSE(opening.get());

    samba.resume();
    reader.close();
    late.close();
    EXPECT_EQ(smb.openFileCount(), 1);
    EXPECT_TRUE(readAll(other) == otherBytes.mid(mebibyte)) << "the other file reads on";
    smb.close(other);
}

INSTANTIATE_TEST_SUITE_P(Generations, KNSMBFaultTest, ::testing::Values(Generation::SMB2, Generation::SMB1), generationName);

// Every SMB2/3 file has its connection in a process of its own: a server that
// stops answering holds the calls on its own files (a read and an open) and
// nothing else, and both carry on once it answers again.
TEST_F(KNSMBFaultTest, ASilentServerHoldsOnlyTheCallsOnItsOwnFiles)
{
    SambaServer& silent = server(Generation::SMB2);
    SambaServer other(Generation::SMB2);
    ASSERT_TRUE(other.start()) << other.error().toStdString();
    const QByteArray held = knownBytes(2 * 1024 * 1024, 50);
    ASSERT_TRUE(writeFile(silent.privatePath() + QStringLiteral("/held.bin"), held));
    const qint64 size = 3 * 1024 * 1024 + 3;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(writeFile(other.privatePath() + QStringLiteral("/%1.bin").arg(i), knownBytes(size, quint32(60 + i))));
    const QString heldAddress = silent.url(QStringLiteral("private"), QStringLiteral("held.bin"));
    KNSMB& smb = KNSMB::shared();

    const int handle = open(heldAddress);
    ASSERT_GE(handle, 1);
    QByteArray first(1024 * 1024, Qt::Uninitialized);
    ASSERT_EQ(smb.read(handle, first.data(), quint64(first.size())), first.size());
    silent.pause();

    std::atomic<bool> readReturned {false}, openReturned {false};
    QByteArray second(1024 * 1024, Qt::Uninitialized);
    qint64 secondRead = 0;
    int lateHandle = -1;
    std::thread reader([&] {
        secondRead = smb.read(handle, second.data(), quint64(second.size()));
        readReturned = true;
    });
    std::thread opener([&] {
        lateHandle = open(heldAddress);
        openReturned = true;
    });

    const auto address = [&](int i) { return other.url(QStringLiteral("private"), QStringLiteral("%1.bin").arg(i)); };
    EXPECT_EQ(readInEightThreads(address, size, 60), std::vector<int>(8, 1)) << "the other server's files were opened and read";
    EXPECT_FALSE(readReturned) << "the read on the silent server is still waiting";
    EXPECT_FALSE(openReturned) << "the open on the silent server is still waiting";

    silent.resume();
    reader.join();
    opener.join();
    EXPECT_EQ(secondRead, second.size());
    EXPECT_TRUE(second == held.mid(first.size(), second.size()));
    EXPECT_GE(lateHandle, 1);
    smb.close(handle);
    smb.close(lateHandle);
}

} // namespace
