#include "platform/app/InstanceChannel.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cstring>
#include <future>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QString uniqueName()
{
    return QStringLiteral("vantroc-test-") + QUuid::createUuid().toString(QUuid::Id128);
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

TEST(InstanceChannel, AStaleSocketLeftByAnEndedInstanceIsReplaced)
{
    const QString name = uniqueName();
    // A socket file bound by a process that ended without removing it.
    const QByteArray path = QDir(QDir::tempPath()).filePath(name).toUtf8();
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
    app::InstanceChannel channel;
    EXPECT_TRUE(channel.listen(name));
    EXPECT_TRUE(channel.isListening());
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
