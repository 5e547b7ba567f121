#include "platform/app/InstanceChannel.h"

#include "support/ForeignListener.h"
#include "support/HangingChild.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cstring>
#include <functional>
#include <future>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A socket path in a folder of our own that others cannot enter, as the
// program's socket folders are.
QString uniqueName()
{
    static QTemporaryDir folder;
    return folder.filePath(QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// Sends from another thread while this one runs the listener's event loop.
bool sendWhileServing(const QString& name, const QStringList& addresses)
{
    auto sent = std::async(std::launch::async, [&] { return app::InstanceChannel::sendToRunningInstance(name, addresses); });
    while (sent.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return sent.get();
}

} // namespace

TEST(InstanceChannel, ASecondStartHandsItsAddressesToTheRunningInstanceInOrder)
{
    const QString name = uniqueName();
    app::InstanceChannel channel;
    ASSERT_TRUE(channel.listen(name));
    QSignalSpy received(&channel, &app::InstanceChannel::addressesReceived);

    const QStringList addresses {"file:///tmp/a%20b.mkv", "vantrocapp://dvblink/host:8080/stream"};
    EXPECT_TRUE(sendWhileServing(name, addresses));
    ASSERT_TRUE(received.count() == 1 || received.wait(2000));
    EXPECT_EQ(received.first().first().toStringList(), addresses);

    // Only one instance listens on a name; nobody listening means no hand-over.
    app::InstanceChannel second;
    EXPECT_FALSE(second.listen(name));
    EXPECT_FALSE(app::InstanceChannel::sendToRunningInstance(uniqueName(), addresses, 300));
}

// The running instance reads on its main thread, which may be busy for longer
// than connecting takes (starting up, a loaded machine): the second start
// waits for the confirmation instead of running as a second instance.
TEST(InstanceChannel, ARunningInstanceBusyForAWhileStillTakesTheAddresses)
{
    const QString name = uniqueName();
    app::InstanceChannel channel;
    ASSERT_TRUE(channel.listen(name));
    QSignalSpy received(&channel, &app::InstanceChannel::addressesReceived);

    const QStringList addresses {"file:///tmp/late.mkv"};
    auto sent = std::async(std::launch::async, [&] { return app::InstanceChannel::sendToRunningInstance(name, addresses); });
    // The instance's main thread is busy: the sender's message waits unread.
    EXPECT_EQ(sent.wait_for(std::chrono::seconds(4)), std::future_status::timeout) << "gave up on a busy instance";
    while (sent.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_TRUE(sent.get());
    ASSERT_TRUE(received.count() == 1 || received.wait(10000));
    EXPECT_EQ(received.first().first().toStringList(), addresses);
}

TEST(InstanceChannel, AStaleSocketLeftByAnEndedInstanceIsReplaced)
{
    const QString name = uniqueName();
    // A socket file bound by a process that ended without removing it.
    const QByteArray path = name.toUtf8();
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFile::exists(QString::fromUtf8(path)));
    // A later start finds nobody to hand over to, and replaces the socket.
    EXPECT_FALSE(app::InstanceChannel::sendToRunningInstance(name, {"file:///a.mkv"}, 300));
    app::InstanceChannel channel;
    EXPECT_TRUE(channel.listen(name));
    EXPECT_TRUE(channel.isListening());
    EXPECT_TRUE(sendWhileServing(name, {"file:///a.mkv"}));
}

TEST(InstanceChannel, AListenerOfAnotherUserIsNeverWrittenToAndItsSocketIsReplaced)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can listen as another user";
    // The socket file is the other user's, or ours with another user listening on it.
    for (const bool fileOwnedByListener : {true, false}) {
        const QString name = uniqueName();
        testsupport::ForeignListener foreign(name, fileOwnedByListener);
        ASSERT_TRUE(foreign.start());

        EXPECT_FALSE(app::InstanceChannel::sendToRunningInstance(name, {"smb://user:secret@host/film.mkv"}, 1000));
        app::InstanceChannel channel;
        EXPECT_TRUE(channel.listen(name)) << fileOwnedByListener;
        QSignalSpy received(&channel, &app::InstanceChannel::addressesReceived);
        EXPECT_TRUE(sendWhileServing(name, {"file:///mine.mkv"}));
        ASSERT_TRUE(received.count() == 1 || received.wait(2000));

        EXPECT_EQ(foreign.bytesReceived(), 0) << fileOwnedByListener;
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, geteuid());
    }
}

TEST(InstanceChannel, TheSocketLiesInAPrivateRuntimeFolderElseInTheHome)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    const QString home = QStringLiteral("/home/someone/.local/share/vantroc");
    const QString inHome = home + QStringLiteral("/Library/Run/instance");
    struct Case {
        const char* what;
        QString runtime;
        mode_t mode;
        bool usesRuntime;
    };
    const QList<Case> cases {
        {"private", runtime.path(), 0700, true},
        {"open to others", runtime.path(), 0755, false},
        {"relative", QStringLiteral("run"), 0700, false},
        {"unset", QString(), 0700, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), c.mode), 0);
        if (c.runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", c.runtime.toUtf8());
        const QString name = app::InstanceChannel::serverName(home);
        if (c.usesRuntime)
            EXPECT_TRUE(name.startsWith(runtime.path() + "/vantroc-")) << c.what << " " << qPrintable(name);
        else
            EXPECT_EQ(name, inHome) << c.what;
    }
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    if (hadRuntime)
        qputenv("XDG_RUNTIME_DIR", saved);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

TEST(InstanceChannel, TheHomeFolderForTheSocketIsMadePrivateAndAnOpenOneIsRefused)
{
    QTemporaryDir home;
    const QString name = home.filePath("Library/Run/instance");
    {
        app::InstanceChannel channel;
        ASSERT_TRUE(channel.listen(name));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(home.filePath("Library/Run")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(sendWhileServing(name, {"file:///a.mkv"}));
    }
    EXPECT_FALSE(QFile::exists(name)); // removed when the channel went
    ASSERT_EQ(::chmod(QFile::encodeName(home.filePath("Library/Run")).constData(), 0755), 0);
    app::InstanceChannel channel;
    EXPECT_FALSE(channel.listen(name));
}

TEST(InstanceChannel, AnOversizedOrMalformedMessageIsDroppedWithoutAReport)
{
    const QString name = uniqueName();
    app::InstanceChannel channel;
    ASSERT_TRUE(channel.listen(name));
    QSignalSpy received(&channel, &app::InstanceChannel::addressesReceived);

    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(1000));
    QByteArray header;
    {
        QDataStream stream(&header, QIODevice::WriteOnly);
        stream << quint32(64 * 1024 * 1024);
    }
    socket.write(header + QByteArray(16, 'x'));
    socket.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 3000));
    EXPECT_EQ(received.count(), 0);
}

TEST(InstanceChannel, ArgumentsBecomeAbsoluteAddresses)
{
    struct Case {
        QString argument;
        QString address;
    };
    const QList<Case> cases {
        {"movie.mkv", "file:///work/dir/movie.mkv"},
        {"../other/clip one.mp4", "file:///work/other/clip%20one.mp4"},
        {"/abs/path.avi", "file:///abs/path.avi"},
        {"https://example.invalid/v.mp4", "https://example.invalid/v.mp4"},
        {"vantrocapp://dvblink/10.0.0.2:8100/x", "vantrocapp://dvblink/10.0.0.2:8100/x"},
        {"c:video.mp4", "file:///work/dir/c:video.mp4"},
    };
    for (const Case& c : cases) {
        const QStringList result = app::InstanceChannel::addressesFromArguments({c.argument}, "/work/dir");
        ASSERT_EQ(result.size(), 1) << qPrintable(c.argument);
        EXPECT_EQ(result.first(), c.address) << qPrintable(c.argument);
    }
    EXPECT_TRUE(app::InstanceChannel::addressesFromArguments({""}, "/").isEmpty());
}

TEST(InstanceChannel, TheNameDependsOnTheHomeFolder)
{
    EXPECT_EQ(app::InstanceChannel::serverName("/home/a/.local/share/vantroc"),
              app::InstanceChannel::serverName("/home/a/.local/share/vantroc/"));
    EXPECT_NE(app::InstanceChannel::serverName("/home/a/.local/share/vantroc"),
              app::InstanceChannel::serverName("/tmp/other-home"));
}

// ---- the claim of a home by its one instance ----

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Runs a later start's claim or hand-over on another thread while this one
// serves the channel, doing `meanwhile` on this thread first.
app::InstanceChannel::Start laterStart(app::InstanceClaim& claim, const QString& name, const QStringList& addresses,
                                       int waitMs, const std::function<void()>& meanwhile = {})
{
    auto start = std::async(std::launch::async,
                            [&] { return app::InstanceChannel::claimOrHandOver(claim, name, addresses, waitMs); });
    if (meanwhile)
        meanwhile();
    while (start.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return start.get();
}

} // namespace

TEST(InstanceClaim, TheFirstStartHoldsTheHomeUntilItEnds)
{
    QTemporaryDir home;
    std::optional<app::InstanceClaim> first(std::in_place, home.path());
    EXPECT_TRUE(first->isHeld());
    EXPECT_EQ(first->path(), home.filePath("Library/Run/instance.lock"));
    EXPECT_EQ(modeOf(home.filePath("Library/Run")), 0700u);
    EXPECT_EQ(modeOf(first->path()), 0600u);

    app::InstanceClaim second(home.path());
    EXPECT_TRUE(second.isUsable());
    EXPECT_FALSE(second.isHeld());
    EXPECT_FALSE(second.tryTake());
    // Another home is claimed on its own.
    QTemporaryDir other;
    EXPECT_TRUE(app::InstanceClaim(other.path()).isHeld());

    first.reset();
    EXPECT_TRUE(second.tryTake());
    EXPECT_TRUE(second.isHeld());
}

TEST(InstanceClaim, ALaterStartHandsItsAddressesOverOnceTheHolderListens)
{
    QTemporaryDir home;
    const QString name = uniqueName();
    app::InstanceClaim first(home.path());
    ASSERT_TRUE(first.isHeld());
    app::InstanceChannel channel;
    QSignalSpy received(&channel, &app::InstanceChannel::addressesReceived);

    // The holder is still starting: it listens a while after the later start asked.
    app::InstanceClaim second(home.path());
    const QStringList addresses {"file:///tmp/two.png"};
    QElapsedTimer clock;
    clock.start();
    const auto start = laterStart(second, name, addresses, 20000, [&] {
        QTest::qWait(400);
        ASSERT_TRUE(channel.listen(name));
    });
    EXPECT_EQ(start, app::InstanceChannel::Start::HandedOver);
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_FALSE(second.isHeld());
    ASSERT_TRUE(received.count() == 1 || received.wait(2000));
    EXPECT_EQ(received.first().first().toStringList(), addresses);
}

TEST(InstanceClaim, ALaterStartRunsWhenTheHolderEndsAndEndsWhenItNeverAnswers)
{
    QTemporaryDir home;
    const QString name = uniqueName();
    {
        // The holder ends before it listens: the later start is the instance.
        std::optional<app::InstanceClaim> first(std::in_place, home.path());
        app::InstanceClaim second(home.path());
        const auto start = laterStart(second, name, {"file:///tmp/a.mkv"}, 20000, [&] {
            QTest::qWait(300);
            first.reset();
        });
        EXPECT_EQ(start, app::InstanceChannel::Start::Instance);
        EXPECT_TRUE(second.isHeld());
    }
    {
        // The holder never listens: the later start gives up after its wait,
        // and does not run beside it.
        app::InstanceClaim first(home.path());
        app::InstanceClaim second(home.path());
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(laterStart(second, name, {"file:///tmp/a.mkv"}, 500), app::InstanceChannel::Start::Unanswered);
        EXPECT_GE(clock.elapsed(), 500);
        EXPECT_FALSE(second.isHeld());
        EXPECT_TRUE(first.isHeld());
    }
}

namespace {

QString addressFile(const QTemporaryDir& home)
{
    return home.filePath("Library/Run/instance.address");
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Where the holder listens is kept beside the lock, so a later start finds it
// whatever name it would give the socket itself (another runtime folder) and
// by whatever path it reaches the home (a link to it).
TEST(InstanceClaim, ALaterStartHandsOverWhereTheHolderPublishedItListens)
{
    QTemporaryDir home;
    QTemporaryDir links;
    const QString link = links.filePath("home");
    ASSERT_TRUE(QFile::link(home.path(), link));
    const QString name = uniqueName();
    app::InstanceClaim first(home.path());
    ASSERT_TRUE(first.isHeld());
    app::InstanceChannel channel;
    ASSERT_TRUE(channel.listen(name));
    ASSERT_TRUE(first.publish(name));
    EXPECT_EQ(contents(addressFile(home)), QFile::encodeName(name) + '\n');
    EXPECT_EQ(modeOf(addressFile(home)), 0600u);
    QSignalSpy received(&channel, &app::InstanceChannel::addressesReceived);

    for (const QString& path : {home.path(), link}) {
        app::InstanceClaim later(path);
        EXPECT_EQ(later.publishedName(), name);
        EXPECT_EQ(later.holder().pid, qint64(::getpid()));
        EXPECT_FALSE(later.holder().leftBehind);
        const QStringList addresses {"file:///tmp/" + QFileInfo(path).fileName() + ".png"};
        EXPECT_EQ(laterStart(later, uniqueName(), addresses, 5000), app::InstanceChannel::Start::HandedOver);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 2000));
        EXPECT_EQ(received.takeFirst().first().toStringList(), addresses);
    }
}

// An address is the holder's alone: one left by a killed holder goes when
// the next takes the claim, and the holder takes its own away when it ends.
TEST(InstanceClaim, AnAddressLastsAsLongAsItsHolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath("Library/Run")));
    ASSERT_EQ(::chmod(QFile::encodeName(home.filePath("Library/Run")).constData(), 0700), 0);
    {
        QFile left(addressFile(home));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write(QFile::encodeName(uniqueName()) + '\n');
    }
    std::optional<app::InstanceClaim> first(std::in_place, home.path());
    ASSERT_TRUE(first->isHeld());
    EXPECT_FALSE(QFile::exists(addressFile(home)));
    EXPECT_TRUE(first->publish(uniqueName()));
    app::InstanceClaim later(home.path());
    EXPECT_FALSE(later.publish(uniqueName())) << "only the holder publishes";
    first.reset();
    EXPECT_FALSE(QFile::exists(addressFile(home)));
    EXPECT_TRUE(later.publishedName().isEmpty());
}

// The address file is written and read by its path in a private folder, never
// through a link; only a plain file of ours, closed to others, is taken.
TEST(InstanceClaim, AnAddressIsNeverWrittenThroughALinkNorTakenFromAFileNotOursAlone)
{
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    const QString theirs = elsewhere.filePath("theirs");
    {
        QFile f(theirs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("/tmp/their-socket\n");
    }
    app::InstanceClaim holder(home.path());
    ASSERT_TRUE(holder.isHeld());
    app::InstanceClaim later(home.path());
    const QString file = addressFile(home);

    // A link put in the address's place: replaced, and what it named is untouched.
    ASSERT_TRUE(QFile::link(theirs, file));
    EXPECT_TRUE(later.publishedName().isEmpty()) << "read through a link";
    const QString name = uniqueName();
    ASSERT_TRUE(holder.publish(name));
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    EXPECT_EQ(contents(theirs), QByteArray("/tmp/their-socket\n"));
    EXPECT_EQ(later.publishedName(), name);

    // Open to others, not a plain file, not a whole line, not an absolute path.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    EXPECT_TRUE(later.publishedName().isEmpty()) << "open to others";
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    EXPECT_TRUE(later.publishedName().isEmpty()) << "a pipe";
    for (const QByteArray& text : {QByteArray("/tmp/half"), QByteArray("relative\n"), QByteArray("\n")}) {
        ASSERT_TRUE(QFile::remove(file));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        EXPECT_TRUE(later.publishedName().isEmpty()) << text.constData();
    }
    if (::geteuid() != 0)
        return;
    // Another user's file.
    ASSERT_TRUE(holder.publish(name));
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    EXPECT_TRUE(later.publishedName().isEmpty()) << "another user's file";
}

// A published address that leads to another user's listener gets nothing:
// the later start waits for the holder as if nobody listened, and ends.
TEST(InstanceClaim, APublishedAddressOfAnotherUsersListenerIsNeverWrittenTo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can listen as another user";
    for (const bool fileOwnedByListener : {true, false}) {
        QTemporaryDir home;
        const QString name = uniqueName();
        testsupport::ForeignListener foreign(name, fileOwnedByListener);
        ASSERT_TRUE(foreign.start());
        app::InstanceClaim holder(home.path());
        ASSERT_TRUE(holder.publish(name));
        app::InstanceClaim later(home.path());
        EXPECT_EQ(laterStart(later, uniqueName(), {"smb://user:secret@host/film.mkv"}, 1000),
                  app::InstanceChannel::Start::Unanswered);
        EXPECT_EQ(foreign.bytesReceived(), 0) << fileOwnedByListener;
    }
}


// A child of the holder that never starts its program (it hangs after the
// fork) does not share the claim: once the holder lets go, the home is free.
TEST(InstanceClaim, AChildOfTheHolderThatHangsDoesNotHoldTheHome)
{
    QTemporaryDir home;
    std::optional<app::InstanceClaim> first(std::in_place, home.path());
    ASSERT_TRUE(first->isHeld());
    testsupport::HangingChild child;
    ASSERT_GT(child.pid(), 0);
    app::InstanceClaim later(home.path());
    EXPECT_FALSE(later.tryTake()) << "the holder still runs";
    first.reset();
    EXPECT_TRUE(later.tryTake()) << "the child of the holder kept the home";
}

// A process left behind by an ended holder (one made while another version
// held the home) is named as the holder, not the process that took the lock.
TEST(InstanceClaim, TheHolderNamedIsTheProcessThatHoldsTheLockNow)
{
    QTemporaryDir home;
    const QString lockPath = app::InstanceClaim(home.path()).path();
    {
        testsupport::HangingChild taker(QFile::encodeName(lockPath));
        ASSERT_GT(taker.pid(), 0);
        app::InstanceClaim later(home.path());
        EXPECT_FALSE(later.isHeld());
        EXPECT_EQ(later.holder().pid, qint64(taker.pid()));
        EXPECT_FALSE(later.holder().leftBehind);
    }
    testsupport::HangingChild leftBehind(QFile::encodeName(lockPath), true);
    ASSERT_GT(leftBehind.pid(), 0);
    app::InstanceClaim later(home.path());
    EXPECT_FALSE(later.isHeld());
    const app::InstanceClaim::Holder holder = later.holder();
    EXPECT_EQ(holder.pid, qint64(leftBehind.pid()));
    EXPECT_TRUE(holder.leftBehind);
    EXPECT_EQ(app::InstanceClaim::processName(holder.pid), app::InstanceClaim::processName(::getpid()));
    leftBehind.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return later.tryTake(); }, 10000));
}
