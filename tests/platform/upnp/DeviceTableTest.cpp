// The rules that keep a control point's devices, without a network: a
// device is its UUID and its host (a second host giving a known UUID gets a
// device of its own, "UUID@host"), only a device's own host renews or ends
// it, leases last at most a day, and each host brings at most 16 devices and
// all together 128, a new host taking room from the host holding the most.
#include "platform/upnp/DeviceTable.h"

#include <QHash>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

using upnp::DeviceInfo;
using upnp::DeviceTable;
using Action = DeviceTable::Verdict::Action;

const DeviceTable::Clock::time_point kNow {};

DeviceInfo device(const QString& uuid, const QString& host, const QStringList& embedded = {})
{
    DeviceInfo info;
    info.uuid = uuid;
    info.descriptionUrl = QUrl(QStringLiteral("http://%1:8200/rootDesc.xml").arg(host));
    for (const QString& each : embedded) {
        DeviceInfo inner;
        inner.uuid = each;
        info.embedded.append(inner);
    }
    return info;
}

QString added(DeviceTable& table, const DeviceInfo& info, QStringList* removedIds = nullptr)
{
    QList<DeviceTable::Root> removed;
    const auto root = table.add(info, 1800, false, kNow, removed);
    for (const DeviceTable::Root& each : removed)
        if (removedIds)
            removedIds->append(each.device.uuid);
    return root ? root->uuid : QString();
}

upnp::SsdpMessage message(const QByteArray& text)
{
    return upnp::parseSsdpMessage(text).value();
}

QByteArray alive(const QByteArray& uuid, const QByteArray& location, const QByteArray& cacheControl = "max-age=100")
{
    return "NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nUSN: uuid:" + uuid
        + "::upnp:rootdevice\r\nCACHE-CONTROL: " + cacheControl + "\r\nLOCATION: " + location + "\r\n\r\n";
}

QHash<QString, int> shares(const DeviceTable& table)
{
    QHash<QString, int> held;
    for (const DeviceTable::Root& root : table.roots())
        held[root.host] += root.size;
    return held;
}

QString host(int n)
{
    return QStringLiteral("10.0.0.%1").arg(n);
}

} // namespace

TEST(DeviceTable, ASecondHostGivingAKnownUuidGetsADeviceOfItsOwn)
{
    DeviceTable table;
    EXPECT_EQ(added(table, device(QStringLiteral("u"), host(66), {QStringLiteral("e")})), QStringLiteral("u"));
    // The real device: its root and the embedded device the other host also gave get ids of their own.
    EXPECT_EQ(added(table, device(QStringLiteral("u"), host(1), {QStringLiteral("e"), QStringLiteral("f")})),
              QStringLiteral("u@10.0.0.1"));
    ASSERT_TRUE(table.find(QStringLiteral("e@10.0.0.1")));
    EXPECT_TRUE(table.find(QStringLiteral("f")));
    EXPECT_TRUE(table.find(QStringLiteral("e")));
    EXPECT_EQ(DeviceTable::uuidOf(QStringLiteral("u@10.0.0.1")), QStringLiteral("u"));
    // Each host's own description renews its own device; nothing is added twice.
    EXPECT_EQ(added(table, device(QStringLiteral("u"), host(1))), QString());
    EXPECT_EQ(table.ids().size(), 2);

    // SSDP: each host renews and ends its own device only; a host that has
    // not given the UUID has its own description read.
    const QHostAddress real(host(1));
    const QHostAddress other(host(66));
    const QHostAddress third(host(7));
    DeviceTable::Verdict verdict = table.judge(message(alive("u", "http://10.0.0.1:8200/rootDesc.xml")), real, kNow);
    EXPECT_EQ(verdict.action, Action::Renewed);
    verdict = table.judge(message(alive("e", "http://10.0.0.7:80/d.xml")), third, kNow);
    EXPECT_EQ(verdict.action, Action::Fetch);
    EXPECT_EQ(verdict.location, QUrl(QStringLiteral("http://10.0.0.7:80/d.xml")));
    // ... and only its own: not another host's, nor a name.
    for (const QByteArray& location : {QByteArray("http://10.0.0.1:8200/rootDesc.xml"), QByteArray("http://nas:80/d.xml"),
                                       QByteArray("ftp://10.0.0.7/d.xml")})
        EXPECT_EQ(table.judge(message(alive("x", location)), third, kNow).action, Action::Ignore) << location.data();
    const QByteArray byebye = "NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:byebye\r\nUSN: uuid:u\r\n\r\n";
    EXPECT_EQ(table.judge(message(byebye), third, kNow).action, Action::Ignore);
    verdict = table.judge(message(byebye), other, kNow);
    EXPECT_EQ(verdict.action, Action::Remove);
    EXPECT_EQ(verdict.id, QStringLiteral("u"));
    verdict = table.judge(message(byebye), real, kNow);
    EXPECT_EQ(verdict.action, Action::Remove);
    EXPECT_EQ(verdict.id, QStringLiteral("u@10.0.0.1"));

    // A UUID that could pass for such an id is refused wherever it comes.
    EXPECT_EQ(table.judge(message(alive("u@10.0.0.1", "http://10.0.0.7:80/d.xml")), third, kNow).action, Action::Ignore);
    EXPECT_EQ(added(table, device(QStringLiteral("u@10.0.0.1"), host(7))), QString());
    EXPECT_EQ(added(table, device(QStringLiteral("g"), host(7), {QStringLiteral("e@10.0.0.1")})), QString());
}

TEST(DeviceTable, LeasesLastWhatTheyAnnounceUpToADay)
{
    const struct {
        QByteArray cacheControl;
        int seconds;
    } cases[] = {
        {"max-age=100", 100},
        {"no-cache, max-age = 86400", 86400},
        {"max-age=86401", 86400},
        {"max-age=999999999999", 86400},
        {"max-age=0", 1800},
        {"max-age=-5", 1800},
        {"no-cache", 1800},
    };
    for (const auto& c : cases) {
        DeviceTable table;
        const QByteArray text = alive("u", "http://10.0.0.1/d.xml", c.cacheControl);
        EXPECT_EQ(DeviceTable::leaseOf(message(text)), c.seconds) << c.cacheControl.data();
        const auto verdict = table.judge(message(text), QHostAddress(host(1)), kNow);
        EXPECT_EQ(verdict.leaseSeconds, c.seconds) << c.cacheControl.data();
    }
}

TEST(DeviceTable, EachHostBringsAtMostSixteenDevicesAndANewHostAlwaysGetsRoom)
{
    DeviceTable table;
    // A root with more devices than a host may bring never comes in.
    QStringList many;
    for (int i = 0; i < DeviceTable::kMaxDevicesPerHost; ++i)
        many.append(QStringLiteral("big-%1").arg(i));
    EXPECT_EQ(added(table, device(QStringLiteral("big"), host(9), many)), QString());

    // Eight hosts fill the table, sixteen each; the first tries for more.
    for (int h = 1; h <= 8; ++h)
        for (int i = 0; i < 20; ++i)
            added(table, device(QStringLiteral("d-%1-%2").arg(h).arg(i), host(h)));
    EXPECT_EQ(table.size(), DeviceTable::kMaxDevices);
    for (const int share : shares(table))
        EXPECT_EQ(share, DeviceTable::kMaxDevicesPerHost);
    EXPECT_FALSE(table.hasRoomFor(host(1)));
    ASSERT_TRUE(table.hasRoomFor(host(50)));

    // A new host takes room from the host holding the most, its newest
    // device first; a root of three devices takes three places.
    QStringList removed;
    EXPECT_EQ(added(table, device(QStringLiteral("new"), host(50)), &removed), QStringLiteral("new"));
    EXPECT_EQ(removed, QStringList {QStringLiteral("d-8-15")});
    removed.clear();
    EXPECT_EQ(added(table, device(QStringLiteral("tv"), host(51), {QStringLiteral("tv-a"), QStringLiteral("tv-b")}),
                    &removed),
              QStringLiteral("tv"));
    EXPECT_EQ(removed.size(), 3);
    EXPECT_LE(table.size(), DeviceTable::kMaxDevices);

    // The new host goes on taking room while it holds fewer than the host
    // holding the most; then no host holding about as many takes a place
    // back: two hosts never take turns over one place.
    for (int i = 0; i < 40; ++i)
        added(table, device(QStringLiteral("more-%1").arg(i), host(50)));
    EXPECT_EQ(table.size(), DeviceTable::kMaxDevices);
    const QHash<QString, int> held = shares(table);
    for (int h = 1; h <= 8; ++h)
        EXPECT_LE(std::abs(held.value(host(h)) - held.value(host(50))), 1) << h;
    for (const int h : {1, 2, 3, 4, 5, 6, 7, 8, 50})
        added(table, device(QStringLiteral("again-%1").arg(h), host(h)));
    EXPECT_EQ(shares(table), held);
}
