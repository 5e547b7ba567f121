// The DLNA browser against devices written in the test, on loopback: its
// start (flag, searches), servers arriving once with notifications on the main
// thread, byebye, manual and remembered servers brought in without SSDP and
// kept while their description answers, sort capabilities, paged browse and
// search with the faults a server may show (wrong totals, failures, slow or
// hostile answers), metadata, and renderer commands and events.
#include "access/dlna/KDDLNABrowser.h"

#include "access/dlna/CDLNABrowser.h"
#include "access/dlna/KNDLNACache.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDRenderersList.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/upnp/ControlPoint.h"
#include "settings/KDDLNASettings.h"
#include "support/FakeUpnpDevice.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <future>

#include <gtest/gtest.h>

namespace {

const QString kServerType = QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1");
const QString kRendererType = QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1");
const QString kContentDirectory = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1");
// The browser's limit where a test expects a time-out, and how late a slow
// server answers: far apart, so that load cannot reorder them.
constexpr int kShortLimitMs = 1000;
constexpr int kLateAnswerMs = 30000;

// Opens a second UserDefaults on the same file instead of asking the shared one, so the answer is
// what has been written to disk and not what the shared object holds in memory.
bool storedFlag()
{
    foundation::UserDefaults onDisk(foundation::UserDefaults::standardUserDefaults().filePath());
    return onDisk.boolForKey(QStringLiteral("KDDLNABrowserInited"));
}

// Runs the main thread's events between checks, because notifications and callbacks are delivered
// there and would not arrive during a plain sleep. The condition is tested before the limit, so
// one that already holds returns true at once. On a time-out the result is false, which the caller
// has to check.
bool waitUntil(const std::function<bool()>& done, int limitMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Blocking calls of the browser run off the main thread, as callers do.
template <class Fn>
auto offMain(Fn fn)
{
    // get() holds the main thread until the call has ended, and no events run meanwhile. That is
    // why lambdas may capture the test's locals by reference, and why a call made this way must
    // not wait for something delivered on the main thread.
    return std::async(std::launch::async, fn).get();
}

// Binding to port 0 lets the system pick a free port. The socket closes on return, which releases
// the port so that the control point can bind it.
quint16 freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

// Keeps the browser's SSDP traffic on loopback and writes the notifications it posts into one
// list, in order of arrival: "+uuid" for a server added, "-uuid" for one removed and "state n" for
// a renderer. The browser, the renderers list, the settings and the control point's defaults are
// shared by the whole process, so each test has to leave them reset.
class DLNABrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Searches go to this socket unless a test names another destination. It answers nothing,
        // so a device can then be found only by its address, and receive() shows what was sent.
        ASSERT_TRUE(m_receiver.bind(QHostAddress::LocalHost, 0));
        upnp::ControlPoint::setDefaultSearchDestination(QHostAddress::LocalHost, m_receiver.localPort());
        m_notifyPort = freeUdpPort();
        upnp::ControlPoint::setDefaultNotifyPort(m_notifyPort);
        // The browser's own limit on blocking calls: a busy machine must not
        // turn a slow answer into a time-out. Tests of the time-out shorten
        // it for servers that answer long after it, or never.
        KDDLNABrowser::setBlockingTimeLimit(0);
        auto& center = foundation::NotificationCenter::defaultCenter();
        // The notification for an added server carries the server object, the one for a removed
        // server only its uuid as text. Passing this as the last argument lets TearDown remove all
        // three observers in one call.
        center.addObserver(KDDLNABrowser::serverAddedNotification(), nullptr, [this](const foundation::Notification& n) {
            EXPECT_TRUE(foundation::Dispatch::isMainThread());
            m_events.append(QStringLiteral("+") + n.value.value<KNDLNAMediaServerPtr>()->uuid());
        }, this);
        center.addObserver(KDDLNABrowser::serverRemovedNotification(), nullptr, [this](const foundation::Notification& n) {
            EXPECT_TRUE(foundation::Dispatch::isMainThread());
            m_events.append(QStringLiteral("-") + n.value.toString());
        }, this);
        center.addObserver(KDRenderersList::rendererStateChangedNotification(), nullptr,
                           [this](const foundation::Notification& n) {
                               // The list may post states of renderers of other kinds. The cast
                               // gives null for them, and they are not recorded.
                               const auto renderer = std::dynamic_pointer_cast<KDDLNARenderer>(n.value.value<KDRendererPtr>());
                               if (renderer)
                                   m_events.append(QStringLiteral("state %1").arg(renderer->state()));
                           }, this);
    }
    void TearDown() override
    {
        // The observers go first: they capture this fixture, and nothing posted during the resets
        // below should be recorded any more.
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
        KDDLNABrowser::resetShared();
        KDRenderersList::resetShared();
        KDDLNASettings::resetShared();
        upnp::ControlPoint::setDefaultNotifyPort(0);
        upnp::ControlPoint::setDefaultLeaseSeconds(0);
        KDDLNABrowser::setBlockingTimeLimit(0);
        // Runs what is still queued for the main thread now, so that it does not reach the next
        // test.
        QCoreApplication::processEvents();
    }

    // Takes all datagrams that are pending at once, so the result can hold more than count, or
    // fewer when the limit runs out. Callers check the size before they index into it. Waiting in
    // steps of 50 ms keeps the limit checked while nothing arrives.
    QList<QByteArray> receive(int count, int limitMs = 10000)
    {
        QList<QByteArray> got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < count && timer.elapsed() < limitMs) {
            if (!m_receiver.hasPendingDatagrams())
                m_receiver.waitForReadyRead(50);
            while (m_receiver.hasPendingDatagrams())
                got.append(m_receiver.receiveDatagram().data());
        }
        return got;
    }

    // A media server the browser knows, brought in by its address.
    KDDLNABrowser& browserWith(FakeUpnpDevice& server)
    {
        KDDLNABrowser& browser = KDDLNABrowser::shared();
        // The address has to be in the settings before addFakeServers is called, which brings in
        // the servers listed there. With the searches going to the silent receiver, this is the
        // only way the server can arrive.
        KDDLNASettings::shared().addFakeServerWithURL(server.descriptionUrl(), QStringLiteral("manual"));
        browser.addFakeServers();
        EXPECT_TRUE(waitUntil([&] { return browser.isOnlineServerWithUUID(server.uuid()); }));
        // A media server coming online is asked for its sort capabilities on
        // the side, with no order against what the test asks next: wait for
        // that request, so the test's own requests are the last ones.
        EXPECT_TRUE(waitUntil([&] {
            const auto requests = server.requests();
            return std::any_of(requests.begin(), requests.end(), [](const FakeUpnpDevice::Request& r) {
                return r.action == QStringLiteral("GetSortCapabilities");
            });
        }));
        return browser;
    }

    testsupport::TestHome m_home;
    QUdpSocket m_receiver;
    quint16 m_notifyPort = 0;
    // The observers expect to run on the main thread, where the tests read the list too, so it has
    // no lock.
    QStringList m_events;
};

} // namespace

TEST_F(DLNABrowserTest, InitSharedCreatesTheBrowserOnlyWhenTheFlagIsSet)
{
    // Without the flag, initShared neither creates the browser nor sets the flag. The first call
    // of shared() does both, as the next test shows.
    KDDLNABrowser::initShared();
    EXPECT_FALSE(KDDLNABrowser::hasShared());
    EXPECT_FALSE(storedFlag());

    foundation::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("KDDLNABrowserInited"));
    KDDLNABrowser::initShared();
    EXPECT_TRUE(KDDLNABrowser::hasShared());
}

TEST_F(DLNABrowserTest, CreationStoresTheFlagAndSearchesSoftRefreshSearchesTwice)
{
    ASSERT_FALSE(storedFlag());
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    EXPECT_TRUE(storedFlag());
    // A second call returns the same object, so it starts no second browser.
    EXPECT_EQ(&KDDLNABrowser::shared(), &browser);
    // The control point searches for root devices as it starts.
    QList<QByteArray> got = receive(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].contains("ST: upnp:rootdevice\r\n"));

    // One soft refresh sends two searches in a fixed order, root devices first and then media
    // servers. The search sent at the start has already been taken by receive(1), so these two are
    // the next to arrive.
    browser.softRefresh();
    got = receive(2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].startsWith("M-SEARCH * HTTP/1.1\r\n"));
    EXPECT_TRUE(got[0].contains("ST: upnp:rootdevice\r\n"));
    EXPECT_TRUE(got[1].contains("ST: urn:schemas-upnp-org:device:MediaServer:1\r\n"));
    EXPECT_TRUE(got[1].contains("MX: 5\r\n"));
    // The HOST header names the destination set in the fixture, so it must be built from the
    // address in use and not from a constant.
    EXPECT_TRUE(got[1].contains("HOST: 127.0.0.1:" + QByteArray::number(m_receiver.localPort())));

    // A later run starts it at launch.
    KDDLNABrowser::resetShared();
    // Drops the shared defaults object, so the flag that initShared finds next has to come from
    // the stored file, as it would in a new process.
    foundation::UserDefaults::resetStandardUserDefaults();
    KDDLNABrowser::initShared();
    EXPECT_TRUE(KDDLNABrowser::hasShared());
}

TEST_F(DLNABrowserTest, DiscoveredServerArrivesOnceIsRememberedAndLeavesOnByebye)
{
    FakeUpnpDevice server(QStringLiteral("srv-a"), QStringLiteral("Attic"), kServerType);
    ASSERT_TRUE(server.start());
    server.setHandler(contentDirectory(3));
    // Here searches reach the fake device, which can answer them. This must come before shared(),
    // because the control point sends its first search as it starts.
    upnp::ControlPoint::setDefaultSearchDestination(QHostAddress::LocalHost, server.ssdpPort());
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    ASSERT_TRUE(waitUntil([&] { return m_events.contains(QStringLiteral("+srv-a")); }));
    // The second search lets the same server answer again. It is already known, so this must not
    // post a second "+srv-a".
    browser.softRefresh();
    ASSERT_TRUE(waitUntil([&] { return server.countRequests("/description.xml") >= 1; }));
    // An arrival that must not happen cannot be waited for, so the test leaves it some time and
    // then runs the queued events before it compares the list.
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_events, QStringList {QStringLiteral("+srv-a")});
    ASSERT_EQ(browser.mediaServers().size(), 1);

    EXPECT_EQ(browser.nameForServerWithUUID(QStringLiteral("srv-a")), QStringLiteral("Attic"));
    EXPECT_EQ(browser.uuidForServerWithName(QStringLiteral("Attic")), QStringLiteral("srv-a"));
    EXPECT_EQ(browser.ipAddressForServerWithUUID(QStringLiteral("srv-a")), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(browser.coverForServerWithName(QStringLiteral("Attic")));
    // Names are matched with their case, and an unknown name gives a null uuid.
    EXPECT_TRUE(browser.uuidForServerWithName(QStringLiteral("attic")).isNull());
    // "dc:title, upnp:album" from the server.
    EXPECT_TRUE(waitUntil([&] { return browser.sortCapabilitiesForServerWithUUID(QStringLiteral("srv-a")) == 6; }));

    // The cache keeps the uuid together with the description address. That is enough to bring the
    // server in later without a search, as the next test does.
    const auto cached = browser.dlnaCache().allServers();
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached[0]->uuid, QStringLiteral("srv-a"));
    EXPECT_EQ(cached[0]->urlString, server.descriptionUrl());

    // The false makes this a byebye. It goes to the port that SetUp gave to the control point for
    // notifications.
    server.sendNotify(m_notifyPort, false);
    ASSERT_TRUE(waitUntil([&] { return m_events.contains(QStringLiteral("-srv-a")); }));
    EXPECT_FALSE(browser.isOnlineServerWithUUID(QStringLiteral("srv-a")));
    // A server that has left has no sort capabilities. The value 6 from before must not remain.
    EXPECT_EQ(browser.sortCapabilitiesForServerWithUUID(QStringLiteral("srv-a")), 0);
}

// One server is known from the settings and the other from the cache. The searches go to the
// silent receiver, so neither can be found by SSDP. Both must come in from their stored addresses
// and stay online for as long as their descriptions can be fetched.
TEST_F(DLNABrowserTest, ManualAndRememberedServersComeWithoutSsdpAndStayWhileTheyAnswer)
{
    FakeUpnpDevice manual(QStringLiteral("srv-m"), QStringLiteral("Manual"), kServerType);
    FakeUpnpDevice remembered(QStringLiteral("srv-r"), QStringLiteral("Remembered"), kServerType);
    ASSERT_TRUE(manual.start());
    ASSERT_TRUE(remembered.start());
    KDDLNASettings::shared().addFakeServerWithURL(manual.descriptionUrl(), QStringLiteral("By hand"));
    {
        // The block ends the life of this cache object before the browser is created, so the
        // browser finds the entry already stored.
        KNDLNACache cache;
        cache.addServerUUID(QStringLiteral("srv-r"), remembered.descriptionUrl());
    }
    // Leases of one second run out several times within the test. The default has to be set before
    // the browser exists.
    upnp::ControlPoint::setDefaultLeaseSeconds(1);
    QElapsedTimer timer;
    timer.start();
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    ASSERT_TRUE(waitUntil([&] { return m_events.size() == 2; }));
    // The limit is 100 ms below the 2 seconds, so that a timer firing slightly early does not fail
    // the test.
    EXPECT_GE(timer.elapsed(), 1900); // brought in 2 seconds after the start
    // Both descriptions are fetched at once: either may answer first.
    QStringList added = m_events;
    added.sort();
    EXPECT_EQ(added, (QStringList {QStringLiteral("+srv-m"), QStringLiteral("+srv-r")}));

    // Their leases run out again and again: they stay while they answer.
    QThread::msleep(2500);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_events.size(), 2);

    // From now on a renewal cannot fetch the description, so this server is dropped with its
    // lease. The other one still answers and has to stay.
    manual.setDescriptionAvailable(false);
    ASSERT_TRUE(waitUntil([&] { return m_events.contains(QStringLiteral("-srv-m")); }));
    EXPECT_TRUE(browser.isOnlineServerWithUUID(QStringLiteral("srv-r")));

    // Back on the network: a soft refresh brings it in again.
    manual.setDescriptionAvailable(true);
    browser.softRefresh();
    EXPECT_TRUE(waitUntil([&] { return m_events.count(QStringLiteral("+srv-m")) == 2; }));

    // A full refresh forgets both and brings them back.
    m_events.clear();
    browser.refresh();
    // Four events are expected: two removals and then two arrivals. The first two must both be
    // removals, but their order among themselves is open, so they are sorted before the
    // comparison.
    EXPECT_TRUE(waitUntil([&] { return m_events.size() == 4; }));
    QStringList removed = m_events.mid(0, 2);
    removed.sort();
    EXPECT_EQ(removed, (QStringList {QStringLiteral("-srv-m"), QStringLiteral("-srv-r")}));
}

// browse fetches one page per call. It takes the first index in start and moves it on, appends to
// items, and returns how many objects are left, so a caller repeats it with the same variables
// until the result is 0.
TEST_F(DLNABrowserTest, PagesOfAContainerSearchAndMetadata)
{
    FakeUpnpDevice server(QStringLiteral("srv-p"), QStringLiteral("Pages"), kServerType);
    ASSERT_TRUE(server.start());
    server.setHandler(contentDirectory(45));
    KDDLNABrowser& browser = browserWith(server);

    qint32 start = 0;
    QList<KNDLNAMediaItemPtr> items;
    QString error;
    // The first page holds 30 of the 45 objects: start moves from 0 to 30, and 45 - 30 = 15 are
    // left.
    EXPECT_EQ(offMain([&] { return browser.browse(QStringLiteral("srv-p"), QStringLiteral("c"), QStringLiteral("+dc:title"),
                                                  QString(), &start, items, error, QStringLiteral("10.0.0.5")); }), 15);
    EXPECT_EQ(start, 30);
    ASSERT_EQ(items.size(), 30);
    EXPECT_EQ(server.requests().last().action, QStringLiteral("Browse"));
    EXPECT_EQ(server.requests().last().arguments.value(QStringLiteral("SortCriteria")), QStringLiteral("+dc:title"));
    // The server's addresses are rewritten to the address it was reached at.
    EXPECT_EQ(items[0]->url, QStringLiteral("http://10.0.0.5:9/item-0.mp4"));
    // Continues at 30 with the same list. The 15 new items are appended to the 30 already there,
    // start becomes 45 and nothing is left.
    EXPECT_EQ(offMain([&] { return browser.browse(QStringLiteral("srv-p"), QStringLiteral("c"), QString(), QString(), &start,
                                                  items, error, QString()); }), 0);
    EXPECT_EQ(start, 45);
    EXPECT_EQ(items.size(), 45);
    EXPECT_EQ(items.last()->objectID, QStringLiteral("item-44"));

    // Search texts are escaped; an empty text still searches.
    const struct {
        QString text;
        QString criteria;
    } searches[] = {
        {QStringLiteral("a"), QStringLiteral("dc:title contains \"a\"")},
        {QStringLiteral("say \"hi\" \\o/"), QStringLiteral("dc:title contains \"say \\\"hi\\\" \\\\o/\"")},
        {QStringLiteral(""), QStringLiteral("")},
    };
    for (const auto& s : searches) {
        // start and items carry over from call to call, so each search has to begin with both
        // reset.
        start = 0;
        items.clear();
        offMain([&] { return browser.browse(QStringLiteral("srv-p"), QStringLiteral("0"), QString(), s.text, &start, items,
                                            error, QString()); });
        const auto request = server.requests().last();
        EXPECT_EQ(request.action, QStringLiteral("Search")) << s.text.toStdString();
        EXPECT_EQ(request.arguments.value(QStringLiteral("SearchCriteria")), s.criteria) << s.text.toStdString();
    }

    server.setHandler([](const FakeUpnpDevice::Request& r) {
        return FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(kContentDirectory, r.action,
                                                                         {{QStringLiteral("Result"), QString::fromUtf8(FakeUpnpDevice::didl({}))},
                                                                          {QStringLiteral("TotalMatches"), QStringLiteral("1")}})};
    });
    // The returned text is the server's SOAP answer with its BrowseResponse element, not just the
    // DIDL-Lite inside it.
    const QString metadata = offMain([&] { return browser.getMetadataForObject(QStringLiteral("item-1"), QStringLiteral("srv-p")); });
    EXPECT_TRUE(metadata.contains(QStringLiteral("BrowseResponse"))) << metadata.toStdString();
    // Failures come back through the same string as the metadata, as a plain message. An unknown
    // uuid gives this one.
    EXPECT_EQ(offMain([&] { return browser.getMetadataForObject(QStringLiteral("x"), QStringLiteral("gone")); }),
              QStringLiteral("Server has gone away"));
    // The last field makes the device accept the request and never answer, so only the browser's
    // own limit can end the call.
    server.setHandler([](const FakeUpnpDevice::Request&) { return FakeUpnpDevice::Reply {200, {}, 0, true}; });
    KDDLNABrowser::setBlockingTimeLimit(kShortLimitMs);
    EXPECT_EQ(offMain([&] { return browser.getMetadataForObject(QStringLiteral("x"), QStringLiteral("srv-p")); }),
              QStringLiteral("Timeout"));
}

TEST_F(DLNABrowserTest, PagesOfMisbehavingServersEndInErrorsOrShortPagesNeverInWrongCounts)
{
    FakeUpnpDevice server(QStringLiteral("srv-f"), QStringLiteral("Faulty"), kServerType);
    ASSERT_TRUE(server.start());
    KDDLNABrowser& browser = browserWith(server);

    // The closing tag </DIDL-Lite> has 12 characters, so the spaces go in just before it and the
    // document stays well formed. The answer is then refused for its size of more than 10 MB and
    // not for its syntax.
    QByteArray huge = FakeUpnpDevice::didl({});
    huge.insert(huge.size() - 12, QByteArray(10 * 1024 * 1024, ' '));
    // The result and the total are given apart from each other, so that a case can let them
    // disagree.
    const auto answer = [](const QByteArray& result, const QString& total) {
        return FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(kContentDirectory, QStringLiteral("Browse"),
                                                                         {{QStringLiteral("Result"), QString::fromUtf8(result)},
                                                                          {QStringLiteral("TotalMatches"), total}})};
    };
    // result is the number of objects left, or -1 for a failure. startAfter can move further than
    // items grows: it advances by all the objects the server sent, including those not turned into
    // items.
    struct Case {
        const char* name;
        FakeUpnpDevice::Handler handler;
        qint32 start;
        qint32 result;
        qint32 startAfter;
        int items;
        QString error; // expected start of the error text
    };
    // With a total of 0, the page size decides: 5 objects end the container, while a full page of
    // 30 returns 1, so the caller asks again. From start 30 the server sends 15 objects and start
    // becomes 45 in both cases. A total of 35 lets 35 - 30 = 5 of them through, and a total of 10
    // none. The number left then stays at 0 and never goes negative.
    const Case cases[] = {
        // Total 0 with objects: shown, and a short page ends the container.
        {"total 0", contentDirectory(5, [](int, int) { return 0; }), 0, 0, 5, 5, {}},
        {"total 0 full page", contentDirectory(45, [](int, int) { return 0; }), 0, 1, 30, 30, {}},
        // The total dropped below the start: nothing converted, no wrapped count.
        {"total below start", contentDirectory(45, [](int, int) { return 10; }), 30, 0, 45, 0, {}},
        {"total cuts the page", contentDirectory(45, [](int, int) { return 35; }), 30, 0, 45, 5, {}},
        {"reported but empty", [&](const FakeUpnpDevice::Request&) { return answer(FakeUpnpDevice::didl({}), QStringLiteral("7")); },
         0, -1, 0, 0, QStringLiteral("Empty list")},
        {"empty container", [&](const FakeUpnpDevice::Request&) { return answer(FakeUpnpDevice::didl({}), QStringLiteral("0")); },
         0, 0, 0, 0, {}},
        {"soap fault", [](const FakeUpnpDevice::Request&) { return FakeUpnpDevice::Reply {500, FakeUpnpDevice::soapFault(701, QStringLiteral("No such object"))}; },
         0, -1, 0, 0, QStringLiteral("<?xml")},
        {"http 500", [](const FakeUpnpDevice::Request&) { return FakeUpnpDevice::Reply {500, "Internal error"}; }, 0, -1, 0, 0,
         QStringLiteral("Internal error")},
        {"hostile didl", [&](const FakeUpnpDevice::Request&) {
             // The document type declaration makes the whole answer invalid. No item is made from
             // it, so the entity never ends up in a title.
             return answer("<!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + FakeUpnpDevice::didl({"<item id=\"1\"><dc:title>&e;</dc:title></item>"}),
                           QStringLiteral("1"));
         }, 0, -1, 0, 0, QStringLiteral("Invalid DIDL-Lite")},
        {"10 MB answer", [&](const FakeUpnpDevice::Request&) { return answer(huge, QStringLiteral("1")); }, 0, -1, 0, 0,
         QStringLiteral("Response too large")},
        {"slow", [](const FakeUpnpDevice::Request&) { return FakeUpnpDevice::Reply {200, "late", kLateAnswerMs}; }, 0, -1, 0, 0,
         QStringLiteral("Timeout")},
        {"silent", [](const FakeUpnpDevice::Request&) { return FakeUpnpDevice::Reply {200, {}, 0, true}; }, 0, -1, 0, 0,
         QStringLiteral("Timeout")},
    };
    for (const Case& c : cases) {
        server.setHandler(c.handler);
        // Only the cases that expect a time-out run with the short limit. The others go back to
        // the browser's own limit, set by 0, because the limit would otherwise stay from one case
        // to the next.
        const bool timesOut = c.error == QStringLiteral("Timeout");
        KDDLNABrowser::setBlockingTimeLimit(timesOut ? kShortLimitMs : 0);
        qint32 start = c.start;
        QList<KNDLNAMediaItemPtr> items;
        // The old text shows that a failure replaces what the caller had in the string instead of
        // leaving or extending it.
        QString error = QStringLiteral("old");
        QElapsedTimer timer;
        timer.start();
        const qint32 result = offMain([&] { return browser.browse(QStringLiteral("srv-f"), QStringLiteral("c"), QString(),
                                                                  QString(), &start, items, error, QString()); });
        if (timesOut) {
            EXPECT_LT(timer.elapsed(), kLateAnswerMs) << c.name << ": ended by the limit, not by the late answer";
        }
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(start, c.startAfter) << c.name;
        EXPECT_EQ(items.size(), c.items) << c.name;
        // Only the start of the text is compared, since a failed HTTP request returns the server's
        // body as the error: the SOAP fault begins with "<?xml", the plain one with "Internal
        // error". For successful pages the string is not checked.
        if (c.result < 0) {
            EXPECT_TRUE(error.startsWith(c.error)) << c.name << ": " << error.toStdString();
        }
    }

    qint32 start = 0;
    QList<KNDLNAMediaItemPtr> items;
    QString error;
    // An unknown server is a failure with -1 as well, and the message names the uuid that was
    // asked for.
    EXPECT_EQ(offMain([&] { return browser.browse(QStringLiteral("nobody"), QStringLiteral("0"), QString(), QString(), &start,
                                                  items, error, QString()); }), -1);
    EXPECT_EQ(error, QStringLiteral("Server 'nobody' has gone away"));
}

TEST_F(DLNABrowserTest, RendererJoinsThePlaybackTargetsAndItsCommandsCompleteOnceOnTheMainThread)
{
    FakeUpnpDevice renderer(QStringLiteral("tv-x"), QStringLiteral("Telly"), kRendererType);
    ASSERT_TRUE(renderer.start());
    QStringList calls;
    // One handler serves all three services of the renderer. The answer has to carry the namespace
    // of the service that was asked, so it is picked from the end of the control path. An action
    // without a branch of its own gets an empty, successful answer.
    renderer.setHandler([&calls](const FakeUpnpDevice::Request& r) {
        const QString type = r.path.endsWith("RenderingControl") ? QStringLiteral("urn:schemas-upnp-org:service:RenderingControl:1")
            : r.path.endsWith("ConnectionManager")             ? QStringLiteral("urn:schemas-upnp-org:service:ConnectionManager:1")
                                                               : QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");
        QList<QPair<QString, QString>> out;
        // The sink list mixes a plain entry, one with a DLNA profile in the fourth field, and
        // "bad:entry", which lacks the fields. The first two give the MIME types expected below,
        // and the last is dropped without spoiling them.
        if (r.action == QLatin1String("GetProtocolInfo"))
            out = {{QStringLiteral("Source"), QString()},
                   {QStringLiteral("Sink"), QStringLiteral("http-get:*:video/mp4:*,http-get:*:audio/mpeg:DLNA.ORG_PN=MP3,bad:entry")}};
        else if (r.action == QLatin1String("GetPositionInfo"))
            out = {{QStringLiteral("RelTime"), QStringLiteral("0:01:05")}, {QStringLiteral("TrackDuration"), QStringLiteral("1:00:00")}};
        else if (r.action == QLatin1String("GetTransportInfo"))
            out = {{QStringLiteral("CurrentTransportState"), QStringLiteral("PAUSED_PLAYBACK")}};
        else if (r.action == QLatin1String("GetVolume"))
            out = {{QStringLiteral("CurrentVolume"), QStringLiteral("42")}};
        else if (r.action == QLatin1String("Seek"))
            out = {};
        // Pause is always refused, so one command goes through the failure path and has to
        // complete with false, while the others succeed.
        if (r.action == QLatin1String("Pause"))
            return FakeUpnpDevice::Reply {500, FakeUpnpDevice::soapFault(701, QStringLiteral("Transition not available"))};
        return FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(type, r.action, out)};
    });
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    KDDLNASettings::shared().addFakeServerWithURL(renderer.descriptionUrl(), QStringLiteral("tv"));
    browser.addFakeServers();
    std::shared_ptr<KDDLNARenderer> listed;
    // The renderer can be listed before its GetProtocolInfo answer has arrived, so the wait also
    // asks for mimeTypes(), which is dereferenced below.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : KDRenderersList::shared().allRenderers())
            if (r->uuid() == QStringLiteral("tv-x"))
                listed = std::dynamic_pointer_cast<KDDLNARenderer>(r);
        return listed && listed->mimeTypes();
    }));
    EXPECT_EQ(listed->name(), QStringLiteral("Telly"));
    EXPECT_EQ(*listed->mimeTypes(), (QSet<QString> {QStringLiteral("video/mp4"), QStringLiteral("audio/mpeg")}));

    QStringList results;
    // All callbacks go through here, so each one is checked for the main thread, and a callback
    // that runs twice adds an entry too many.
    auto record = [&](const QString& what) {
        EXPECT_TRUE(foundation::Dispatch::isMainThread());
        results.append(what);
    };
    const QString uuid = QStringLiteral("tv-x");
    browser.open(uuid, QStringLiteral("http://127.0.0.1:9/v.mp4"), QStringLiteral("<DIDL-Lite/>"),
                 [&](bool ok) { record(QStringLiteral("open %1").arg(ok)); });
    // Each of the first four commands is finished before the next is sent. This keeps
    // requests().last() below on the seek.
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    browser.play(uuid, [&](bool ok) { record(QStringLiteral("play %1").arg(ok)); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    browser.pause(uuid, [&](bool ok) { record(QStringLiteral("pause %1").arg(ok)); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
    browser.seek(uuid, 3725, [&](bool ok) { record(QStringLiteral("seek %1").arg(ok)); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 4; }));
    // 3725 seconds are 1 x 3600 + 2 x 60 + 5, so the target reads 1:02:05.
    EXPECT_EQ(renderer.requests().last().arguments.value(QStringLiteral("Target")), QStringLiteral("1:02:05"));
    EXPECT_EQ(renderer.requests().last().arguments.value(QStringLiteral("Unit")), QStringLiteral("REL_TIME"));
    // These requests are sent without waiting in between and may finish in any order, which is why
    // the results are sorted before they are compared. The answers 0:01:05 and 1:00:00 become 65
    // and 3600 seconds.
    browser.getPositionInfo(uuid, [&](int a, int b) { record(QStringLiteral("position %1 %2").arg(a).arg(b)); });
    browser.getTransportInfo(uuid, [&](const QString& s) { record(QStringLiteral("transport ") + s); });
    browser.getVolume(uuid, [&](int v) { record(QStringLiteral("volume %1").arg(v)); });
    browser.setVolume(uuid, 7, [&](bool ok) { record(QStringLiteral("set volume %1").arg(ok)); });
    browser.stop(uuid, nullptr); // runs, delivers nothing
    // Eight results are the four from before and these four. Stop has no callback to wait for, so
    // its request on the device is the sign that it ran.
    ASSERT_TRUE(waitUntil([&] { return results.size() == 8 && renderer.requests().last().action == QStringLiteral("Stop"); }));
    // Leaves time for a second completion of a command, which would add a ninth entry.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    results.sort();
    EXPECT_EQ(results, (QStringList {QStringLiteral("open 1"), QStringLiteral("pause 0"), QStringLiteral("play 1"),
                                     QStringLiteral("position 65 3600"), QStringLiteral("seek 1"),
                                     QStringLiteral("set volume 1"), QStringLiteral("transport PAUSED_PLAYBACK"),
                                     QStringLiteral("volume 42")}));

    // A renderer that left answers at once, with the failure value, on the main thread.
    QStringList gone;
    // The failure values are false for a command, -1 twice for the position, a null string for the
    // transport state and -1 for the volume. The four answers are compared unsorted, so they must
    // arrive in the order of the calls.
    browser.seek(QStringLiteral("nobody"), 5, [&](bool ok) {
        EXPECT_TRUE(foundation::Dispatch::isMainThread());
        gone.append(QStringLiteral("seek %1").arg(ok));
    });
    browser.getPositionInfo(QStringLiteral("nobody"), [&](int a, int b) { gone.append(QStringLiteral("position %1 %2").arg(a).arg(b)); });
    browser.getTransportInfo(QStringLiteral("nobody"), [&](const QString& s) { gone.append(QStringLiteral("transport null %1").arg(s.isNull())); });
    browser.getVolume(QStringLiteral("nobody"), [&](int v) { gone.append(QStringLiteral("volume %1").arg(v)); });
    EXPECT_TRUE(gone.isEmpty()); // never inside the call
    ASSERT_TRUE(waitUntil([&] { return gone.size() == 4; }));
    EXPECT_EQ(gone, (QStringList {QStringLiteral("seek 0"), QStringLiteral("position -1 -1"),
                                  QStringLiteral("transport null 1"), QStringLiteral("volume -1")}));

    // TransportState events give the state codes.
    ASSERT_TRUE(waitUntil([&] { return !renderer.lastCallback().isEmpty(); }));
    // The device knows the callback address once the subscription request has reached it. The
    // pause gives the browser time to finish the subscription before the first event is sent.
    QThread::msleep(200);
    // LastChange holds a second XML document as escaped text. The receiver has to unescape it and
    // then parse it again to find TransportState.
    const auto event = [](const char* state) {
        return "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><LastChange>&lt;Event&gt;&lt;InstanceID "
               "val=&quot;0&quot;&gt;&lt;TransportState val=&quot;"
            + QByteArray(state) + "&quot;/&gt;&lt;/InstanceID&gt;&lt;/Event&gt;</LastChange></e:property></e:propertyset>";
    };
    // Drops the states recorded so far, so only those caused by the events below are counted.
    m_events.clear();
    for (const char* state : {"PLAYING", "TRANSITIONING", "NO_MEDIA_PRESENT", "playing", "PAUSED_PLAYBACK"})
        ASSERT_TRUE(renderer.sendEvent("/evt/AVTransport", event(state)));
    EXPECT_TRUE(waitUntil([&] { return m_events.size() == 4; }));
    // "playing" and "PAUSED_PLAYBACK" both give 3, so the second posts nothing.
    EXPECT_EQ(m_events, (QStringList {QStringLiteral("state 2"), QStringLiteral("state 1"), QStringLiteral("state 0"),
                                      QStringLiteral("state 3")}));
}

TEST(DLNAAdapter, SinkListsSortCapabilitiesStatesAndSeekTargets)
{
    // An entry needs exactly four fields to count: in the last case one has three and the other
    // five, which leaves an empty set. A wildcard, alone or as the MIME type, gives no set at all,
    // even next to a named type. Callers have to keep the two apart, since an empty set means that
    // no type was found.
    const struct {
        const char* sinks;
        std::optional<QSet<QString>> mimeTypes;
    } sinks[] = {
        {"http-get:*:video/mp4:*,http-get:*:audio/mpeg:*", QSet<QString> {QStringLiteral("video/mp4"), QStringLiteral("audio/mpeg")}},
        {"http-get:*:video/mp4:*,*", std::nullopt},
        {"http-get:*:video/mp4:*,http-get:*:*:*", std::nullopt},
        {"http-get:*:video/mp4,a:b:c:d:e", QSet<QString> {}},
    };
    for (const auto& s : sinks)
        EXPECT_EQ(CDLNABrowser::mimeTypesOfSinks(QString::fromLatin1(s.sinks)), s.mimeTypes) << s.sinks;

    // Each known property adds one bit. Title and album give 6, artist, track number and date give
    // 56 = 8 + 16 + 32, and "*" gives all of them, 6 + 56 = 62, whatever stands beside it. The
    // space after a comma is ignored, and unknown properties add nothing.
    const struct {
        const char* caps;
        qint32 flags;
    } caps[] = {{"dc:title, upnp:album", 6}, {"upnp:album,*", 62}, {"", 0}, {"upnp:artist,upnp:originalTrackNumber,dc:date", 56},
                {"dc:creator,upnp:genre", 0}};
    for (const auto& c : caps)
        EXPECT_EQ(KDDLNABrowser::sortFlagsOfCapabilities(QString::fromLatin1(c.caps)), c.flags) << c.caps;

    // A state that is not listed, the empty one included, falls to 3, the code of a pause. Case
    // matters, so "playing" gives 3 and not 2. The browser posts a change only when the code
    // differs, so two states with the same code in a row give one notification.
    const struct {
        const char* state;
        qint32 code;
    } states[] = {{"STOPPED", 0}, {"NO_MEDIA_PRESENT", 0}, {"TRANSITIONING", 1}, {"PLAYING", 2}, {"playing", 3},
                  {"PAUSED_PLAYBACK", 3}, {"", 3}};
    for (const auto& s : states)
        EXPECT_EQ(CDLNABrowser::stateCodeOf(QString::fromLatin1(s.state)), s.code) << s.state;

    EXPECT_EQ(CDLNABrowser::seekTarget(3725), QStringLiteral("1:02:05"));
    // Minutes and seconds always have two digits, while hours are not padded and may grow: 59
    // gives 0:00:59 and 36000 gives 10:00:00.
    EXPECT_EQ(CDLNABrowser::seekTarget(59), QStringLiteral("0:00:59"));
    EXPECT_EQ(CDLNABrowser::seekTarget(36000), QStringLiteral("10:00:00"));
}
