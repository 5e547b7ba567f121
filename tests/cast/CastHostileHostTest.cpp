// Cast receivers against hosts that answer for them, across a network
// namespace pair as on a home network: the suite's test receivers listen in
// namespace A, each on an address of its own, and answer on the mDNS group of
// that link from their address; the Cast manager browses the group from
// namespace B. A receiver is its id and the address that announced it:
// - a host answering first with a receiver's instance name and id, and a host
//   announcing a known id under another name, each get a row of their own
//   ("id@address") beside the receiver's, and a session goes to the chosen
//   row's address only, never to the other host;
// - a receiver that leaves its old address (goodbye, or its answers expire)
//   and announces itself from a new one is followed there by its row, while
//   an announcement from a new address while the old one still answers is a
//   row of its own that leaves the first row's address alone;
// - after a restart the stored current target (type, id, name) is the row
//   listed first with its id, and plays there.
#include "CastTestSupport.h"

#include "cast/KDChromecastSessionManager.h"
#include "platform/foundation/UserDefaults.h"
#include "servers/NetnsPair.h"
#include "support/RealPeers.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <functional>

// Named, as this file shares a unity build with others.
namespace casthostile {

namespace {

using namespace casttest;

const QString kId = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90");
const QString kName = QStringLiteral("Living Room TV");
// The receiver's own address is namespace A's first; the other hosts answer
// from addresses added beside it.
const QString kReal = QStringLiteral("169.254.77.1");
const QString kOther = QStringLiteral("169.254.66.1");
const QString kNew = QStringLiteral("169.254.66.2");
constexpr int kWait = 30000;

const char* const kCaseVariable = "VANTROC_TEST_CAST_HOSTILE_CASE";
const char* const kNamespaceVariable = "VANTROC_TEST_CAST_HOSTILE_NAMESPACE";

QString rowOf(const QString& address)
{
    return kId + QLatin1Char('@') + address;
}

struct RecordingDelegate : KDChromecastSessionManagerDelegate {
    QStringList calls;
    void sessionManagerDidStartCastSession(KDChromecastSessionManager*) override { calls << "started"; }
    void sessionManagerDidFailToStartSession(KDChromecastSessionManager*) override { calls << "failed"; }
    void sessionManagerDidSuspendCastSession(KDChromecastSessionManager*) override { calls << "suspended"; }
    void sessionManagerDidResumeCastSession(KDChromecastSessionManager*) override { calls << "resumed"; }
    void sessionManagerDidEndCastSession(KDChromecastSessionManager*) override { calls << "ended"; }
};

// A test receiver on one address of namespace A's link, with its responder
// answering from that address.
struct Host {
    std::unique_ptr<CastReceiver> receiver;
    std::unique_ptr<CastMdnsResponder> responder;
    QString address;
};

// The sender's side, run in namespace B by the tests below, with the hosts it
// makes on the link of namespace A.
class CastHostileHostChild : public rendertest::RendererFixture {
protected:
    void SetUp() override
    {
        m_namespace = qEnvironmentVariable(kNamespaceVariable);
        if (m_namespace.isEmpty())
            GTEST_SKIP() << "only run as a child in a network namespace";
        rendertest::RendererFixture::SetUp();
    }
    void TearDown() override
    {
        if (m_namespace.isEmpty())
            return;
        m_session.reset();
        cast::SessionManager::resetShared();
        KDChromecastManager::resetShared();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rendertest::RendererFixture::TearDown();
    }

    // A receiver with the id and name of the suite's TV at `address`,
    // announced as `label`; silent until told to answer when `answering` is false.
    Host& host(const QString& address, bool answering, const QString& label = {})
    {
        auto made = std::make_unique<Host>();
        made->address = address;
        made->receiver = std::make_unique<CastReceiver>(kId, kName, 5, QHostAddress(address));
        made->receiver->setNetworkNamespace(m_namespace);
        QString error;
        EXPECT_TRUE(made->receiver->start(&error)) << address.toStdString() << ": " << error.toStdString();
        made->responder = std::make_unique<CastMdnsResponder>(QHostAddress(address));
        EXPECT_TRUE(made->responder->startOnLink(m_namespace, kReal)) << address.toStdString();
        made->responder->add(made->receiver.get(), label);
        made->responder->setSilent(made->receiver.get(), !answering);
        m_hosts.push_back(std::move(made));
        return *m_hosts.back();
    }
    static void answer(Host& host)
    {
        host.responder->setSilent(host.receiver.get(), false);
        host.responder->announce();
    }

    // The address of the row with `uuid`, once it is listed; empty when it is not.
    static QString addressOf(const QString& uuid)
    {
        if (!castTarget(uuid))
            return {};
        const auto device = KDChromecastManager::shared().deviceWithUUID(uuid);
        return device ? device->address.toString() : QString();
    }
    static bool listedAt(const QString& uuid, const QString& address)
    {
        return addressOf(uuid) == address;
    }
    // The Cast rows of the receiver's id, in list order.
    static QStringList rows()
    {
        QStringList uuids;
        for (const KDRendererPtr& renderer : KDRenderersList::shared().allRenderers())
            if (renderer->type() == KDRendererTypeChromecast && renderer->uuid().startsWith(kId))
                uuids << renderer->uuid();
        return uuids;
    }

    // Plays on the current target as the players do (its device by the
    // target's uuid) and checks that only `expected` got the session; ends it.
    void sessionOnCurrentGoesTo(const Host& expected)
    {
        const KDRendererPtr current = KDRenderersUtils::currentRenderer();
        ASSERT_TRUE(current) << "the current target is not listed";
        const auto device = KDChromecastManager::shared().deviceWithUUID(current->uuid());
        ASSERT_TRUE(device.has_value());
        QList<int> before;
        for (const auto& h : m_hosts)
            before << int(h->receiver->received().size());
        RecordingDelegate delegate;
        m_session = std::make_unique<KDChromecastSessionManager>();
        m_session->setDelegate(&delegate);
        m_session->startSessionWithDevice(*device);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.calls.isEmpty(); }, kWait));
        EXPECT_EQ(delegate.calls, QStringList{"started"}) << current->uuid().toStdString();
        EXPECT_TRUE(expected.receiver->applicationRunning()) << expected.address.toStdString();
        m_session->setDelegate(nullptr);
        m_session->endSession();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !expected.receiver->applicationRunning(); }, kWait));
        m_session.reset();
        for (size_t i = 0; i < m_hosts.size(); ++i) {
            if (m_hosts[i].get() == &expected)
                continue;
            EXPECT_EQ(m_hosts[i]->receiver->received().size(), before[int(i)])
                << "the session to " << current->uuid().toStdString() << " reached "
                << m_hosts[i]->address.toStdString();
        }
    }
    // Makes the row `uuid` current and plays there: only `expected` gets it.
    void sessionGoesTo(const QString& uuid, const Host& expected)
    {
        const KDRendererPtr row = castTarget(uuid);
        ASSERT_TRUE(row) << uuid.toStdString();
        KDRenderersList::shared().setCurrentRenderer(row);
        sessionOnCurrentGoesTo(expected);
    }
    // Ends the run as a quit does and starts it again: the target list and the
    // user defaults are read from the home anew, and discovery starts afresh
    // with every host silent.
    void restart()
    {
        cast::SessionManager::resetShared();
        KDChromecastManager::resetShared();
        KDRenderersList::resetShared();
        foundation::UserDefaults::resetStandardUserDefaults();
        for (const auto& h : m_hosts)
            h->responder->setSilent(h->receiver.get(), true);
    }

    QString m_namespace;
    std::vector<std::unique_ptr<Host>> m_hosts;
    std::unique_ptr<KDChromecastSessionManager> m_session;

public:
    struct Case {
        const char* name;
        std::function<void(CastHostileHostChild&)> run;
    };
    static const QList<Case>& cases();
};

const QList<CastHostileHostChild::Case>& CastHostileHostChild::cases()
{
    static const QList<Case> all = {
        {"AHostAnsweringFirstWithTheReceiversNameAndIdGetsARowBesideIt",
         [](CastHostileHostChild& t) {
             Host& other = t.host(kOther, true);
             Host& real = t.host(kReal, false);
             KDChromecastManager::shared();
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(kId, kOther); }, kWait)) << rows().join(' ').toStdString();
             answer(real);
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(rowOf(kReal), kReal); }, kWait))
                 << rows().join(' ').toStdString();
             EXPECT_EQ(rows(), QStringList({kId, rowOf(kReal)}));
             EXPECT_EQ(castTarget(rowOf(kReal))->name(), kName);
             EXPECT_EQ(addressOf(kId), kOther);
             t.sessionGoesTo(rowOf(kReal), real);
             t.sessionGoesTo(kId, other);
         }},
        {"AHostAnnouncingAKnownIdUnderAnotherNameGetsARowOfItsOwn",
         [](CastHostileHostChild& t) {
             Host& real = t.host(kReal, true);
             Host& other = t.host(kOther, false, QStringLiteral("Chromecast-Elsewhere"));
             KDChromecastManager::shared();
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(kId, kReal); }, kWait)) << rows().join(' ').toStdString();
             answer(other);
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(rowOf(kOther), kOther); }, kWait))
                 << rows().join(' ').toStdString();
             EXPECT_EQ(rows(), QStringList({kId, rowOf(kOther)}));
             EXPECT_EQ(addressOf(kId), kReal);
             t.sessionGoesTo(kId, real);
             t.sessionGoesTo(rowOf(kOther), other);
         }},
        {"AReceiverThatSaysGoodbyeAndAnnouncesFromANewAddressIsFollowed",
         [](CastHostileHostChild& t) {
             Host& old = t.host(kReal, true);
             Host& moved = t.host(kNew, false);
             KDChromecastManager::shared();
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(kId, kReal); }, kWait));
             old.responder->sayGoodbye(old.receiver.get());
             ASSERT_TRUE(QTest::qWaitFor([] { return rows().isEmpty(); }, kWait)) << rows().join(' ').toStdString();
             answer(moved);
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(kId, kNew); }, kWait)) << rows().join(' ').toStdString();
             EXPECT_EQ(rows(), QStringList{kId});
             t.sessionGoesTo(kId, moved);
         }},
        {"AReceiverWhoseAnswersExpiredIsFollowedToItsNewAddress",
         [](CastHostileHostChild& t) {
             Host& old = t.host(kReal, true);
             Host& moved = t.host(kNew, false);
             KDChromecastManager::shared();
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(kId, kReal); }, kWait));
             old.responder->setSilent(old.receiver.get(), true);
             ASSERT_TRUE(QTest::qWaitFor([] { return rows().isEmpty(); }, kWait)) << rows().join(' ').toStdString();
             answer(moved);
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(kId, kNew); }, kWait)) << rows().join(' ').toStdString();
             EXPECT_EQ(rows(), QStringList{kId});
             t.sessionGoesTo(kId, moved);
         }},
        {"AnAnnouncementFromANewAddressWhileTheOldStillAnswersIsARowOfItsOwn",
         [](CastHostileHostChild& t) {
             Host& old = t.host(kReal, true);
             Host& moved = t.host(kNew, false);
             KDChromecastManager::shared();
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(kId, kReal); }, kWait));
             answer(moved);
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(rowOf(kNew), kNew); }, kWait))
                 << rows().join(' ').toStdString();
             EXPECT_EQ(rows(), QStringList({kId, rowOf(kNew)}));
             EXPECT_EQ(addressOf(kId), kReal);
             t.sessionGoesTo(kId, old);
         }},
        {"AfterARestartTheStoredSecondRowIsTheRowListedWithItsId",
         [](CastHostileHostChild& t) {
             Host& other = t.host(kOther, true);
             Host& real = t.host(kReal, false);
             KDChromecastManager::shared();
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(kId, kOther); }, kWait));
             answer(real);
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(rowOf(kReal), kReal); }, kWait));
             KDRenderersList::shared().setCurrentRenderer(castTarget(rowOf(kReal)));

             t.restart();
             const KDRendererPtr stored = KDRenderersList::shared().currentRenderer();
             EXPECT_EQ(stored->type(), KDRendererTypeChromecast);
             EXPECT_EQ(stored->uuid(), rowOf(kReal));
             EXPECT_EQ(stored->name(), kName);
             answer(other);
             KDChromecastManager::shared();
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(kId, kOther); }, kWait));
             answer(real);
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(rowOf(kReal), kReal); }, kWait));
             t.sessionOnCurrentGoesTo(real);
             EXPECT_EQ(KDRenderersList::shared().currentRenderer(), stored) << "the decoded target stays current";
         }},
        {"AfterARestartTheStoredIdIsTheFirstRowListedWithIt",
         [](CastHostileHostChild& t) {
             Host& real = t.host(kReal, true);
             Host& other = t.host(kOther, false, QStringLiteral("Chromecast-Elsewhere"));
             KDChromecastManager::shared();
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(kId, kReal); }, kWait));
             answer(other);
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(rowOf(kOther), kOther); }, kWait));
             KDRenderersList::shared().setCurrentRenderer(castTarget(kId));

             t.restart();
             const KDRendererPtr stored = KDRenderersList::shared().currentRenderer();
             EXPECT_EQ(stored->type(), KDRendererTypeChromecast);
             EXPECT_EQ(stored->uuid(), kId);
             EXPECT_EQ(stored->name(), kName);
             answer(real);
             KDChromecastManager::shared();
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(kId, kReal); }, kWait));
             answer(other);
             ASSERT_TRUE(QTest::qWaitFor([] { return listedAt(rowOf(kOther), kOther); }, kWait));
             t.sessionOnCurrentGoesTo(real);
         }},
    };
    return all;
}

} // namespace

TEST_F(CastHostileHostChild, RunsTheCase)
{
    const QString name = qEnvironmentVariable(kCaseVariable);
    for (const Case& c : cases()) {
        if (name == QLatin1String(c.name)) {
            c.run(*this);
            return;
        }
    }
    FAIL() << "no case " << name.toStdString();
}

class CastHostileHost : public ::testing::TestWithParam<std::string> {};

TEST_P(CastHostileHost, Case)
{
    NetnsPair pair;
    if (!pair.setUp())
        VT_SKIP_WITHOUT_REAL_PEERS(pair.error().toStdString());
    ASSERT_EQ(pair.address(NetnsPair::A), kReal);
    for (const QString& address : {kOther, kNew})
        ASSERT_TRUE(pair.addAddress(NetnsPair::A, address)) << pair.error().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The browse queries the group of its link, as on a home network.
    environment.insert(QStringLiteral("VANTROC_MDNS_DESTINATION"), QString());
    environment.insert(QString::fromLatin1(kCaseVariable), QString::fromStdString(GetParam()));
    environment.insert(QString::fromLatin1(kNamespaceVariable), pair.name(NetnsPair::A));
    const NetnsPair::Result result =
        pair.run(NetnsPair::B,
                 {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=CastHostileHostChild.*")},
                 environment, 170000);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.output.contains("[       OK ] CastHostileHostChild.RunsTheCase"))
        << result.output.right(8000).toStdString() << result.errors.right(4000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, CastHostileHost,
                         ::testing::ValuesIn([] {
                             std::vector<std::string> names;
                             for (const CastHostileHostChild::Case& c : CastHostileHostChild::cases())
                                 names.push_back(c.name);
                             return names;
                         }()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace casthostile
