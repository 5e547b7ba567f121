/*
 * Checks that media commands and now-playing data pass correctly between the in-process centers
 * and a D-Bus player interface. The first tests fire commands directly, with no bus. The fixture
 * then starts a bus and gives the service and a client a connection each, so a method call travels
 * over the bus, fires a command and reaches a handler, while published information is read back as
 * properties. The centers are shared by the whole process and outlive each test, so targets,
 * enabled flags and now-playing information must be put back before a test ends.
 */
#include "platform/media/MprisService.h"
#include "platform/media/RemoteCommands.h"
#include "support/FullDisk.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using media::MprisService;
using media::NowPlayingInfoCenter;
using media::RemoteCommand;
using media::RemoteCommandCenter;

namespace {

TEST(RemoteCommandTest, HandlersRunLastAddedFirstUntilOneAnswers)
{
    RemoteCommand command;
    QObject a, b, c;
    QStringList order;
    // Added first, so it is asked last. It answers true, which makes fire() succeed after c and b
    // have both declined.
    command.addTarget(&a, [&](const QVariantMap&) { order << "a"; return true; });
    command.addTarget(&b, [&](const QVariantMap&) { order << "b"; return false; });
    command.addTarget(&c, [&](const QVariantMap& event) { order << "c:" + event.value("k").toString(); return false; });

    EXPECT_TRUE(command.fire({{"k", "v"}}));
    EXPECT_EQ(order, (QStringList{"c:v", "b", "a"}));

    // Nobody answering is a failure.
    order.clear();
    // With a gone, c and b still run but both return false. The plain fire() carries no "k", so c
    // records just "c:".
    command.removeTarget(&a);
    EXPECT_FALSE(command.fire());
    EXPECT_EQ(order, (QStringList{"c:", "b"}));
}

TEST(RemoteCommandTest, RemovedDestroyedAndDisabledTargetsAreNotCalled)
{
    RemoteCommand command;
    QObject kept;
    int keptCalls = 0;
    command.addTarget(&kept, [&](const QVariantMap&) { ++keptCalls; return true; });
    {
        // Added after kept, so it would be asked first. Its handler also returns true, so a call
        // to it would keep kept from running and leave keptCalls at 0.
        QObject gone;
        command.addTarget(&gone, [&](const QVariantMap&) { ADD_FAILURE() << "a destroyed target was called"; return true; });
    }
    EXPECT_TRUE(command.hasTargets());
    EXPECT_TRUE(command.fire());
    EXPECT_EQ(keptCalls, 1);

    // Disabling makes fire() fail without calling the handler. The target stays registered, and
    // the command is enabled again before removal is tested, so that the last failure comes from
    // having no target.
    command.setEnabled(false);
    EXPECT_FALSE(command.fire());
    EXPECT_EQ(keptCalls, 1);
    command.setEnabled(true);

    command.removeTarget(&kept);
    EXPECT_FALSE(command.hasTargets());
    EXPECT_FALSE(command.fire());
}

TEST(RemoteCommandTest, TheCenterKeepsOneCommandPerKind)
{
    RemoteCommandCenter* center = RemoteCommandCenter::shared();
    EXPECT_EQ(center, RemoteCommandCenter::shared());
    EXPECT_EQ(center->playCommand(), center->command(RemoteCommand::Kind::play));
    EXPECT_NE(center->playCommand(), center->pauseCommand());
    EXPECT_NE(center->nextTrackCommand(), center->previousTrackCommand());
}

// Runs service and client in one process over separate connections. The client's calls are
// asynchronous because the service needs this thread's event loop to answer; a blocking call here
// would hold that loop up.
class MprisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.start());
        service = std::make_unique<MprisService>(bus.connect(QStringLiteral("mpris-service")), center);
        ASSERT_TRUE(service->isRegistered());
        client = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("mpris-client")));
        ASSERT_TRUE(client->isConnected());
        // Clears what an earlier test in the process may have published, so every test starts from
        // the state without information.
        NowPlayingInfoCenter::shared()->setNowPlayingInfo(std::nullopt);
    }
    void TearDown() override
    {
        // The commands outlive the fixture, whose owner is about to go. Some tests add no targets,
        // so removeTarget() is also called for an owner the command does not know.
        for (auto kind : {RemoteCommand::Kind::play, RemoteCommand::Kind::pause, RemoteCommand::Kind::togglePlayPause,
                          RemoteCommand::Kind::nextTrack, RemoteCommand::Kind::previousTrack,
                          RemoteCommand::Kind::changePlaybackPosition})
            center->command(kind)->removeTarget(&owner);
        NowPlayingInfoCenter::shared()->setNowPlayingInfo(std::nullopt);
        // Takes the service down while the bus, a member that is destroyed later, is still there.
        service.reset();
    }

    // Calls a method of the player interface and waits for its answer.
    QDBusMessage callPlayer(const QString& method, const QVariantList& args = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(MprisService::serviceName(), MprisService::objectPath(),
                                                           QStringLiteral("org.mpris.MediaPlayer2.Player"), method);
        call.setArguments(args);
        // The call's own limit of 10 s is shorter than the 15 s wait, so an unanswered call ends
        // as an error reply before the wait gives up.
        QDBusPendingCall pending = client->asyncCall(call, 10000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 15000));
        return pending.reply();
    }
    QVariant property(const QString& interface, const QString& name)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(MprisService::serviceName(), MprisService::objectPath(),
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << interface << name;
        QDBusPendingCall pending = client->asyncCall(call, 10000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 15000));
        const QDBusMessage reply = pending.reply();
        // An error or empty reply becomes an invalid QVariant, which converts to an empty string,
        // 0 or false.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Properties.Get wraps its result in a D-Bus variant, so one layer is taken off here.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QVariant playerProperty(const QString& name) { return property(QStringLiteral("org.mpris.MediaPlayer2.Player"), name); }

    // Declared before service and client so that it is destroyed after them.
    testsupport::PrivateBus bus;
    RemoteCommandCenter* center = RemoteCommandCenter::shared();
    std::unique_ptr<MprisService> service;
    std::unique_ptr<QDBusConnection> client;
    QObject owner;
};

TEST_F(MprisTest, MethodCallsFireTheirCommands)
{
    QStringList fired;
    const QList<std::pair<RemoteCommand::Kind, QString>> kinds = {
        {RemoteCommand::Kind::play, "play"},        {RemoteCommand::Kind::pause, "pause"},
        {RemoteCommand::Kind::togglePlayPause, "toggle"}, {RemoteCommand::Kind::nextTrack, "next"},
        {RemoteCommand::Kind::previousTrack, "previous"}};
    // The init-capture copies the name into the handler; a structured binding cannot be captured
    // directly in C++17.
    for (const auto& [kind, name] : kinds)
        center->command(kind)->addTarget(&owner, [&fired, name = name](const QVariantMap&) { fired << name; return true; });
    // Starts at a value the call does not send, so a handler that never ran shows up in the check.
    double position = -1;
    center->command(RemoteCommand::Kind::changePlaybackPosition)->addTarget(&owner, [&](const QVariantMap& event) {
        position = event.value(QStringLiteral("positionTime")).toDouble();
        return true;
    });

    const QStringList methods = {"Play", "Pause", "PlayPause", "Next", "Previous"};
    for (const QString& method : methods)
        EXPECT_EQ(callPlayer(method).type(), QDBusMessage::ReplyMessage) << method.toStdString();
    EXPECT_EQ(fired, (QStringList{"play", "pause", "toggle", "next", "previous"}));

    // D-Bus carries the position in microseconds and the command event in seconds: 42500000 /
    // 1000000 = 42.5.
    callPlayer(QStringLiteral("SetPosition"),
               {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/vantroc/track/current"))),
                qlonglong(42500000)});
    EXPECT_DOUBLE_EQ(position, 42.5);

    EXPECT_TRUE(playerProperty(QStringLiteral("CanGoNext")).toBool());
    EXPECT_TRUE(playerProperty(QStringLiteral("CanSeek")).toBool());
    center->nextTrackCommand()->setEnabled(false);
    EXPECT_FALSE(playerProperty(QStringLiteral("CanGoNext")).toBool());
    // TearDown removes targets but does not restore enabled flags, so a command left disabled
    // would affect later tests.
    center->nextTrackCommand()->setEnabled(true);
}

TEST_F(MprisTest, NowPlayingInformationIsPublishedAndCleared)
{
    EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));

    // The status follows from the information: none is Stopped, a rate of 1.0 is Playing and a
    // rate of 0.0 is Paused.
    NowPlayingInfoCenter::shared()->setNowPlayingInfo(QVariantMap{{"title", "Big Buck"},
                                                                  {"artist", "Blender"},
                                                                  {"albumTitle", "Shorts"},
                                                                  {"playbackDuration", 596.5},
                                                                  {"elapsedPlaybackTime", 12.0},
                                                                  {"playbackRate", 1.0}});
    EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    // The elapsed 12.0 s appear as 12000000 microseconds. The exact match means the position is
    // not moved on by the clock between publishing and reading.
    EXPECT_EQ(playerProperty(QStringLiteral("Position")).toLongLong(), 12000000);
    const QVariant metadata = playerProperty(QStringLiteral("Metadata"));
    QVariantMap map;
    // The map arrives still marshalled inside a QDBusArgument and has to be streamed out before
    // its keys can be read.
    metadata.value<QDBusArgument>() >> map;
    EXPECT_EQ(map.value("xesam:title").toString(), QStringLiteral("Big Buck"));
    // The single artist string is published as a list with one entry.
    EXPECT_EQ(map.value("xesam:artist").toStringList(), QStringList{"Blender"});
    EXPECT_EQ(map.value("xesam:album").toString(), QStringLiteral("Shorts"));
    // 596.5 s times 1000000 gives 596500000 microseconds.
    EXPECT_EQ(map.value("mpris:length").toLongLong(), 596500000);

    NowPlayingInfoCenter::shared()->setNowPlayingInfo(QVariantMap{{"title", "Big Buck"}, {"playbackRate", 0.0}});
    EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));

    NowPlayingInfoCenter::shared()->setNowPlayingInfo(std::nullopt);
    EXPECT_FALSE(NowPlayingInfoCenter::shared()->nowPlayingInfo().has_value());
    EXPECT_EQ(playerProperty(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    EXPECT_EQ(property(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")).toString(),
              QStringLiteral("Vantroc"));
}

TEST_F(MprisTest, TheCoverIsPublishedWholeOrNotAtAll)
{
    testsupport::FullDisk disk;
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    disk.makeHome();
    // Publishes a cover of one colour and returns the address a client then sees; a missing
    // address comes back as an empty string.
    auto coverURL = [&](const QColor& colour) {
        QImage cover(64, 64, QImage::Format_RGB32);
        cover.fill(colour);
        NowPlayingInfoCenter::shared()->setNowPlayingInfo(
            QVariantMap{{"title", "Cover"}, {"artwork", cover}, {"playbackRate", 1.0}});
        QVariantMap map;
        playerProperty(QStringLiteral("Metadata")).value<QDBusArgument>() >> map;
        return map.value("mpris:artUrl").toString();
    };

    const QString red = coverURL(Qt::red);
    // Proves that a cover is published while there is room, so the empty address later can be put
    // down to the full disk.
    ASSERT_FALSE(red.isEmpty());
    EXPECT_EQ(QImage(QUrl(red).toLocalFile()).pixelColor(10, 10), QColor(Qt::red));

    // On a full disk the new cover cannot be written: no address is given
    // rather than one of an empty file.
    ASSERT_TRUE(disk.fill());
    // A different colour makes this a new cover; handing out the red one's address again would
    // fail the check too.
    const QString blue = coverURL(Qt::blue);
    EXPECT_TRUE(blue.isEmpty()) << blue.toStdString() << " holds "
                                << QFileInfo(QUrl(blue).toLocalFile()).size() << " bytes";
    // Cleared here because disk is local and goes before TearDown runs.
    NowPlayingInfoCenter::shared()->setNowPlayingInfo(std::nullopt);
}

TEST(MprisAbsentTest, WithoutABusNothingIsRegisteredAndCommandsStillWork)
{
    // Nothing listens at this address, so Qt returns an unconnected connection, and the service
    // must be constructible with it.
    MprisService service(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                       QStringLiteral("no-bus")),
                         RemoteCommandCenter::shared());
    EXPECT_FALSE(service.isRegistered());
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));

    QObject owner;
    int calls = 0;
    // Counts the call and answers true in one expression.
    RemoteCommandCenter::shared()->playCommand()->addTarget(&owner, [&](const QVariantMap&) { return ++calls > 0; });
    EXPECT_TRUE(RemoteCommandCenter::shared()->playCommand()->fire());
    EXPECT_EQ(calls, 1);
    // The shared center outlives this test, and no fixture removes the target here.
    RemoteCommandCenter::shared()->playCommand()->removeTarget(&owner);
}

} // namespace
