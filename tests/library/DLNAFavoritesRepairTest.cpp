// "Fix Alias..." against a ContentDirectory written in the test (loopback):
// the alert's lines after a walk that succeeds or fails at each kind of
// level, a title found only on a later page, the first of two equal titles,
// an object of the wrong kind passed over, a title with "/" in it, a folder
// favourite taking its new id and cover, the record rewritten and saved, an
// unknown server failing without a browse, "Delete" and "Cancel", a failing
// page ending the walk, progress readable between slow answers, a closed
// alert ending the walk, a newer repair closing the older one's alert, and an
// application that quits in the middle of a walk without waiting for it.
#include "library/KDDLNAFavoritesAliasFixer.h"
#include "library/KDFixDLNAFavoritesAliasCommand.h"
#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNHTTPURL.h"
#include "platform/foundation/Dispatch.h"
#include "support/DLNAScreensSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace {

using dlnatest::kContentDirectory;
using dlnatest::kWait;

const QString kCheck = QStringLiteral("     \u2714\uFE0E");
const QString kServerLine = QStringLiteral("Looking for 'Media' server") + kCheck;
const QString kQuestion = QStringLiteral("Could not fix alias. Do you want to delete it?");

QByteArray container(const QByteArray& id, const QByteArray& parent, const QByteArray& title)
{
    return "<container id=\"" + id + "\" parentID=\"" + parent + "\" restricted=\"1\"><dc:title>" + title
        + "</dc:title><upnp:class>object.container.storageFolder</upnp:class><upnp:albumArtURI>http://127.0.0.1:9/art/"
        + id + ".jpg</upnp:albumArtURI></container>";
}

QByteArray item(const QByteArray& id, const QByteArray& parent, const QByteArray& title,
                const QByteArray& cls = "object.item.videoItem", const QByteArray& mime = "video/mp4")
{
    return "<item id=\"" + id + "\" parentID=\"" + parent + "\" restricted=\"1\"><dc:title>" + title
        + "</dc:title><upnp:class>" + cls + "</upnp:class><res protocolInfo=\"http-get:*:" + mime
        + ":*\" duration=\"0:00:03.000\" size=\"1000\">http://127.0.0.1:9/media/" + id + "</res></item>";
}

// The server's tree, by container id: its children in the server's order.
QMap<QByteArray, QList<QByteArray>> tree()
{
    QMap<QByteArray, QList<QByteArray>> t;
    t["0"] = {container("v", "0", "Videos"), container("m", "0", "Music"), item("root-clip", "0", "Loose")};
    QList<QByteArray> videos;
    for (int i = 0; i < 40; ++i) {
        const QByteArray n = QByteArray::number(i);
        videos << item("clip-" + n, "v", "Clip " + n);
    }
    // Equal titles, and a container and an item sharing one (container first).
    videos.insert(2, item("twin-1", "v", "Twin"));
    videos.insert(5, item("twin-2", "v", "Twin"));
    videos.insert(7, container("shared-c", "v", "Shared"));
    videos.insert(9, item("shared-i", "v", "Shared"));
    videos.insert(11, container("only-c", "v", "Only Folder"));
    t["v"] = videos;
    t["m"] = {container("acdc", "m", "AC/DC"), item("bf", "m", "Back/Forth", "object.item.audioItem.musicTrack", "audio/mpeg")};
    t["acdc"] = {item("song", "acdc", "Song", "object.item.audioItem.musicTrack", "audio/mpeg")};
    t["shared-c"] = {};
    return t;
}

// A ContentDirectory over tree(), paged as asked. `fail(container, start)`
// answers a fault for that page; every answer waits `delayMs`.
struct TreeServer {
    std::function<bool(const QString&, int)> fail;
    std::atomic<int> delayMs {0};

    FakeUpnpDevice::Handler handler()
    {
        const auto objects = tree();
        return [this, objects](const FakeUpnpDevice::Request& request) {
            if (request.action == QLatin1String("GetSortCapabilities"))
                return FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(kContentDirectory, request.action,
                                                                                 {{QStringLiteral("SortCaps"), QString()}})};
            if (request.action != QLatin1String("Browse"))
                return FakeUpnpDevice::Reply {500, FakeUpnpDevice::soapFault(401, QStringLiteral("Invalid Action"))};
            const QString id = request.arguments.value(QStringLiteral("ObjectID"));
            const int start = request.arguments.value(QStringLiteral("StartingIndex")).toInt();
            const int count = request.arguments.value(QStringLiteral("RequestedCount")).toInt();
            FakeUpnpDevice::Reply reply;
            reply.delayMs = delayMs;
            if ((fail && fail(id, start)) || !objects.contains(id.toUtf8())) {
                reply.status = 500;
                reply.body = FakeUpnpDevice::soapFault(701, QStringLiteral("No such object"));
                return reply;
            }
            const QList<QByteArray> all = objects.value(id.toUtf8());
            const QList<QByteArray> page = all.mid(start, count);
            reply.body = FakeUpnpDevice::soapResponse(
                kContentDirectory, request.action,
                {{QStringLiteral("Result"), QString::fromUtf8(FakeUpnpDevice::didl(page))},
                 {QStringLiteral("NumberReturned"), QString::number(page.size())},
                 {QStringLiteral("TotalMatches"), QString::number(all.size())},
                 {QStringLiteral("UpdateID"), QStringLiteral("1")}});
            return reply;
        };
    }
};

KDMediaInfoPtr favourite(const QString& path, qint32 type = KDMediaTypeVideo, const QString& server = QStringLiteral("Media"))
{
    auto info = std::make_shared<KDMediaInfo>();
    info->setLocation(KDMediaLocationDLNA);
    info->setType(type);
    info->setServerID(server);
    info->setPath(path);
    info->setFilename(path.section(QLatin1Char('/'), -1));
    info->setObjectID(QStringLiteral("stale-id"));
    if (type != KDMediaTypeFolder)
        info->setUrl(KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:9/media/stale")));
    return info;
}

QString address(const KDMediaInfoPtr& info)
{
    return info && info->url() ? info->url()->string() : QString();
}

class DLNAFavoritesRepairTest : public dlnatest::DLNAFixture {
protected:
    void SetUp() override
    {
        dlnatest::DLNAFixture::SetUp();
        KDFavorites::resetShared();
        m_server.setHandler(m_tree.handler());
    }
    void TearDown() override
    {
        // No walk may outlive the browser it reads through.
        for (const auto& c : m_commands)
            if (c->fixer())
                c->fixer()->setStop(true);
        EXPECT_TRUE(QTest::qWaitFor([] { return foundation::Dispatch::pool()->activeThreadCount() == 0; }, kWait));
        KDFavorites::resetShared();
        dlnatest::DLNAFixture::TearDown();
    }

    // Stores `info` as a favourite and runs a new "Fix Alias..." on it.
    std::shared_ptr<KDFixDLNAFavoritesAliasCommand> repair(const KDMediaInfoPtr& info)
    {
        KDFavorites::shared().addFavorite(info);
        auto command = KDCommand::command<KDFixDLNAFavoritesAliasCommand>();
        m_commands << command;
        command->executeWithMedia(info);
        return command;
    }
    // The lines of the repair's alert once it has buttons.
    static QStringList finished(const std::shared_ptr<KDFixDLNAFavoritesAliasCommand>& command)
    {
        const bool ended = QTest::qWaitFor([&] {
            return command->fixer()->alert() && !command->fixer()->alert()->actions().isEmpty();
        }, kWait);
        if (!ended)
            return {QStringLiteral("(no end)")};
        return lines(command->fixer()->alert());
    }
    static QStringList lines(ui::AlertController* alert)
    {
        QStringList l = alert->message().split(QLatin1Char('\n'));
        if (!l.isEmpty() && l.first().isEmpty())
            l.removeFirst(); // every line starts with "\n"
        return l;
    }
    static QStringList fixedLines(const QStringList& titles)
    {
        QStringList l {kServerLine};
        for (const QString& t : titles)
            l << QStringLiteral("Looking for '%1'").arg(t) + kCheck;
        return l << QString() << QStringLiteral("Alias fixed!");
    }
    int browses() const
    {
        int n = 0;
        for (const auto& r : m_server.requests())
            n += r.action == QLatin1String("Browse");
        return n;
    }
    // The favourite as a fresh load of the store reads it.
    static KDMediaInfoPtr stored(const QString& path)
    {
        KDFavorites::resetShared();
        for (const auto& f : KDFavorites::shared().favorites())
            if (f->path() == path)
                return f;
        return nullptr;
    }

    TreeServer m_tree;
    QList<std::shared_ptr<KDFixDLNAFavoritesAliasCommand>> m_commands;
};

} // namespace

TEST_F(DLNAFavoritesRepairTest, IsAnExecuteCommandNamedFixAlias)
{
    KDFixDLNAFavoritesAliasCommand command;
    EXPECT_EQ(command.type(), KDCommandTypeExecute);
    EXPECT_EQ(command.name(), QStringLiteral("Fix Alias..."));
    EXPECT_FALSE(command.fixer());
    command.executeWithMedia(nullptr);
    EXPECT_FALSE(command.fixer());
    EXPECT_FALSE(topAlert());
}

TEST_F(DLNAFavoritesRepairTest, WalksThePathAndRewritesTheRecord)
{
    bringOnline();
    struct Case {
        const char* path;
        qint32 type;
        QStringList titles;     // as the lines name them
        const char* url;        // the address found ("" for a folder favourite)
        qint32 newType;
    };
    const QList<Case> cases = {
        // Three levels, the item on the container's second page.
        {"Videos/Clip 35", KDMediaTypeVideo, {"Videos", "Clip 35"}, "http://127.0.0.1:9/media/clip-35", KDMediaTypeVideo},
        // The first of two equal titles.
        {"Videos/Twin", KDMediaTypeVideo, {"Videos", "Twin"}, "http://127.0.0.1:9/media/twin-1", KDMediaTypeVideo},
        // An item: the container of the same title before it is passed over.
        {"Videos/Shared", KDMediaTypeVideo, {"Videos", "Shared"}, "http://127.0.0.1:9/media/shared-i", KDMediaTypeVideo},
        // A stored music record found as what the server says it is now.
        {"Loose", KDMediaTypeMusic, {"Loose"}, "http://127.0.0.1:9/media/root-clip", KDMediaTypeVideo},
        // Titles with "/" that the stored path split: a container, an item.
        {"Music/AC/DC/Song", KDMediaTypeMusic, {"Music", "AC/DC", "Song"}, "http://127.0.0.1:9/media/song", KDMediaTypeMusic},
        {"Music/Back/Forth", KDMediaTypeMusic, {"Music", "Back/Forth"}, "http://127.0.0.1:9/media/bf", KDMediaTypeMusic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const KDMediaInfoPtr info = favourite(QString::fromUtf8(c.path), c.type);
        const auto command = repair(info);
        EXPECT_EQ(finished(command), fixedLines(c.titles));
        EXPECT_EQ(actionTitles(command->fixer()->alert()), QStringList {"Done"});
        EXPECT_EQ(address(info), QString::fromUtf8(c.url));
        EXPECT_EQ(info->type(), c.newType);
        EXPECT_EQ(info->filename(), c.titles.last());
        EXPECT_EQ(info->title(), c.titles.last());
        EXPECT_EQ(info->path(), QString::fromUtf8(c.path));
        // Saved: a fresh load of the store has the new address.
        EXPECT_EQ(address(stored(info->path())), QString::fromUtf8(c.url));
        command->fixer()->alert()->performAction(0);
        EXPECT_FALSE(topAlert());
    }
}

TEST_F(DLNAFavoritesRepairTest, AFolderFavouriteTakesItsNewIdAndCoverButNoAddress)
{
    bringOnline();
    const KDMediaInfoPtr shared = favourite(QStringLiteral("Videos/Shared"), KDMediaTypeFolder);
    auto command = repair(shared);
    EXPECT_EQ(finished(command), fixedLines({"Videos", "Shared"}));
    EXPECT_EQ(shared->objectID(), QStringLiteral("shared-c"));
    ASSERT_TRUE(shared->albumArtURL());
    EXPECT_EQ(shared->albumArtURL()->string(), QStringLiteral("http://127.0.0.1:9/art/shared-c.jpg"));
    EXPECT_FALSE(shared->url());
    EXPECT_EQ(stored(QStringLiteral("Videos/Shared"))->objectID(), QStringLiteral("shared-c"));

    // A folder title that only an item carries is not found.
    const KDMediaInfoPtr loose = favourite(QStringLiteral("Loose"), KDMediaTypeFolder);
    command = repair(loose);
    EXPECT_EQ(finished(command), (QStringList {kServerLine, QStringLiteral("Looking for 'Loose' - ERROR"), QString(), kQuestion}));
    EXPECT_EQ(loose->objectID(), QStringLiteral("stale-id"));
}

TEST_F(DLNAFavoritesRepairTest, FailuresEndWithTheQuestionAndLeaveTheRecord)
{
    bringOnline();
    struct Case {
        const char* path;
        const char* server;
        QStringList lines;
    };
    const QList<Case> cases = {
        {"Videos/Nope", "Media", {kServerLine, QStringLiteral("Looking for 'Videos'") + kCheck, "Looking for 'Nope' - ERROR"}},
        // Only a container carries the title of the item looked for.
        {"Videos/Only Folder", "Media", {kServerLine, QStringLiteral("Looking for 'Videos'") + kCheck, "Looking for 'Only Folder' - ERROR"}},
        {"Nothing/Clip 1", "Media", {kServerLine, "Looking for 'Nothing' - ERROR"}},
        {"", "Media", {"ERROR: Unknown error"}},
        // A server that is not online fails at once, before any browse.
        {"Videos/Clip 1", "Attic", {"Looking for 'Attic' server - ERROR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const int before = browses();
        const KDMediaInfoPtr info = favourite(QString::fromUtf8(c.path), KDMediaTypeVideo, QString::fromUtf8(c.server));
        const auto command = repair(info);
        EXPECT_EQ(finished(command), QStringList(c.lines) << QString() << kQuestion);
        EXPECT_EQ(actionTitles(command->fixer()->alert()), (QStringList {"Cancel", "Delete"}));
        EXPECT_EQ(address(info), QStringLiteral("http://127.0.0.1:9/media/stale"));
        EXPECT_EQ(info->objectID(), QStringLiteral("stale-id"));
        if (QLatin1String(c.server) == QLatin1String("Attic") || !*c.path) {
            EXPECT_EQ(browses(), before);
        }
        command->fixer()->alert()->performAction(0);
    }
}

TEST_F(DLNAFavoritesRepairTest, DeleteRemovesTheFavouriteAndCancelKeepsIt)
{
    bringOnline();
    const KDMediaInfoPtr kept = favourite(QStringLiteral("Videos/Gone"));
    const KDMediaInfoPtr dropped = favourite(QStringLiteral("Videos/Lost"));
    KDFavorites::shared().addFavorite(kept);

    auto command = repair(dropped);
    ASSERT_EQ(finished(command).last(), kQuestion);
    KNAlertController* alert = command->fixer()->alert();
    alert->performAction(action(alert, "Delete"));
    EXPECT_FALSE(topAlert());
    EXPECT_EQ(KDFavorites::shared().favorites(), QList<KDMediaInfoPtr> {kept});

    command->executeWithMedia(kept);
    ASSERT_EQ(finished(command).last(), kQuestion);
    alert = command->fixer()->alert();
    alert->performAction(action(alert, "Cancel"));
    EXPECT_FALSE(topAlert());
    const KDMediaInfoPtr reloaded = stored(QStringLiteral("Videos/Gone"));
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(address(reloaded), QStringLiteral("http://127.0.0.1:9/media/stale"));
    EXPECT_EQ(KDFavorites::shared().favorites().size(), 1);
}

TEST_F(DLNAFavoritesRepairTest, AFailingPageEndsTheWalkAsFailed)
{
    bringOnline();
    m_tree.fail = [](const QString& id, int start) { return id == QLatin1String("v") && start == 30; };
    const KDMediaInfoPtr info = favourite(QStringLiteral("Videos/Clip 35"));
    const auto command = repair(info);
    EXPECT_EQ(finished(command), (QStringList {kServerLine, QStringLiteral("Looking for 'Videos'") + kCheck,
                                               QStringLiteral("Looking for 'Clip 35' - ERROR"), QString(), kQuestion}));
    EXPECT_EQ(address(info), QStringLiteral("http://127.0.0.1:9/media/stale"));
}

TEST_F(DLNAFavoritesRepairTest, ProgressIsReadableBetweenSlowAnswers)
{
    bringOnline();
    m_tree.delayMs = 300;
    const KDMediaInfoPtr info = favourite(QStringLiteral("Music/AC/DC/Song"), KDMediaTypeMusic);
    const auto command = repair(info);
    KNAlertController* alert = command->fixer()->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Fixing alias to \"Song\""));
    EXPECT_EQ(topAlert(), alert);
    // Every message the alert showed, in order, while the walk went on.
    QList<QStringList> seen;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        if (!alert->actions().isEmpty())
            return true;
        if (seen.isEmpty() || seen.last() != lines(alert))
            seen << lines(alert);
        return false;
    }, kWait));
    const QString music = QStringLiteral("Looking for 'Music'");
    const QString acdc = QStringLiteral("Looking for 'AC/DC'");
    EXPECT_EQ(seen, (QList<QStringList> {{kServerLine, music},
                                         {kServerLine, music + kCheck, QStringLiteral("Looking for 'AC'")},
                                         {kServerLine, music + kCheck, acdc + kCheck, QStringLiteral("Looking for 'Song'")}}));
    EXPECT_EQ(lines(alert), fixedLines({"Music", "AC/DC", "Song"}));
}

TEST_F(DLNAFavoritesRepairTest, ANewerRepairClosesTheOlderOnesAlert)
{
    bringOnline();
    m_tree.delayMs = 400;
    const KDMediaInfoPtr info = favourite(QStringLiteral("Videos/Clip 35"));
    const auto command = repair(info);
    const std::shared_ptr<KDDLNAFavoritesAliasFixer> first = command->fixer();
    const QPointer<KNAlertController> firstAlert = first->alert();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->messages().size() >= 2; }, kWait));

    command->executeWithMedia(info);
    const std::shared_ptr<KDDLNAFavoritesAliasFixer> second = command->fixer();
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->stop());
    EXPECT_FALSE(first->alert());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstAlert);
    EXPECT_EQ(topAlert(), second->alert());

    EXPECT_EQ(finished(command), fixedLines({"Videos", "Clip 35"}));
    EXPECT_EQ(address(info), QStringLiteral("http://127.0.0.1:9/media/clip-35"));
    // The dropped walk took no further step.
    const QStringList firstLines = first->messages();
    QTest::qWait(1000);
    EXPECT_EQ(first->messages(), firstLines);
    EXPECT_LE(firstLines.size(), 3);
}

TEST_F(DLNAFavoritesRepairTest, ClosingTheAlertWhileItWalksLeavesTheRecord)
{
    bringOnline();
    m_tree.delayMs = 300;
    const KDMediaInfoPtr info = favourite(QStringLiteral("Videos/Clip 35"));
    const auto command = repair(info);
    ASSERT_TRUE(QTest::qWaitFor([&] { return command->fixer()->messages().size() == 3; }, kWait));
    command->fixer()->alert()->dismissViewController(); // as Escape closes it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(command->fixer()->alert());
    EXPECT_TRUE(QTest::qWaitFor([] { return foundation::Dispatch::pool()->activeThreadCount() == 0; }, kWait));
    QTest::qWait(100);
    EXPECT_FALSE(topAlert());
    EXPECT_EQ(address(info), QStringLiteral("http://127.0.0.1:9/media/stale"));
    EXPECT_EQ(command->fixer()->messages().size(), 3);
}

// Run by the test below as a process of its own: the application quits while
// a page read is outstanding at a server that never answers it. The server
// and the screen are left to the process's end, so that only quitting can
// end that read.
TEST(DLNAFavoritesRepairQuit, Child)
{
    if (qEnvironmentVariable("VANTROC_TEST_REPAIR_QUIT_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "only run as a child";
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    upnp::ControlPoint::setDefaultSearchDestination(QHostAddress::LocalHost, receiver.localPort());
    KDDLNABrowser::setBlockingTimeLimit(60000);
    auto* server = new FakeUpnpDevice(QStringLiteral("srv-q"), QStringLiteral("Media"), dlnatest::kServerType);
    ASSERT_TRUE(server->start());
    server->setHandler([](const FakeUpnpDevice::Request& request) {
        FakeUpnpDevice::Reply reply;
        reply.never = request.action == QLatin1String("Browse");
        reply.status = 500;
        reply.body = FakeUpnpDevice::soapFault(401, QStringLiteral("Invalid Action"));
        return reply;
    });
    auto* window = new ui::Window;
    window->setRootViewController(new ui::ViewController);
    ui::Application::setKeyWindow(window);
    KDDLNASettings::shared().addFakeServerWithURL(server->descriptionUrl(), QStringLiteral("manual"));
    KDDLNABrowser::shared().addFakeServers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return KDDLNABrowser::shared().isOnlineServerWithUUID(server->uuid()); }, kWait));

    static auto command = KDCommand::command<KDFixDLNAFavoritesAliasCommand>();
    const KDMediaInfoPtr info = favourite(QStringLiteral("Videos/Clip 1"));
    KDFavorites::shared().addFavorite(info);
    command->executeWithMedia(info);
    // The root's page is asked for and waited on.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const auto& r : server->requests())
            if (r.action == QLatin1String("Browse"))
                return true;
        return false;
    }, kWait));
    EXPECT_EQ(command->fixer()->messages().size(), 2);
    // What a user's quit does: the event loop ends and announces it.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    printf("QUITTING\n");
    fflush(stdout);
}

TEST_F(DLNAFavoritesRepairTest, QuittingDoesNotWaitForTheWalk)
{
    if (qEnvironmentVariable("VANTROC_TEST_REPAIR_QUIT_CHILD") == QLatin1String("1"))
        GTEST_SKIP() << "the child itself";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTROC_TEST_REPAIR_QUIT_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DLNAFavoritesRepairQuit.Child")});
    ASSERT_TRUE(child.waitForStarted());
    QElapsedTimer timer;
    QByteArray output;
    while (!output.contains("QUITTING") && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        output += child.readAll();
    }
    timer.start();
    const bool ended = child.waitForFinished(15000);
    output += child.readAll();
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    EXPECT_TRUE(ended) << output.toStdString();
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
