// The control point against devices written in the test, on loopback:
// discovery by search answers and announcements, byebye and lease expiry,
// devices inspected by their description address, the forget-all pass,
// SOAP actions (answers, faults, HTTP errors, oversized and missing answers),
// one-page browse and search, and GENA events. Every request carries the
// User-Agent "Vantroc/2.0"; nothing but http on the sender's host is fetched,
// and no description over 128 KiB is read. A host that gives a device's UUID
// first neither takes its place nor keeps it out.
#include "platform/upnp/ControlPoint.h"
#include "platform/upnp/MediaBrowser.h"
#include "support/FakeUpnpDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

// These two device types end in a version number, because the fake devices announce them in full.
// The service name below stops before its version.
const QString kServerType = QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1");
const QString kRendererType = QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1");
// Ends at the colon, with no version. Tests pass it like this to invokeActionSync and still expect
// a SOAPACTION of "ContentDirectory:1", so the version sent is that of the device's own service.
const QString kContentDirectory = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:");

// What the listener heard, from the control point's thread.
class Recorder : public upnp::ControlPointListener {
public:
    // The callbacks turn what they hear into text in one shared list: "+uuid" for an added device,
    // "-uuid" for a removed one. Because the list keeps the order and any repeats, a test can
    // compare the whole history and catch a second report.
    void deviceAdded(const upnp::DeviceInfo& device) override
    {
        QMutexLocker lock(&m_mutex);
        m_events.append(QStringLiteral("+") + device.uuid);
    }
    void deviceRemoved(const upnp::DeviceInfo& device) override
    {
        QMutexLocker lock(&m_mutex);
        m_events.append(QStringLiteral("-") + device.uuid);
    }
    // Adds one entry for each variable: uuid "tv-2" with TransportState set to PAUSED_PLAYBACK
    // becomes "tv-2 TransportState=PAUSED_PLAYBACK". The three texts go into a single arg() call,
    // so a "%1" inside a value is not replaced by a later one.
    void stateVariablesChanged(const QString& uuid, const QString&, const upnp::StateVariables& variables) override
    {
        QMutexLocker lock(&m_mutex);
        for (const auto& [name, value] : variables)
            m_events.append(QStringLiteral("%1 %2=%3").arg(uuid, name, value));
    }
    // Returns a copy made under the lock, so the caller can search it without the mutex while the
    // control point's thread goes on appending.
    QStringList events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    // Waits until `event` was heard `times` times.
    bool waitFor(const QString& event, int times = 1, int limitMs = 10000) const
    {
        // The count covers everything heard since the test began, not since this call. A second
        // arrival of the same device is therefore awaited with times = 2, and an event heard
        // earlier makes the call return true at once. Tests that expect silence pass a short limit
        // and check for false.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limitMs) {
            if (events().count(event) >= times)
                return true;
            // Work queued for the test's own thread would otherwise stand still while it waits
            // here. The sleep after it keeps the loop from spinning.
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        return false;
    }

private:
    // Mutable because events() is const and still has to lock it.
    mutable QMutex m_mutex;
    QStringList m_events;
};

// Gives the gap between two requests as the fake device saw them arrive, cut to whole
// milliseconds: 399.9 ms counts as 399.
qint64 msBetween(const FakeUpnpDevice::Request& earlier, const FakeUpnpDevice::Request& later)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(later.receivedAt - earlier.receivedAt).count();
}

// Binding to port 0 lets the system choose an unused port. The socket closes on return, which
// releases the number for the control point to bind.
quint16 freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

class ControlPointDevices : public ::testing::Test {
protected:
    // These setters are static and startControlPoint passes no ports, so they have to run before a
    // test makes its control point. Each test gets a notify port of its own, and searches go to
    // loopback unless a test names another destination.
    void SetUp() override
    {
        m_notifyPort = freeUdpPort();
        upnp::ControlPoint::setDefaultNotifyPort(m_notifyPort);
        upnp::ControlPoint::setDefaultSearchDestination(QHostAddress::LocalHost, 1900);
    }
    // The defaults outlive a single test, so a one-second lease or a 20 ms interval would leak
    // into the next one. Tests that change them can leave the undoing to this method, which runs
    // even when an ASSERT ends the body early.
    void TearDown() override
    {
        upnp::ControlPoint::setDefaultNotifyPort(0);
        upnp::ControlPoint::setDefaultLeaseSeconds(0);
        upnp::ControlPoint::setDefaultIntervals(0, 0, 0);
    }

    // The listener is set before start() so that no early event is missed. The caller owns the
    // result and holds it as a local variable, so it is destroyed before the fixture's recorder,
    // to which it keeps a pointer.
    std::unique_ptr<upnp::ControlPoint> startControlPoint()
    {
        auto controlPoint = std::make_unique<upnp::ControlPoint>();
        controlPoint->setListener(&m_recorder);
        controlPoint->start();
        return controlPoint;
    }

    // Where the fake devices and the raw datagrams send their announcements.
    quint16 m_notifyPort = 0;
    // Must outlive every control point that was given its address. As a fixture member it lasts
    // until after the test body and TearDown.
    Recorder m_recorder;
};

} // namespace

TEST_F(ControlPointDevices, SearchAnswerBringsTheDeviceOnceWithTheUserAgent)
{
    FakeUpnpDevice server(QStringLiteral("server-1"), QStringLiteral("NAS"), kServerType);
    ASSERT_TRUE(server.start());
    auto controlPoint = startControlPoint();
    // Replaces the default destination with the port on which this fake device hears searches.
    controlPoint->setSearchDestination(QHostAddress::LocalHost, server.ssdpPort());
    // Both searches fit the same device, once as a root device and once by its type, so it can
    // answer more than once. The checks below depend on those repeats being merged.
    ASSERT_TRUE(controlPoint->search(QStringLiteral("upnp:rootdevice"), 1));
    ASSERT_TRUE(controlPoint->search(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"), 1));
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+server-1")));
    // A second answer and an announcement of the known device bring nothing new.
    server.sendNotify(m_notifyPort, true);
    // There is nothing to wait for when nothing should happen, so a fixed pause gives a wrong
    // second report or fetch time to show up.
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_recorder.events(), QStringList {QStringLiteral("+server-1")});
    // The repeated answers and the announcement must not cause another download of a description
    // that is already known.
    EXPECT_EQ(server.countRequests("/description.xml"), 1);

    const auto device = controlPoint->findDevice(QStringLiteral("server-1"));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->friendlyName, QStringLiteral("NAS"));
    // The icon address has to come out absolute, with the host and the HTTP port of the device.
    EXPECT_EQ(device->iconUrl, QStringLiteral("http://127.0.0.1:%1/icon.png").arg(server.httpPort()));
    // value(0) yields an empty request when the list is empty, so the check fails instead of
    // reading out of range.
    EXPECT_EQ(server.requests().value(0).headers.value("USER-AGENT"), "Vantroc/2.0");
}

TEST_F(ControlPointDevices, AnnouncementsAddAndByebyeRemoves)
{
    FakeUpnpDevice renderer(QStringLiteral("tv-1"), QStringLiteral("TV"), kRendererType);
    ASSERT_TRUE(renderer.start());
    auto controlPoint = startControlPoint();
    renderer.sendNotify(m_notifyPort, true);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+tv-1")));

    // A byebye naming the device from another host (127.0.0.2) is ignored.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    // Well formed and naming tv-1 exactly, so the sender's address is the one reason left to
    // ignore it.
    const QByteArray byebye = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\n"
                              "NTS: ssdp:byebye\r\nUSN: uuid:tv-1::upnp:rootdevice\r\n\r\n";
    ASSERT_EQ(stranger.writeDatagram(byebye, QHostAddress::LocalHost, m_notifyPort), byebye.size());
    // Waits half a second for a removal that must not come. The same wait with the full limit
    // succeeds below, once the device itself says goodbye.
    EXPECT_FALSE(m_recorder.waitFor(QStringLiteral("-tv-1"), 1, 500));
    EXPECT_TRUE(controlPoint->findDevice(QStringLiteral("tv-1")));

    renderer.sendNotify(m_notifyPort, false);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("-tv-1")));
    EXPECT_FALSE(controlPoint->findDevice(QStringLiteral("tv-1")));
}

TEST_F(ControlPointDevices, DiscoveredDeviceGoesAtLeaseEndInspectedOneStaysWhileItAnswers)
{
    FakeUpnpDevice discovered(QStringLiteral("short"), QStringLiteral("Short"), kServerType);
    FakeUpnpDevice manual(QStringLiteral("manual"), QStringLiteral("Manual"), kServerType);
    ASSERT_TRUE(discovered.start());
    ASSERT_TRUE(manual.start());
    // An inspected device brings no announced lease, so this default decides how soon it is asked
    // again. It is set before the control point is made.
    upnp::ControlPoint::setDefaultLeaseSeconds(1);
    auto controlPoint = startControlPoint();
    discovered.sendNotify(m_notifyPort, true, 1);
    // A result of 0 means that the address was accepted, not that the device is known. The device
    // is reported later through the listener, which is why a wait follows.
    ASSERT_EQ(controlPoint->inspectDevice(manual.descriptionUrl().toUtf8().constData()), 0);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+short")));
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+manual")));

    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("-short")));
    // The inspected device's lease ended several times over: it was asked
    // again each time and stayed.
    QElapsedTimer timer;
    timer.start();
    // Three requests are the first inspection and at least two renewals, so the one-second lease
    // has ended twice by then without a removal.
    while (manual.countRequests("/description.xml") < 3 && timer.elapsed() < 10000)
        QThread::msleep(50);
    EXPECT_GE(manual.countRequests("/description.xml"), 3);
    EXPECT_FALSE(m_recorder.events().contains(QStringLiteral("-manual")));

    // From here the description can no longer be fetched, so the next renewal fails and the device
    // has to go.
    manual.setDescriptionAvailable(false);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("-manual")));
    // A renewal must not look like an arrival: after all those fetches the device has still been
    // added once.
    EXPECT_EQ(m_recorder.events().count(QStringLiteral("+manual")), 1);
}

TEST_F(ControlPointDevices, OnlyTheDevicesOwnHostRenewsItsLease)
{
    FakeUpnpDevice device(QStringLiteral("leased"), QStringLiteral("Leased"), kServerType);
    ASSERT_TRUE(device.start());
    upnp::ControlPoint::setDefaultIntervals(0, 100, 0);
    auto controlPoint = startControlPoint();
    // The last argument is the lease in seconds. The device has to go about two seconds from here,
    // whatever the stranger sends in the meantime.
    device.sendNotify(m_notifyPort, true, 2);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+leased")));

    // Another host (127.0.0.2) announces the device and answers a search for
    // it, with the longest lease that can be written: the device still goes
    // when its own lease ends.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    // The address is the device's real one on 127.0.0.1. Both messages are therefore correct in
    // everything except the host that sends them.
    const QByteArray location = device.descriptionUrl().toUtf8();
    // 999999999 seconds is more than thirty years. If this lease were taken over, the removal
    // awaited below could not come within the ten-second limit.
    const QByteArray alive = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\n"
                             "NTS: ssdp:alive\r\nUSN: uuid:leased::upnp:rootdevice\r\n"
                             "CACHE-CONTROL: max-age=999999999\r\nLOCATION: " + location + "\r\n\r\n";
    // The same claim in the form of a search answer, since both kinds of message could renew a
    // lease. It goes to the notify port as well.
    const QByteArray answer = "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nUSN: uuid:leased::upnp:rootdevice\r\n"
                              "CACHE-CONTROL: max-age=999999999\r\nLOCATION: " + location + "\r\n\r\n";
    ASSERT_EQ(stranger.writeDatagram(alive, QHostAddress::LocalHost, m_notifyPort), alive.size());
    ASSERT_EQ(stranger.writeDatagram(answer, QHostAddress::LocalHost, m_notifyPort), answer.size());
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("-leased")));
    EXPECT_FALSE(controlPoint->findDevice(QStringLiteral("leased")));

    // Its own host renews it: a 2 s lease followed at once by a 4 s one.
    device.sendNotify(m_notifyPort, true, 2);
    // Two, because the first arrival is still in the recorder's list.
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+leased"), 2));
    device.sendNotify(m_notifyPort, true, 4);
    // Three seconds lie between the two leases: the 2 s one would have ended by now, and the 4 s
    // one has not. Silence here shows that the renewal counted, and the next line shows that it
    // ends too.
    EXPECT_FALSE(m_recorder.waitFor(QStringLiteral("-leased"), 2, 3000));
    EXPECT_TRUE(m_recorder.waitFor(QStringLiteral("-leased"), 2));
}

TEST_F(ControlPointDevices, InspectionRefusesBadAddressesAndAddsAKnownDeviceOnce)
{
    FakeUpnpDevice server(QStringLiteral("server-2"), QStringLiteral("NAS"), kServerType);
    ASSERT_TRUE(server.start());
    auto controlPoint = startControlPoint();
    // A null pointer has a result code of its own, different from the one for an address that
    // cannot be used.
    EXPECT_EQ(controlPoint->inspectDevice(nullptr), -20000);
    // Two schemes other than http, a text that is no address and an empty one, all refused by the
    // call itself.
    for (const char* bad : {"file:///etc/passwd", "ftp://127.0.0.1/x.xml", "not a url", ""})
        EXPECT_EQ(controlPoint->inspectDevice(bad), -1) << bad;

    const QByteArray address = server.descriptionUrl().toUtf8();
    ASSERT_EQ(controlPoint->inspectDevice(address.constData()), 0);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+server-2")));
    // Inspecting a known device is accepted and fetches its description again, but it must not
    // report the device a second time.
    ASSERT_EQ(controlPoint->inspectDevice(address.constData()), 0);
    QElapsedTimer timer;
    timer.start();
    // First waits until the second fetch has reached the server, then pauses a little longer.
    // Checking earlier would pass before a wrong report had a chance to arrive.
    while (server.countRequests("/description.xml") < 2 && timer.elapsed() < 5000)
        QThread::msleep(20);
    QThread::msleep(200);
    EXPECT_EQ(m_recorder.events(), QStringList {QStringLiteral("+server-2")});

    // Forgetting all reports each device once; the next inspection brings it back.
    controlPoint->forgetAllDevices();
    // Checked without waiting: the removals must have been reported by the time forgetAllDevices
    // returns.
    EXPECT_EQ(m_recorder.events().count(QStringLiteral("-server-2")), 1);
    ASSERT_EQ(controlPoint->inspectDevice(address.constData()), 0);
    EXPECT_TRUE(m_recorder.waitFor(QStringLiteral("+server-2"), 2));
}

TEST_F(ControlPointDevices, FetchesOnlyTheSendersOwnHttpAddressesAndNoRedirect)
{
    FakeUpnpDevice server(QStringLiteral("server-3"), QStringLiteral("NAS"), kServerType);
    ASSERT_TRUE(server.start());
    auto controlPoint = startControlPoint();
    QUdpSocket sender;
    // The announcements are alike except for these addresses. The first one has the right port and
    // path, so the host alone rules it out; the others have a different scheme.
    const QByteArray locations[] = {
        "http://127.0.0.2:" + QByteArray::number(server.httpPort()) + "/description.xml", // another host
        "file:///etc/passwd",
        "https://[::1]:" + QByteArray::number(server.httpPort()) + "/description.xml",
    };
    for (const QByteArray& location : locations)
        sender.writeDatagram("NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nUSN: uuid:server-3\r\n"
                             "CACHE-CONTROL: max-age=100\r\nLOCATION: " + location + "\r\n\r\n",
                             QHostAddress::LocalHost, m_notifyPort);
    // A fixed pause, because success here means that no request arrives.
    QThread::msleep(500);
    EXPECT_EQ(server.countRequests("/description.xml"), 0);

    // A description that redirects elsewhere is not followed.
    server.setDescriptionReply(302, {{"Location", "file:///etc/passwd"}});
    // Still returns 0: the address itself is fine, and the redirect shows only when the server
    // answers.
    ASSERT_EQ(controlPoint->inspectDevice(server.descriptionUrl().toUtf8().constData()), 0);
    QThread::msleep(500);
    // Exactly one request: the description was asked for, and the answer led to no further try.
    EXPECT_EQ(server.countRequests("/description.xml"), 1);
    // Covers the whole test: neither the three announcements nor the redirect brought a device.
    EXPECT_TRUE(m_recorder.events().isEmpty());
}

TEST_F(ControlPointDevices, AHostGivingADevicesUuidFirstKeepsItNeitherOutNorAway)
{
    // 127.0.0.2 announces the UUID of the device on 127.0.0.1 first, with a
    // description of its own.
    FakeUpnpDevice impostor(QStringLiteral("nas-1"), QStringLiteral("Impostor"), kServerType);
    // Both fakes carry the UUID nas-1, so the host is what tells them apart.
    impostor.setHost(QStringLiteral("127.0.0.2"));
    FakeUpnpDevice server(QStringLiteral("nas-1"), QStringLiteral("NAS"), kServerType);
    ASSERT_TRUE(impostor.start());
    ASSERT_TRUE(server.start());
    auto controlPoint = startControlPoint();
    impostor.sendNotify(m_notifyPort, true);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+nas-1")));

    // The device itself is listed beside it, under an id of its own, and
    // answers an action there.
    server.setHandler(contentDirectory(3));
    server.sendNotify(m_notifyPort, true);
    const QString id = QStringLiteral("nas-1@127.0.0.1");
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+") + id));
    // Leads back from the listed id to the UUID that the device itself announces.
    EXPECT_EQ(upnp::ControlPoint::announcedUuid(id), QStringLiteral("nas-1"));
    ASSERT_TRUE(controlPoint->findDevice(id));
    EXPECT_EQ(controlPoint->findDevice(id)->friendlyName, QStringLiteral("NAS"));
    EXPECT_EQ(controlPoint->findDevice(QStringLiteral("nas-1"))->friendlyName, QStringLiteral("Impostor"));
    upnp::MediaBrowser::Page page;
    // The content handler was given to the real server alone, so three objects show that the
    // action went to the host named in the id and not to the first holder of the UUID.
    EXPECT_EQ(upnp::MediaBrowser::browseSync(*controlPoint, id, QStringLiteral("c"), false, 0, QString(), page, 10000),
              upnp::MediaBrowser::kResultSuccess);
    EXPECT_EQ(page.objects.size(), 3);

    // Each host's byebye ends its own device only.
    server.sendNotify(m_notifyPort, false);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("-") + id));
    EXPECT_TRUE(controlPoint->findDevice(QStringLiteral("nas-1")));

    // A UUID that could pass for such an id is refused, announced or inspected.
    FakeUpnpDevice forged(id, QStringLiteral("Forged"), kServerType);
    forged.setHost(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(forged.start());
    forged.sendNotify(m_notifyPort, true);
    // Accepted at first, because the UUID is known only once the description has been read.
    ASSERT_EQ(controlPoint->inspectDevice(forged.descriptionUrl().toUtf8().constData()), 0);
    QElapsedTimer timer;
    timer.start();
    while (forged.countRequests("/description.xml") < 1 && timer.elapsed() < 5000)
        QThread::msleep(20);
    QThread::msleep(300);
    // One fetch for two attempts. The announcement already shows its UUID and is dropped without a
    // download; the inspection has to read the description first.
    EXPECT_EQ(forged.countRequests("/description.xml"), 1);
    EXPECT_FALSE(m_recorder.events().contains(QStringLiteral("+") + id + QStringLiteral("@127.0.0.2")));
    // The single arrival is the real server's from above. The forged device was listed neither
    // under this id nor, as the line before checks, under one with its own host added.
    EXPECT_EQ(m_recorder.events().count(QStringLiteral("+") + id), 1);
}

TEST_F(ControlPointDevices, DescriptionsOver128KiBAreNotRead)
{
    FakeUpnpDevice server(QStringLiteral("server-big"), QStringLiteral("NAS"), kServerType);
    ASSERT_TRUE(server.start());
    auto controlPoint = startControlPoint();
    const QByteArray document = "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
                                "<deviceType>" + kServerType.toUtf8() + "</deviceType><UDN>uuid:server-big</UDN>"
                                "</device></root>";
    // Padding in a comment: only the size differs.
    const auto padded = [&](qsizetype size) {
        // The comment marks take seven bytes, four for "<!--" and three for "-->", so the result
        // is exactly `size` bytes long. The size must be at least that of the document plus seven,
        // or the padding length turns negative.
        return document + "<!--" + QByteArray(size - document.size() - 7, 'p') + "-->";
    };
    // 131072 bytes. The test tries one byte more and then exactly this many, so it fixes the limit
    // as inclusive.
    constexpr qsizetype kLimit = 128 * 1024;
    const QByteArray address = server.descriptionUrl().toUtf8();
    server.setDescription(padded(kLimit + 1));
    // The inspection is accepted all the same, since the size comes to light only during the
    // download.
    ASSERT_EQ(controlPoint->inspectDevice(address.constData()), 0);
    QElapsedTimer timer;
    timer.start();
    while (server.countRequests("/description.xml") < 1 && timer.elapsed() < 5000)
        QThread::msleep(20);
    QThread::msleep(500);
    EXPECT_TRUE(m_recorder.events().isEmpty());
    // The same document and the same device, one byte shorter, must now be added. This proves that
    // size alone kept it out before.
    server.setDescription(padded(kLimit));
    ASSERT_EQ(controlPoint->inspectDevice(address.constData()), 0);
    EXPECT_TRUE(m_recorder.waitFor(QStringLiteral("+server-big")));
}

TEST_F(ControlPointDevices, ActionsReportAnswersFaultsAndFailures)
{
    FakeUpnpDevice server(QStringLiteral("server-4"), QStringLiteral("NAS"), kServerType);
    ASSERT_TRUE(server.start());
    auto controlPoint = startControlPoint();
    ASSERT_EQ(controlPoint->inspectDevice(server.descriptionUrl().toUtf8().constData()), 0);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+server-4")));

    // The full type with its version, for building the answer and for checking the header sent.
    const QString type = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1");
    struct Case {
        const char* name;
        FakeUpnpDevice::Reply reply;
        // ok, timedOut and text are the expected outcome. They are checked separately because a
        // failed action may still carry text.
        bool ok;
        bool timedOut;
        bool text; // the raw body comes back
    };
    // A fault, a 500 with a useless body and a broken envelope all fail but hand back what the
    // server sent. The 404 has no body, the 5 MiB answer is too large to be kept, and silence is
    // the one case that counts as a timeout.
    const Case cases[] = {
        {"answer", {200, FakeUpnpDevice::soapResponse(type, QStringLiteral("GetSortCapabilities"), {{QStringLiteral("SortCaps"), QStringLiteral("dc:title")}})}, true, false, true},
        {"fault", {500, FakeUpnpDevice::soapFault(720, QStringLiteral("Cannot process"))}, false, false, true},
        {"http 500 garbage", {500, "<html>oops"}, false, false, true},
        {"http 404", {404, {}}, false, false, false},
        {"malformed", {200, "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"}, false, false, true},
        {"too large", {200, QByteArray(5 * 1024 * 1024, 'x')}, false, false, false},
        {"never answers", {200, {}, 0, true}, false, true, false},
    };
    for (const Case& c : cases) {
        // The handler holds its own copy of the reply and gives it to whatever request comes.
        server.setHandler([reply = c.reply](const FakeUpnpDevice::Request&) { return reply; });
        QElapsedTimer timer;
        timer.start();
        const upnp::ActionResult result = controlPoint->invokeActionSync(
            QStringLiteral("server-4"), kContentDirectory, QStringLiteral("GetSortCapabilities"), {}, 1500);
        // Allows far more than the 1500 ms limit of the call, but still catches one that hangs on
        // a silent server.
        EXPECT_LT(timer.elapsed(), 5000) << c.name;
        // True for failures as well: it says that the request went out, not that it succeeded.
        EXPECT_TRUE(result.issued) << c.name;
        EXPECT_EQ(result.ok, c.ok) << c.name;
        EXPECT_EQ(result.timedOut, c.timedOut) << c.name;
        EXPECT_EQ(!result.responseText.isEmpty(), c.text) << c.name;
        if (c.ok) {
            EXPECT_EQ(result.arguments.value(QStringLiteral("SortCaps")), QStringLiteral("dc:title"));
        }
    }
    // The last case is the one without an answer. The fake records a request even when it does not
    // reply, so the headers can be read from it.
    const auto last = server.requests().last();
    EXPECT_EQ(last.headers.value("USER-AGENT"), "Vantroc/2.0");
    // The value is the service type, "#" and the action, with the quotation marks as part of it.
    EXPECT_EQ(last.headers.value("SOAPACTION"), "\"" + type.toUtf8() + "#GetSortCapabilities\"");

    // Unknown devices and services issue nothing.
    EXPECT_FALSE(controlPoint->invokeActionSync(QStringLiteral("nobody"), kContentDirectory, QStringLiteral("Browse"), {}).issued);
    EXPECT_FALSE(controlPoint->invokeActionSync(QStringLiteral("server-4"), QStringLiteral("urn:none"), QStringLiteral("X"), {}).issued);
}

TEST_F(ControlPointDevices, ActionSentFromTheCallingThreadIsAnsweredThereLater)
{
    FakeUpnpDevice server(QStringLiteral("server-5"), QStringLiteral("NAS"), kServerType);
    ASSERT_TRUE(server.start());
    auto controlPoint = startControlPoint();
    ASSERT_EQ(controlPoint->inspectDevice(server.descriptionUrl().toUtf8().constData()), 0);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+server-5")));
    const QString type = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1");
    server.setHandler([type](const FakeUpnpDevice::Request&) {
        return FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(type, QStringLiteral("GetSortCapabilities"),
                                                                        {{QStringLiteral("SortCaps"), QStringLiteral("dc:title")}})};
    });

    // Each answer comes on this thread from its event loop, never inside the call;
    // a second action asked from the first one's answer goes too.
    std::vector<upnp::ActionResult> results;
    std::vector<QThread*> threads;
    // Stays true until the first call has returned. An answer that came while it is set would have
    // been delivered from within the call.
    bool inCall = true;
    bool calledInside = false;
    // Notes each answer with the thread it came on. calledInside keeps its value once set, so a
    // later proper answer cannot hide an early one.
    const auto record = [&](const upnp::ActionResult& result) {
        calledInside = calledInside || inCall;
        results.push_back(result);
        threads.push_back(QThread::currentThread());
    };
    // The first answer sends a second action from inside the callback. That one is given the plain
    // recorder, so the chain ends after two answers.
    ASSERT_TRUE(controlPoint->invokeActionHere(QStringLiteral("server-5"), kContentDirectory, QStringLiteral("GetSortCapabilities"), {},
                                               [&](const upnp::ActionResult& result) {
                                                   record(result);
                                                   controlPoint->invokeActionHere(QStringLiteral("server-5"), kContentDirectory,
                                                                                  QStringLiteral("GetSortCapabilities"), {}, record);
                                               }));
    inCall = false;
    QElapsedTimer timer;
    timer.start();
    // Answers are delivered by this thread's event loop, so a loop that merely slept would not
    // receive any. The timer ends the wait if one is lost.
    while (results.size() < 2 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(calledInside);
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_TRUE(results[i].ok);
        EXPECT_EQ(results[i].arguments.value(QStringLiteral("SortCaps")), QStringLiteral("dc:title"));
        EXPECT_EQ(threads[i], QThread::currentThread());
    }
    EXPECT_EQ(server.requests().last().headers.value("SOAPACTION"), "\"" + type.toUtf8() + "#GetSortCapabilities\"");

    // Unknown devices and services issue nothing and never call back.
    EXPECT_FALSE(controlPoint->invokeActionHere(QStringLiteral("nobody"), kContentDirectory, QStringLiteral("Browse"), {}, record));
    EXPECT_FALSE(controlPoint->invokeActionHere(QStringLiteral("server-5"), QStringLiteral("urn:none"), QStringLiteral("X"), {}, record));
    // Runs the event loop a little longer so that a wrong callback for the two refused calls could
    // still arrive and raise the count.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(results.size(), 2u);
}

TEST_F(ControlPointDevices, BrowsePagesSearchAndMetadata)
{
    FakeUpnpDevice server(QStringLiteral("server-5"), QStringLiteral("NAS"), kServerType);
    ASSERT_TRUE(server.start());
    // Forty-five objects make two pages of at most 30: one from index 0 with 30 objects and one
    // from index 30 with the other 15.
    server.setHandler(contentDirectory(45));
    auto controlPoint = startControlPoint();
    ASSERT_EQ(controlPoint->inspectDevice(server.descriptionUrl().toUtf8().constData()), 0);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+server-5")));

    upnp::MediaBrowser::Page page;
    // The false asks for the children of the container, not for its own metadata, and the number
    // after it is the starting index.
    ASSERT_EQ(upnp::MediaBrowser::browseSync(*controlPoint, QStringLiteral("server-5"), QStringLiteral("c"), false, 0,
                                             QStringLiteral("+dc:title"), page), upnp::MediaBrowser::kResultSuccess);
    EXPECT_EQ(page.objects.size(), 30);
    EXPECT_EQ(page.total, 45);
    EXPECT_TRUE(page.responseText.isEmpty());
    ASSERT_EQ(upnp::MediaBrowser::browseSync(*controlPoint, QStringLiteral("server-5"), QStringLiteral("c"), false, 30,
                                             QString(), page), upnp::MediaBrowser::kResultSuccess);
    // The same page object is used again, so 15 and not 45 shows that a call replaces the earlier
    // content instead of adding to it.
    EXPECT_EQ(page.objects.size(), 15);
    // Items are numbered from 0, so the second page starts with item-30, with none skipped or
    // repeated.
    EXPECT_EQ(page.objects.first().id, QStringLiteral("item-30"));
    const auto request = server.requests().last();
    EXPECT_EQ(request.arguments.value(QStringLiteral("BrowseFlag")), QStringLiteral("BrowseDirectChildren"));
    EXPECT_EQ(request.arguments.value(QStringLiteral("RequestedCount")), QStringLiteral("30"));
    EXPECT_EQ(request.arguments.value(QStringLiteral("StartingIndex")), QStringLiteral("30"));
    // A page asks for the properties in pageFilter(), while the metadata request below asks for
    // "*".
    EXPECT_EQ(request.arguments.value(QStringLiteral("Filter")), upnp::MediaBrowser::pageFilter());

    ASSERT_EQ(upnp::MediaBrowser::searchSync(*controlPoint, QStringLiteral("server-5"), QStringLiteral("c"), QString(), 0,
                                             QString(), page), upnp::MediaBrowser::kResultSuccess);
    EXPECT_EQ(server.requests().last().action, QStringLiteral("Search"));
    EXPECT_TRUE(page.responseText.isEmpty()); // a search hands out no text

    // Metadata hands out the raw answer only when exactly one object matched.
    server.setHandler(contentDirectory(45, [](int, int) { return 1; }));
    // The true switches to the metadata of the object itself. Such a request asks for one result
    // and for all properties.
    ASSERT_EQ(upnp::MediaBrowser::browseSync(*controlPoint, QStringLiteral("server-5"), QStringLiteral("item-3"), true, 0,
                                             QString(), page), upnp::MediaBrowser::kResultSuccess);
    EXPECT_TRUE(page.responseText.contains(QStringLiteral("BrowseResponse")));
    EXPECT_EQ(server.requests().last().arguments.value(QStringLiteral("Filter")), QStringLiteral("*"));
    EXPECT_EQ(server.requests().last().arguments.value(QStringLiteral("RequestedCount")), QStringLiteral("1"));
    server.setHandler(contentDirectory(45, [](int, int) { return 2; }));
    // Still a success: two matches take away the raw text but do not make the call fail.
    ASSERT_EQ(upnp::MediaBrowser::browseSync(*controlPoint, QStringLiteral("server-5"), QStringLiteral("item-3"), true, 0,
                                             QString(), page), upnp::MediaBrowser::kResultSuccess);
    EXPECT_TRUE(page.responseText.isEmpty());

    // A page whose Result is not DIDL-Lite fails with a reason; a silent server times out.
    server.setHandler([](const FakeUpnpDevice::Request& r) {
        // The envelope is correct, but the list inside it breaks off within a tag. The action
        // itself succeeds, and the failure has to come from reading the Result.
        return FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1"), r.action,
                                                                         {{QStringLiteral("Result"), QStringLiteral("<DIDL-Lite><item")},
                                                                          {QStringLiteral("TotalMatches"), QStringLiteral("3")}})};
    });
    EXPECT_EQ(upnp::MediaBrowser::browseSync(*controlPoint, QStringLiteral("server-5"), QStringLiteral("c"), false, 0,
                                             QString(), page), upnp::MediaBrowser::kResultFailure);
    // On this failure the text holds the reason, where it was empty after a good page.
    EXPECT_FALSE(page.responseText.isEmpty());
    server.setHandler([](const FakeUpnpDevice::Request&) { return FakeUpnpDevice::Reply {200, {}, 0, true}; });
    EXPECT_EQ(upnp::MediaBrowser::browseSync(*controlPoint, QStringLiteral("server-5"), QStringLiteral("c"), false, 0,
                                             QString(), page, 500), upnp::MediaBrowser::kResultTimeout);
    // The page still held the reason from the failure before, so these two checks show that a
    // timeout clears it.
    EXPECT_TRUE(page.objects.isEmpty());
    EXPECT_TRUE(page.responseText.isEmpty());
}

TEST_F(ControlPointDevices, EventsOfASubscriptionReachTheListenerFromItsHostOnly)
{
    FakeUpnpDevice renderer(QStringLiteral("tv-2"), QStringLiteral("TV"), kRendererType);
    ASSERT_TRUE(renderer.start());
    auto controlPoint = startControlPoint();
    ASSERT_EQ(controlPoint->inspectDevice(renderer.descriptionUrl().toUtf8().constData()), 0);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+tv-2")));
    // Success means that the request is on its way. The device sees it later, hence the wait for
    // its callback address.
    ASSERT_TRUE(controlPoint->subscribe(QStringLiteral("tv-2"), QStringLiteral("urn:schemas-upnp-org:service:AVTransport:")));
    QElapsedTimer timer;
    timer.start();
    while (renderer.lastCallback().isEmpty() && timer.elapsed() < 5000)
        QThread::msleep(20);
    const QUrl callback(QString::fromUtf8(renderer.lastCallback()));
    ASSERT_TRUE(callback.isValid()) << renderer.lastCallback().toStdString();
    // The callback has to name an address that the device can reach.
    EXPECT_EQ(callback.host(), QStringLiteral("127.0.0.1")); // the event server listens on loopback here
    const auto subscribe = renderer.requests().last();
    EXPECT_EQ(subscribe.method, "SUBSCRIBE");
    EXPECT_EQ(subscribe.headers.value("NT"), "upnp:event");
    EXPECT_EQ(subscribe.headers.value("USER-AGENT"), "Vantroc/2.0");

    QThread::msleep(200); // the answer's SID is stored
    // LastChange carries a second document as escaped text. It has to be unescaped and then parsed
    // again to find TransportState, whose value is in the "val" attribute.
    const QByteArray event =
        "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><LastChange>"
        "&lt;Event&gt;&lt;InstanceID val=&quot;0&quot;&gt;&lt;TransportState val=&quot;PAUSED_PLAYBACK&quot;/&gt;"
        "&lt;/InstanceID&gt;&lt;/Event&gt;</LastChange></e:property></e:propertyset>";
    EXPECT_TRUE(renderer.sendEvent("/evt/AVTransport", event));
    EXPECT_TRUE(m_recorder.waitFor(QStringLiteral("tv-2 TransportState=PAUSED_PLAYBACK")));

    // A subscription is renewed, with its SID, before it runs out.
    FakeUpnpDevice renewing(QStringLiteral("tv-4"), QStringLiteral("TV"), kRendererType);
    ASSERT_TRUE(renewing.start());
    // A short life, so that renewals fall within the test.
    renewing.setSubscriptionSeconds(2);
    ASSERT_EQ(controlPoint->inspectDevice(renewing.descriptionUrl().toUtf8().constData()), 0);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+tv-4")));
    ASSERT_TRUE(controlPoint->subscribe(QStringLiteral("tv-4"), QStringLiteral("urn:schemas-upnp-org:service:AVTransport:")));
    QElapsedTimer renewal;
    renewal.start();
    // Three requests to the event address: the subscription and two renewals. With one renewal
    // alone, a timer that is not set again would go unnoticed.
    while (renewing.countRequests("/evt/AVTransport") < 3 && renewal.elapsed() < 10000)
        QThread::msleep(50);
    // Keeps just the subscription requests, in the order of their arrival.
    QList<FakeUpnpDevice::Request> subscribes;
    for (const auto& r : renewing.requests())
        if (r.method == "SUBSCRIBE")
            subscribes.append(r);
    ASSERT_GE(subscribes.size(), 3);
    // The first request gives a callback address and has no SID yet. In a renewal it is the other
    // way round, which the loop below checks for each later one.
    EXPECT_FALSE(subscribes[0].headers.contains("SID"));
    EXPECT_TRUE(subscribes[0].headers.contains("CALLBACK"));
    for (int i = 1; i < subscribes.size(); ++i) {
        // The same SID each time: the subscription is extended and not replaced by a new one.
        EXPECT_EQ(subscribes[i].headers.value("SID"), "uuid:sub-1");
        EXPECT_FALSE(subscribes[i].headers.contains("CALLBACK"));
    }

    // A device that sends its first event before answering the subscription
    // keeps its subscription (a refused first event would end it).
    FakeUpnpDevice eager(QStringLiteral("tv-3"), QStringLiteral("TV"), kRendererType);
    ASSERT_TRUE(eager.start());
    // Works on a copy, since the original event is sent again below. The state PLAYING tells this
    // early event from the later one.
    eager.setEventBeforeSubscribeAnswer(QByteArray(event).replace("PAUSED_PLAYBACK", "PLAYING"));
    ASSERT_EQ(controlPoint->inspectDevice(eager.descriptionUrl().toUtf8().constData()), 0);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+tv-3")));
    ASSERT_TRUE(controlPoint->subscribe(QStringLiteral("tv-3"), QStringLiteral("urn:schemas-upnp-org:service:AVTransport:")));
    // This event comes before the control point has been told the SID, and it must still reach the
    // listener.
    EXPECT_TRUE(m_recorder.waitFor(QStringLiteral("tv-3 TransportState=PLAYING")));
    QThread::msleep(200);
    // A second event with another state shows that the subscription lived on after the early one.
    EXPECT_TRUE(eager.sendEvent("/evt/AVTransport", event));
    EXPECT_TRUE(m_recorder.waitFor(QStringLiteral("tv-3 TransportState=PAUSED_PLAYBACK")));
}

TEST_F(ControlPointDevices, SearchesAgainEveryPeriodSoThatALaterDeviceIsFound)
{
    // The first value is the time between searches, 300 ms here.
    upnp::ControlPoint::setDefaultIntervals(300, 0, 0);
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    // Made by hand and not by startControlPoint: the search target goes to the constructor, and
    // the destination must be set before start() so that the very first search arrives at the
    // receiver.
    upnp::ControlPoint controlPoint(QStringLiteral("upnp:rootdevice"));
    controlPoint.setListener(&m_recorder);
    controlPoint.setSearchDestination(QHostAddress::LocalHost, receiver.localPort());
    controlPoint.start();

    // One search at once, then one a period later, each for the target.
    QList<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    while (arrivals.size() < 2 && clock.elapsed() < 5000) {
        // Waits on the socket for up to 50 ms without needing an event loop, then lets the outer
        // loop look at the clock again.
        receiver.waitForReadyRead(50);
        // One wake-up may stand for several datagrams. Taking them all means that a burst shows up
        // as too many arrivals or as a gap that is too short.
        while (receiver.hasPendingDatagrams()) {
            const QByteArray datagram = receiver.receiveDatagram().data();
            EXPECT_TRUE(datagram.startsWith("M-SEARCH * HTTP/1.1\r\n"));
            EXPECT_TRUE(datagram.contains("ST: upnp:rootdevice\r\n"));
            arrivals.append(clock.elapsed());
        }
    }
    ASSERT_EQ(arrivals.size(), 2);
    // The 50 ms below the period allow for timers and for the time at which this loop reads the
    // datagram.
    EXPECT_GE(arrivals[1] - arrivals[0], 250); // not a burst: the period apart

    // A device that starts answering later is found by the next periodic
    // search, with nothing searched by hand.
    FakeUpnpDevice server(QStringLiteral("server-9"), QStringLiteral("Late"), kServerType);
    ASSERT_TRUE(server.start());
    // Changed while the control point is running, so it is a later search that goes to the new
    // port.
    controlPoint.setSearchDestination(QHostAddress::LocalHost, server.ssdpPort());
    EXPECT_TRUE(m_recorder.waitFor(QStringLiteral("+server-9")));
    EXPECT_EQ(m_recorder.events(), QStringList {QStringLiteral("+server-9")});
}

TEST_F(ControlPointDevices, RefusedRenewalStartsANewSubscriptionAfterTheRetryDelay)
{
    constexpr int kRetryMs = 300;
    // The last value is the wait after a refused subscription. It is set before the control point
    // is made.
    upnp::ControlPoint::setDefaultIntervals(0, 20, kRetryMs);
    FakeUpnpDevice renderer(QStringLiteral("tv-5"), QStringLiteral("TV"), kRendererType);
    ASSERT_TRUE(renderer.start());
    renderer.setSubscriptionSeconds(1); // renewed after half a second
    auto controlPoint = startControlPoint();
    ASSERT_EQ(controlPoint->inspectDevice(renderer.descriptionUrl().toUtf8().constData()), 0);
    ASSERT_TRUE(m_recorder.waitFor(QStringLiteral("+tv-5")));
    ASSERT_TRUE(controlPoint->subscribe(QStringLiteral("tv-5"), QStringLiteral("urn:schemas-upnp-org:service:AVTransport:")));
    // Builds a fresh list on each call, so the loops below see new requests as they come in.
    auto subscribes = [&] {
        QList<FakeUpnpDevice::Request> found;
        for (const auto& r : renderer.requests())
            if (r.method == "SUBSCRIBE")
                found.append(r);
        return found;
    };
    QElapsedTimer clock;
    clock.start();
    // The first subscription must have arrived before refusals are switched on, or it would use up
    // one of the two.
    while (renderer.lastCallback().isEmpty() && clock.elapsed() < 5000) // the first one is granted
        QThread::msleep(10);
    // The device forgets the subscription: the renewal is refused, and so is
    // the first new subscription; the second is granted.
    renderer.refuseSubscriptions(2);
    // The order expected is: the first subscription, its refused renewal, a refused new one and a
    // granted new one. The clock is not restarted, so this wait and the one for the fifth request
    // share ten seconds.
    while (subscribes().size() < 4 && clock.elapsed() < 10000)
        QThread::msleep(10);
    const auto sent = subscribes();
    ASSERT_GE(sent.size(), 4);
    EXPECT_TRUE(sent[0].headers.contains("CALLBACK"));
    EXPECT_EQ(sent[1].headers.value("SID"), "uuid:sub-1"); // the renewal, refused
    // A one-second subscription is renewed after about 500 ms, and 400 leaves room for timing. A
    // renewal sent at once would fail here.
    EXPECT_GE(msBetween(sent[0], sent[1]), 400);
    // Both follow a refusal, so each is measured against the request just before it.
    for (int i : {2, 3}) { // new subscriptions, the retry delay after each refusal
        EXPECT_FALSE(sent[i].headers.contains("SID"));
        EXPECT_TRUE(sent[i].headers.contains("CALLBACK"));
        EXPECT_EQ(sent[i].headers.value("NT"), "upnp:event");
        // At least 280 ms, the retry delay less 20 ms for the timers.
        EXPECT_GE(msBetween(sent[i - 1], sent[i]), kRetryMs - 20);
    }

    // Events come under the new SID, and it is the one renewed.
    while (subscribes().size() < 5 && clock.elapsed() < 10000)
        QThread::msleep(10);
    ASSERT_GE(subscribes().size(), 5);
    // The fifth request renews the subscription granted last. Its SID shows that the refused sub-1
    // was dropped and replaced.
    EXPECT_EQ(subscribes()[4].headers.value("SID"), "uuid:sub-2");
    const QByteArray event =
        "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><LastChange>"
        "&lt;Event&gt;&lt;InstanceID val=&quot;0&quot;&gt;&lt;TransportState val=&quot;STOPPED&quot;/&gt;"
        "&lt;/InstanceID&gt;&lt;/Event&gt;</LastChange></e:property></e:propertyset>";
    // Sent after the change of SID, so it arrives only if the control point now accepts events
    // under the new one.
    EXPECT_TRUE(renderer.sendEvent("/evt/AVTransport", event));
    EXPECT_TRUE(m_recorder.waitFor(QStringLiteral("tv-5 TransportState=STOPPED")));
}
