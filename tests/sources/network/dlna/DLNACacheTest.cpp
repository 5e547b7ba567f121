// The DLNA server cache: sightings recorded in order, the first address
// kept while the server stays on its host, records older than seven days
// dropped at the next sighting of another server, no address kept for a UUID
// seen on two hosts, and the stored form read back by a later run. Its room:
// records per host and in all, the oldest sighting going first, a host with
// few servers keeping them through another's flood; a stored list over the
// bounds cut as it loads; the UUIDs seen on two hosts remembered up to their
// bound. Its saving: nothing written as a server is seen, one write for many
// sightings a few seconds later, and a write at once as the cache goes.
#include "access/dlna/KDFakeDLNAServer.h"
#include "access/dlna/KNDLNACache.h"

#include "platform/foundation/FileWriteQueue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FolderEvents.h"
#include "support/TestHome.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

QStringList uuids(const KNDLNACache& cache)
{
    QStringList out;
    for (const auto& server : cache.allServers())
        out.append(server->uuid);
    return out;
}

QString addressOn(int host, const QString& uuid)
{
    return QStringLiteral("http://10.0.%1.%2:8200/%3.xml").arg(host / 250).arg(host % 250 + 1).arg(uuid);
}

// Records per host of the cache, by the host number addressOn() was given.
QHash<QString, int> heldByHost(const KNDLNACache& cache)
{
    QHash<QString, int> held;
    for (const auto& server : cache.allServers())
        ++held[QUrl(server->urlString).host()];
    return held;
}

QString hostName(int host)
{
    return QUrl(addressOn(host, QString())).host();
}

QString preferencesPath()
{
    return foundation::UserDefaults::standardUserDefaults().filePath();
}

// The UUIDs the preferences file holds now, in order; what the user defaults
// still have to write is written first.
QStringList storedUUIDs()
{
    foundation::FileWriteQueue::flush(preferencesPath());
    QFile file(preferencesPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data =
        foundation::PropertyList::fromData(file.readAll()).toMap().value(QStringLiteral("KNDLNACacheKey")).toByteArray();
    QStringList out;
    for (const QVariant& each : foundation::KeyedUnarchiver::unarchiveObjectWithData(data).toList())
        if (const auto server = foundation::archivedObjectCast<KNDLNACacheServer>(each))
            out.append(server->uuid);
    return out;
}

struct Sighting {
    int host;
    QString uuid;
};

// `count` new servers on each of the hosts `first`..`last`, one host after
// the other for each server ("f<host>-<n>"), as hosts flooding at once.
std::vector<Sighting> flood(int first, int last, int count)
{
    std::vector<Sighting> out;
    for (int n = 0; n < count; ++n)
        for (int host = first; host <= last; ++host)
            out.push_back({host, QStringLiteral("f%1-%2").arg(host).arg(n)});
    return out;
}

std::vector<Sighting> operator+(std::vector<Sighting> a, const std::vector<Sighting>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct BoundsCase {
    const char* name;
    std::vector<Sighting> sightings; // one second apart, in this order
    QHash<int, int> held;            // records of these hosts afterwards
    int total;                       // records in all afterwards
    QStringList kept;
    QStringList dropped;
    // The last sighting is dated this many seconds before the first (a
    // clock set back), when not 0.
    int lastSetBack = 0;
};

void PrintTo(const BoundsCase& c, std::ostream* os)
{
    *os << c.name;
}

class DLNACacheBounds : public ::testing::TestWithParam<BoundsCase> {};

} // namespace

TEST(DLNACache, KeepsTheFirstAddressAndDropsServersUnseenForSevenDays)
{
    testsupport::TestHome home;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    {
        KNDLNACache cache;
        cache.addServerUUID(QStringLiteral("a"), QStringLiteral("http://10.0.0.1/a.xml"), start);
        cache.addServerUUID(QStringLiteral("b"), QStringLiteral("http://10.0.0.2/b.xml"), start.addSecs(1));
        cache.addServerUUID(QStringLiteral("a"), QStringLiteral("http://10.0.0.1:8201/moved.xml"), start.addSecs(2));
        EXPECT_EQ(uuids(cache), (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_EQ(cache.allServers()[0]->urlString, QStringLiteral("http://10.0.0.1/a.xml"));
        EXPECT_EQ(cache.allServers()[0]->date, start.addSecs(2));

        // b was seen exactly seven days before: it stays; one second more and it goes.
        cache.addServerUUID(QStringLiteral("c"), QStringLiteral("http://10.0.0.3/c.xml"), start.addSecs(1 + 604800));
        EXPECT_EQ(uuids(cache), (QStringList {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        cache.addServerUUID(QStringLiteral("c"), QStringLiteral("http://10.0.0.3/c.xml"), start.addSecs(3 + 604800));
        EXPECT_EQ(uuids(cache), QStringList {QStringLiteral("c")});
        // The server being recorded is never dropped, however old.
        cache.addServerUUID(QStringLiteral("c"), QStringLiteral("http://10.0.0.3/c.xml"), start.addYears(3));
        EXPECT_EQ(uuids(cache), QStringList {QStringLiteral("c")});
    }

    // A later run reads what was saved.
    foundation::UserDefaults::resetStandardUserDefaults();
    KNDLNACache later;
    ASSERT_EQ(uuids(later), QStringList {QStringLiteral("c")});
    EXPECT_EQ(later.allServers()[0]->date, start.addYears(3));
    EXPECT_EQ(later.allServers()[0]->description(),
              QStringLiteral("<KNDLNACacheServer: c, http://10.0.0.3/c.xml, %1>").arg(start.addYears(3).toString(Qt::ISODate)));
}

TEST(DLNACache, AUuidSeenOnTwoHostsKeepsNoAddressForTheRestOfTheRun)
{
    testsupport::TestHome home;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    {
        KNDLNACache cache;
        // x seen first on one host, then on another: nobody can tell which
        // is the server, so no address is kept for it, whichever host
        // answers again in this run.
        cache.addServerUUID(QStringLiteral("x"), QStringLiteral("http://10.0.0.66:9/x.xml"), start);
        cache.addServerUUID(QStringLiteral("y"), QStringLiteral("http://10.0.0.2/y.xml"), start);
        cache.addServerUUID(QStringLiteral("x"), QStringLiteral("http://10.0.0.1:8200/rootDesc.xml"), start.addSecs(1));
        EXPECT_EQ(uuids(cache), QStringList {QStringLiteral("y")});
        cache.addServerUUID(QStringLiteral("x"), QStringLiteral("http://10.0.0.1:8200/rootDesc.xml"), start.addSecs(2));
        cache.addServerUUID(QStringLiteral("x"), QStringLiteral("http://10.0.0.66:9/x.xml"), start.addSecs(3));
        EXPECT_EQ(uuids(cache), QStringList {QStringLiteral("y")});
    }

    // The next run has no address for x, and records it anew. A server seen
    // on another host than its recorded address's loses its record the same
    // way (a server that moved is recorded again in the run after).
    foundation::UserDefaults::resetStandardUserDefaults();
    KNDLNACache later;
    ASSERT_EQ(uuids(later), QStringList {QStringLiteral("y")});
    later.addServerUUID(QStringLiteral("x"), QStringLiteral("http://10.0.0.1:8200/rootDesc.xml"), start.addSecs(10));
    later.addServerUUID(QStringLiteral("y"), QStringLiteral("http://10.0.0.9/y.xml"), start.addSecs(11));
    later.addServerUUID(QStringLiteral("y"), QStringLiteral("http://10.0.0.2/y.xml"), start.addSecs(12));
    ASSERT_EQ(uuids(later), QStringList {QStringLiteral("x")});
    EXPECT_EQ(later.allServers()[0]->urlString, QStringLiteral("http://10.0.0.1:8200/rootDesc.xml"));
}

TEST_P(DLNACacheBounds, KeepsWithinItsRoomTheOldestSightingGoingFirst)
{
    const BoundsCase& c = GetParam();
    testsupport::TestHome home;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    KNDLNACache cache;
    QStringList firstSeen;
    for (size_t i = 0; i < c.sightings.size(); ++i) {
        const Sighting& s = c.sightings[i];
        const bool last = i + 1 == c.sightings.size();
        cache.addServerUUID(s.uuid, addressOn(s.host, s.uuid),
                            last && c.lastSetBack ? start.addSecs(-c.lastSetBack) : start.addSecs(qint64(i)));
        if (!firstSeen.contains(s.uuid))
            firstSeen.append(s.uuid);
    }
    const QHash<QString, int> held = heldByHost(cache);
    EXPECT_EQ(cache.allServers().size(), c.total);
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        EXPECT_LE(it.value(), KNDLNACache::kMaxServersPerHost) << it.key().toStdString();
    for (auto it = c.held.cbegin(); it != c.held.cend(); ++it)
        EXPECT_EQ(held.value(hostName(it.key())), it.value()) << "host " << it.key();
    const QStringList now = uuids(cache);
    for (const QString& uuid : c.kept)
        EXPECT_TRUE(now.contains(uuid)) << uuid.toStdString();
    for (const QString& uuid : c.dropped)
        EXPECT_FALSE(now.contains(uuid)) << uuid.toStdString();
    // What is left stays in the order of first sighting.
    QStringList inOrder = firstSeen;
    inOrder.removeIf([&](const QString& uuid) { return !now.contains(uuid); });
    EXPECT_EQ(now.join(QLatin1Char(' ')).toStdString(), inOrder.join(QLatin1Char(' ')).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Sightings, DLNACacheBounds,
    ::testing::Values(
        // One host over its share loses its oldest sightings.
        BoundsCase {"OneHostOverItsShare", flood(1, 1, 20), {{1, 16}}, 16, {"f1-4", "f1-19"}, {"f1-0", "f1-3"}},
        // A server seen again is no longer its host's oldest.
        BoundsCase {"ARenewedServerStays",
                    flood(1, 1, 16) + std::vector<Sighting> {{1, "f1-0"}, {1, "new"}},
                    {{1, 16}},
                    16,
                    {"f1-0", "f1-2", "new"},
                    {"f1-1"}},
        // Ten hosts flooding at once fill the cache to its size; the server
        // of a host seen before them, and older than all their sightings,
        // stays.
        BoundsCase {"AFloodFromManyHostsLeavesAnotherHostsServer",
                    std::vector<Sighting> {{0, "nas"}} + flood(1, 10, 40),
                    {{0, 1}},
                    KNDLNACache::kMaxServers,
                    {"nas", "f1-39", "f10-39"},
                    {"f1-0", "f10-0"}},
        // The cache full with eight hosts of sixteen: a new host's server
        // takes the place of the oldest of all; then, among the hosts holding
        // the most, the host just seen gives up its own oldest, not another's
        // older one.
        BoundsCase {"TheHostJustSeenGivesFirstAmongEquals",
                    flood(1, 8, 16) + std::vector<Sighting> {{9, "z"}, {1, "f1-new"}},
                    {{1, 15}, {2, 16}, {8, 16}, {9, 1}},
                    KNDLNACache::kMaxServers,
                    {"z", "f1-new", "f2-0", "f1-2"},
                    {"f1-0", "f1-1"}},
        // The server being recorded never goes, even dated before all
        // others (a clock set back).
        BoundsCase {"TheServerJustSeenNeverGoes",
                    flood(1, 1, 16) + std::vector<Sighting> {{1, "early"}},
                    {{1, 16}},
                    16,
                    {"early", "f1-1"},
                    {"f1-0"},
                    3600}),
    [](const ::testing::TestParamInfo<BoundsCase>& info) { return std::string(info.param.name); });

TEST(DLNACache, AStoredListOverItsBoundsIsCutAsItLoads)
{
    testsupport::TestHome home;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // What an earlier version kept from a flood: 300 servers of two hosts and
    // one of a third, seen before all of them.
    QVariantList stored;
    const auto record = [&](int host, const QString& uuid, int second) {
        auto server = std::make_shared<KNDLNACacheServer>();
        server->uuid = uuid;
        server->urlString = addressOn(host, uuid);
        server->date = start.addSecs(second);
        stored.append(QVariant::fromValue(foundation::CodingPtr(server)));
    };
    record(3, QStringLiteral("nas"), 0);
    for (int n = 0; n < 150; ++n) {
        record(1, QStringLiteral("f1-%1").arg(n), 1 + 2 * n);
        record(2, QStringLiteral("f2-%1").arg(n), 2 + 2 * n);
    }
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(QVariant(foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(stored))),
                       QStringLiteral("KNDLNACacheKey"));
    const qsizetype storedBytes = defaults.dataForKey(QStringLiteral("KNDLNACacheKey")).size();
    defaults.synchronize();

    QStringList expected {QStringLiteral("nas")};
    for (int n = 150 - KNDLNACache::kMaxServersPerHost; n < 150; ++n)
        expected << QStringLiteral("f1-%1").arg(n) << QStringLiteral("f2-%1").arg(n);
    {
        KNDLNACache cache;
        EXPECT_EQ(uuids(cache).join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    }
    // Saved so, and the stored value shrank with it.
    EXPECT_EQ(storedUUIDs().join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    EXPECT_LT(defaults.dataForKey(QStringLiteral("KNDLNACacheKey")).size(), storedBytes / 4);
}

TEST(DLNACache, RemembersUuidsSeenOnTwoHostsUpToItsBoundTheOldestForgottenFirst)
{
    testsupport::TestHome home;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    KNDLNACache cache;
    const auto contest = [&](const QString& uuid) {
        cache.addServerUUID(uuid, QStringLiteral("http://10.0.0.1/%1.xml").arg(uuid), start);
        cache.addServerUUID(uuid, QStringLiteral("http://10.0.0.2/%1.xml").arg(uuid), start);
    };
    const auto recordedAgain = [&](const QString& uuid) {
        cache.addServerUUID(uuid, QStringLiteral("http://10.0.0.1/%1.xml").arg(uuid), start);
        return uuids(cache).contains(uuid);
    };
    contest(QStringLiteral("x"));
    for (int n = 1; n < KNDLNACache::kMaxContestedUUIDs; ++n)
        contest(QStringLiteral("c%1").arg(n));
    EXPECT_FALSE(recordedAgain(QStringLiteral("x")));
    EXPECT_FALSE(recordedAgain(QStringLiteral("c1")));
    // One more, and the oldest is forgotten: the run records it again.
    contest(QStringLiteral("last"));
    EXPECT_TRUE(recordedAgain(QStringLiteral("x")));
    EXPECT_FALSE(recordedAgain(QStringLiteral("c1")));
    EXPECT_FALSE(recordedAgain(QStringLiteral("last")));
}

TEST(DLNACache, SavesManySightingsOnceAFewSecondsLaterAndAtOnceAsItGoes)
{
    testsupport::TestHome home;
    foundation::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("other"));
    foundation::UserDefaults::standardUserDefaults().synchronize();
    foundation::FileWriteQueue::flush(preferencesPath());
    testsupport::FolderEvents events(QFileInfo(preferencesPath()).absolutePath());
    const QString file = QFileInfo(preferencesPath()).fileName();
    QStringList seen;
    {
        KNDLNACache cache;
        for (int n = 0; n < 40; ++n) {
            seen << QStringLiteral("s%1").arg(n);
            cache.addServerUUID(seen.last(), addressOn(n, seen.last()));
        }
        // Nothing is written as servers are seen.
        EXPECT_TRUE(storedUUIDs().isEmpty());
        EXPECT_EQ(events.replaced(file), 0);
        // All of them a few seconds later, in one write.
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedUUIDs() == seen; }, KNDLNACache::kSaveDelayMs * 5));
        EXPECT_EQ(events.replaced(file), 1);

        // A sighting just before the cache goes (as the program ends) is saved as it goes.
        seen << QStringLiteral("last");
        cache.addServerUUID(seen.last(), addressOn(41, seen.last()));
    }
    EXPECT_EQ(storedUUIDs(), seen);
    EXPECT_EQ(events.replaced(file), 2);
}

TEST(DLNACache, UnreadableStoredValueStartsEmpty)
{
    testsupport::TestHome home;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    for (const QVariant& stored : {QVariant(QByteArray("garbage")), QVariant(QStringLiteral("text")),
                                   QVariant(foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(QStringLiteral("x"))))}) {
        defaults.setObject(stored, QStringLiteral("KNDLNACacheKey"));
        KNDLNACache cache;
        EXPECT_TRUE(cache.allServers().isEmpty());
    }
}

TEST(FakeDLNAServer, DecodesOnlyStringsForItsFields)
{
    testsupport::TestHome home;
    KDFakeDLNAServer::registerArchiveClass();
    const auto stored = KDFakeDLNAServer::serverWithURL(QStringLiteral("http://10.0.0.1:8200/rootDesc.xml"), QStringLiteral("NAS"));
    const QByteArray data = foundation::KeyedArchiver::archivedDataWithRootObject(foundation::CodingPtr(stored));
    const auto back = foundation::archivedObjectCast<KDFakeDLNAServer>(
        foundation::KeyedUnarchiver::unarchivedObjectOfClasses(KDFakeDLNAServer::archiveAllowedClasses(), data));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->url(), stored->url());
    EXPECT_EQ(back->name(), QStringLiteral("NAS"));

    // Numbers under the keys decode as nothing.
    class Odd : public foundation::Coding {
    public:
        QStringList archiveClassChain() const override { return {QStringLiteral("KDFakeDLNAServer"), QStringLiteral("NSObject")}; }
        void encodeWithCoder(foundation::KeyedArchiver& coder) const override
        {
            coder.encodeInt32(5, QStringLiteral("url"));
            coder.encodeObject(QVariant(QVariantList {QStringLiteral("x")}), QStringLiteral("name"));
        }
    };
    const QByteArray odd = foundation::KeyedArchiver::archivedDataWithRootObject(foundation::CodingPtr(std::make_shared<Odd>()));
    const auto decoded = foundation::archivedObjectCast<KDFakeDLNAServer>(foundation::KeyedUnarchiver::unarchiveObjectWithData(odd));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->url().isNull());
    EXPECT_TRUE(decoded->name().isNull());
}
