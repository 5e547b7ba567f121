// The DLNA server cache: sightings recorded in order, the first address
// kept while the server stays on its host, records older than seven days
// dropped at the next sighting of another server, no address kept for a UUID
// seen on two hosts, and the stored form read back by a later run.
#include "access/dlna/KDFakeDLNAServer.h"
#include "access/dlna/KNDLNACache.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

QStringList uuids(const KNDLNACache& cache)
{
    QStringList out;
    for (const auto& server : cache.allServers())
        out.append(server->uuid);
    return out;
}

} // namespace

TEST(DLNACache, KeepsTheFirstAddressAndDropsServersUnseenForSevenDays)
{
    testsupport::TestHome home;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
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
