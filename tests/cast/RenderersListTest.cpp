/*
 * Tests the shared list of playback targets: which entries it holds, which notifications it posts,
 * and how the current target is saved in the user defaults and read back. The helpers build DLNA
 * and Cast targets without listing them, so a test decides when a target is added, made current or
 * both. The fixture's recorder collects the posts, and a test clears it between its set-up steps
 * and the step under test. relaunch() drops the list and the defaults object, so the following
 * access rebuilds both from what was stored. A second fixture checks the device icon and the
 * warning text under the phone idiom.
 */
#include "RendererTestSupport.h"

#include "cast/KDChromecastRenderer.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDIOSRenderer.h"
#include "model/KNCoverArt.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"

namespace {

// The defaults key of the current target. It is absent while this device is current, so a missing
// key is a normal state and not an error.
const QString kKey = QStringLiteral("KDRenderersList");

// Calling this twice with one uuid gives two separate objects for the same target, which the
// duplicate and rediscovery tests rely on. With the default cover the target has none, also after
// a relaunch.
KDDLNARendererPtr dlna(const QString& uuid, const QString& name = QStringLiteral("Living Room"),
                       const QString& cover = QString())
{
    return KDDLNARenderer::rendererWithUUID(uuid, name, cover);
}

// Cast targets made here share the icon address and the two flags, so they differ from one another
// in uuid and name alone.
KDChromecastRendererPtr cast(const QString& uuid, const QString& name = QStringLiteral("Den TV"))
{
    return KDChromecastRenderer::rendererWithUUID(uuid, name, QStringLiteral("http://127.0.0.1:8008/icon.png"), true,
                                                  false);
}

// Tells only whether some value is set under the key, not whether it can be decoded into a target.
bool keyStored()
{
    return foundation::UserDefaults::standardUserDefaults().objectForKey(kKey).isValid();
}

// The stored target as the next launch will read it.
KDRendererPtr relaunch()
{
    // Both objects have to go. If the old list stayed, currentRenderer() would answer the object
    // already in memory, and with the old defaults object the test would not show that the value
    // had been written out.
    KDRenderersList::resetShared();
    foundation::UserDefaults::resetStandardUserDefaults();
    return KDRenderersList::shared().currentRenderer();
}

// The recorder is made with the fixture, before the test body runs, so posts from set-up steps in
// the body are recorded too and must be cleared before a count.
class RenderersListTest : public rendertest::RendererFixture {
protected:
    // Looks the list up on each call, because a reference kept across relaunch() would refer to
    // the list that resetShared() dropped.
    KDRenderersList& list() { return KDRenderersList::shared(); }
    rendertest::NotificationRecorder m_seen;
};

// This device is listed and current without having been stored, and asking for the target to play
// on gives it without a warning.
TEST_F(RenderersListTest, FreshInstallationHasOnlyThisDeviceAndNoStoredKey)
{
    EXPECT_EQ(list().currentRenderer(), KDRendererPtr(KDIOSRenderer::shared()));
    EXPECT_EQ(list().allRenderers(), QList<KDRendererPtr> {KDIOSRenderer::shared()});
    EXPECT_FALSE(keyStored());
    EXPECT_EQ(KDRenderersUtils::currentRenderer(), KDRendererPtr(KDIOSRenderer::shared()));
    EXPECT_FALSE(shownAlert());
}

TEST_F(RenderersListTest, AddingPostsOnceAndKeepsTheListedEntry)
{
    const KDDLNARendererPtr first = dlna(QStringLiteral("uuid:a"));
    list().addRenderer(first);
    ASSERT_EQ(m_seen.seen().size(), 1);
    EXPECT_EQ(m_seen.seen().first().name, QStringLiteral("KDRendererAddedNotification"));
    EXPECT_EQ(m_seen.seen().first().renderer, KDRendererPtr(first));
    EXPECT_EQ(m_seen.seen().first().object, first.get());

    // Gives the listed entry something to lose. A new DLNA target starts as Unknown, so if the
    // second add replaced the entry, the state would fall back from Playing and the name would
    // become "Other name".
    list().setState(KDDLNARendererStatePlaying, QStringLiteral("uuid:a"));
    m_seen.clear();
    const KDDLNARendererPtr again = dlna(QStringLiteral("uuid:a"), QStringLiteral("Other name"));
    list().addRenderer(again);
    EXPECT_TRUE(m_seen.seen().isEmpty());
    // The comparison is by pointer, so it shows that the first object stayed. This device comes
    // first, then the added target.
    EXPECT_EQ(list().allRenderers(), (QList<KDRendererPtr> {KDIOSRenderer::shared(), first}));
    EXPECT_EQ(list().stateForDLNARendererWithUUID(QStringLiteral("uuid:a")), KDDLNARendererStatePlaying);
    EXPECT_EQ(list().nameForDLNARendererWithUUID(QStringLiteral("uuid:a")), QStringLiteral("Living Room"));

    // The same uuid under another kind is another target.
    const KDChromecastRendererPtr sameUUID = cast(QStringLiteral("uuid:a"));
    list().addRenderer(sameUUID);
    EXPECT_EQ(list().allRenderers().size(), 3);
    // The lookup is for DLNA entries, so the Cast entry with the same uuid must not answer with
    // its own name, "Den TV".
    EXPECT_EQ(list().nameForDLNARendererWithUUID(QStringLiteral("uuid:a")), QStringLiteral("Living Room"));
}

// The removal is posted before the entry is erased, so an observer can still find the target in
// the list while it handles the post. Two kinds share one uuid here, which shows that kind and
// uuid together pick the entry.
TEST_F(RenderersListTest, RemovingPostsWhileStillListed)
{
    const KDChromecastRendererPtr c = cast(QStringLiteral("cast-1"));
    list().addRenderer(dlna(QStringLiteral("cast-1")));
    list().addRenderer(c);
    m_seen.clear();

    list().removeRendererWithType(KDRendererTypeChromecast, QStringLiteral("cast-1"));
    ASSERT_EQ(m_seen.seen().size(), 1);
    EXPECT_EQ(m_seen.seen().first().name, QStringLiteral("KDRendererRemovedNotification"));
    EXPECT_EQ(m_seen.seen().first().renderer, KDRendererPtr(c));
    EXPECT_TRUE(m_seen.seen().first().listedWhenPosted);
    EXPECT_FALSE(list().allRenderers().contains(c));
    EXPECT_EQ(list().allRenderers().size(), 2); // the DLNA entry with that uuid stays

    m_seen.clear();
    // A second removal of the same target has nothing to announce, and a removal asked for the
    // device kind leaves this device at the head of the list.
    list().removeRendererWithType(KDRendererTypeChromecast, QStringLiteral("cast-1"));
    list().removeRendererWithType(KDRendererTypeDevice, QString(""));
    EXPECT_TRUE(m_seen.seen().isEmpty());
    EXPECT_EQ(list().allRenderers().first(), KDRendererPtr(KDIOSRenderer::shared()));
}

TEST_F(RenderersListTest, StateChangesPostOnlyWhenTheCodeDiffers)
{
    const KDDLNARendererPtr r = dlna(QStringLiteral("uuid:s"));
    EXPECT_EQ(r->state(), KDDLNARendererStateUnknown);
    list().addRenderer(r);
    m_seen.clear();

    // Three calls, one post: the first changes Unknown to Transitioning, the second repeats the
    // code already set, and the third names a uuid that is not listed.
    list().setState(KDDLNARendererStateTransitioning, QStringLiteral("uuid:s"));
    list().setState(KDDLNARendererStateTransitioning, QStringLiteral("uuid:s"));
    list().setState(KDDLNARendererStatePlaying, QStringLiteral("uuid:unknown"));
    ASSERT_EQ(m_seen.seen().size(), 1);
    EXPECT_EQ(m_seen.seen().first().name, QStringLiteral("KDRendererStateChangedNotification"));
    EXPECT_EQ(m_seen.seen().first().renderer, KDRendererPtr(r));
    EXPECT_EQ(list().stateForDLNARendererWithUUID(QStringLiteral("uuid:s")), KDDLNARendererStateTransitioning);
    // -1 means that no DLNA entry has this uuid, which is different from a listed entry whose
    // state is KDDLNARendererStateUnknown. The name lookup answers a null string in the same case.
    EXPECT_EQ(list().stateForDLNARendererWithUUID(QStringLiteral("uuid:unknown")), -1);
    EXPECT_TRUE(list().nameForDLNARendererWithUUID(QStringLiteral("uuid:unknown")).isNull());

    // Cast targets have no transport state.
    list().addRenderer(cast(QStringLiteral("uuid:c")));
    m_seen.clear();
    list().setState(KDDLNARendererStatePlaying, QStringLiteral("uuid:c"));
    EXPECT_TRUE(m_seen.seen().isEmpty());
    EXPECT_EQ(list().stateForDLNARendererWithUUID(QStringLiteral("uuid:c")), -1);
}

TEST_F(RenderersListTest, SettingTheCurrentTargetPostsOnlyOnARealChange)
{
    const KDDLNARendererPtr a = dlna(QStringLiteral("uuid:a"));
    list().addRenderer(a);
    m_seen.clear();

    // This device while it is current: nothing at all.
    list().setCurrentRenderer(KDIOSRenderer::shared());
    EXPECT_TRUE(m_seen.seen().isEmpty());
    EXPECT_FALSE(keyStored());

    // A change to another uuid does both things: it posts with the new target and writes the key.
    list().setCurrentRenderer(a);
    ASSERT_EQ(m_seen.names(), QStringList {QStringLiteral("KDRendererSettingsInfoUpdatedNotification")});
    EXPECT_EQ(m_seen.seen().first().renderer, KDRendererPtr(a));
    EXPECT_EQ(list().currentRenderer(), KDRendererPtr(a));
    EXPECT_TRUE(keyStored());

    // The same target as another object: replaced and saved, nothing posted.
    m_seen.clear();
    const KDDLNARendererPtr renamed = dlna(QStringLiteral("uuid:a"), QStringLiteral("Renamed"));
    list().setCurrentRenderer(renamed);
    EXPECT_TRUE(m_seen.seen().isEmpty());
    // Whether to post is decided by the target's identity, but the object is swapped all the same.
    // Otherwise the new name would be lost at the next launch.
    EXPECT_EQ(list().currentRenderer(), KDRendererPtr(renamed));
    EXPECT_EQ(relaunch()->name(), QStringLiteral("Renamed"));

    // Back to this device: posted, key removed.
    KDRenderersList::shared().setCurrentRenderer(KDIOSRenderer::shared());
    // The recorder outlives the relaunch above, so the single name also shows that reading the
    // stored target back posted nothing.
    ASSERT_EQ(m_seen.names(), QStringList {QStringLiteral("KDRendererSettingsInfoUpdatedNotification")});
    EXPECT_EQ(m_seen.seen().first().renderer, KDRendererPtr(KDIOSRenderer::shared()));
    EXPECT_FALSE(keyStored());
    EXPECT_EQ(relaunch(), KDRendererPtr(KDIOSRenderer::shared()));
}

TEST_F(RenderersListTest, CurrentDLNATargetSurvivesARelaunchWithItsFields)
{
    const KDDLNARendererPtr r =
        dlna(QStringLiteral("uuid:tv"), QStringLiteral("Living Room"), QStringLiteral("http://127.0.0.1:49152/icon.png"));
    list().addRenderer(r);
    list().setState(KDDLNARendererStatePlaying, QStringLiteral("uuid:tv"));
    list().setCurrentRenderer(r);
    // The reported types arrive after the choice and are saved with it.
    list().addMimeTypes(QSet<QString> {QStringLiteral("video/mp4"), QStringLiteral("audio/mpeg")},
                        QStringLiteral("uuid:tv"));

    // The cast checks that the stored value remembers its kind, since a DLNA target has to come
    // back as the DLNA class.
    const auto decoded = std::dynamic_pointer_cast<KDDLNARenderer>(relaunch());
    ASSERT_TRUE(decoded);
    // Another address proves that the target was rebuilt from storage and is not the object chosen
    // before.
    EXPECT_NE(decoded.get(), r.get());
    EXPECT_EQ(decoded->type(), KDRendererTypeDLNA);
    EXPECT_EQ(decoded->uuid(), QStringLiteral("uuid:tv"));
    EXPECT_EQ(decoded->name(), QStringLiteral("Living Room"));
    EXPECT_EQ(decoded->icon(), QStringLiteral("%Resources%/tbRenderersTV.png"));
    ASSERT_TRUE(decoded->cover());
    ASSERT_TRUE(decoded->cover()->url());
    EXPECT_EQ(decoded->cover()->url()->string(), QStringLiteral("http://127.0.0.1:49152/icon.png"));
    // The state was Playing before the relaunch. It is not carried over, because it describes the
    // running device and not the choice.
    EXPECT_EQ(decoded->state(), KDDLNARendererStateUnknown);
    ASSERT_TRUE(decoded->mimeTypes().has_value());
    EXPECT_EQ(*decoded->mimeTypes(), (QSet<QString> {QStringLiteral("video/mp4"), QStringLiteral("audio/mpeg")}));
    // The decoded target is current but not listed until rediscovered.
    EXPECT_EQ(KDRenderersList::shared().allRenderers(), QList<KDRendererPtr> {KDIOSRenderer::shared()});
}

// Reported types are saved when the listed entry is the very object that is current. A shared uuid
// is not enough, as the rediscovered entry shows.
TEST_F(RenderersListTest, MimeTypesOfAnEntryThatIsNotTheCurrentObjectAreNotSaved)
{
    const KDDLNARendererPtr r = dlna(QStringLiteral("uuid:tv"));
    list().addRenderer(r);
    list().setCurrentRenderer(r);
    relaunch();

    // Rediscovered: the list entry is another object than the decoded current one.
    const KDDLNARendererPtr rediscovered = dlna(QStringLiteral("uuid:tv"));
    KDRenderersList::shared().addRenderer(rediscovered);
    KDRenderersList::shared().addMimeTypes(QSet<QString> {QStringLiteral("video/mp4")}, QStringLiteral("uuid:tv"));
    EXPECT_EQ(*rediscovered->mimeTypes(), QSet<QString> {QStringLiteral("video/mp4")});

    const auto decoded = std::dynamic_pointer_cast<KDDLNARenderer>(relaunch());
    ASSERT_TRUE(decoded);
    // No value means that no types were reported for the stored target, which is kept apart from a
    // reported empty set.
    EXPECT_FALSE(decoded->mimeTypes().has_value());
    EXPECT_FALSE(decoded->cover());
}

TEST_F(RenderersListTest, CurrentCastTargetSurvivesARelaunchWithItsTypes)
{
    const KDChromecastRendererPtr c = cast(QStringLiteral("cast-9"));
    list().addRenderer(c);
    list().setCurrentRenderer(c);

    const auto decoded = std::dynamic_pointer_cast<KDChromecastRenderer>(relaunch());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->uuid(), QStringLiteral("cast-9"));
    EXPECT_EQ(decoded->name(), QStringLiteral("Den TV"));
    EXPECT_EQ(decoded->icon(), QStringLiteral("%ResourcesNamed%/Toolbar/Renderers/Chromecast"));
    // No types are added in this test. A Cast target has them from its creation, and the decoded
    // one must come back with the same set.
    EXPECT_EQ(decoded->mimeTypes(), c->mimeTypes());
    ASSERT_TRUE(decoded->cover());
    EXPECT_EQ(decoded->cover()->url()->string(), QStringLiteral("http://127.0.0.1:8008/icon.png"));
}

TEST_F(RenderersListTest, VanishedTargetFallsBackToThisDeviceWithAWarning)
{
    const KDChromecastRendererPtr c = cast(QStringLiteral("cast-9"));
    list().addRenderer(c);
    list().setCurrentRenderer(c);
    relaunch();
    m_seen.clear();

    // After the relaunch the target is current but not listed, so this request gets null and the
    // caller has nothing to play on.
    EXPECT_EQ(KDRenderersUtils::currentRenderer(), nullptr);

    KNAlertController* alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Warning"));
    EXPECT_EQ(alert->message(),
              QStringLiteral("Selected player is currently unavailable. This computer will be chosen as output device."));
    EXPECT_EQ(actionTitles(alert), QStringList {QStringLiteral("OK")});

    // The switch to this device is already complete here, before the alert is answered, so it does
    // not depend on the OK action.
    EXPECT_EQ(KDRenderersList::shared().currentRenderer(), KDRendererPtr(KDIOSRenderer::shared()));
    ASSERT_EQ(m_seen.names(), QStringList {QStringLiteral("KDRendererSettingsInfoUpdatedNotification")});
    EXPECT_EQ(m_seen.seen().first().renderer, KDRendererPtr(KDIOSRenderer::shared()));
    EXPECT_FALSE(keyStored());

    // The next request plays on this device without another warning.
    alert->performAction(0);
    EXPECT_EQ(KDRenderersUtils::currentRenderer(), KDRendererPtr(KDIOSRenderer::shared()));
    EXPECT_FALSE(shownAlert());
}

TEST_F(RenderersListTest, RediscoveredTargetAnswersTheCurrentObjectItself)
{
    const KDChromecastRendererPtr c = cast(QStringLiteral("cast-9"));
    list().addRenderer(c);
    list().setCurrentRenderer(c);
    const KDRendererPtr decoded = relaunch();

    const KDChromecastRendererPtr found = cast(QStringLiteral("cast-9"), QStringLiteral("New name"));
    KDRenderersList::shared().addRenderer(found);
    m_seen.clear();

    // The listed entry proves that the target is there, but the answer is the current object. "New
    // name" belongs to the listed object, and nothing is posted or rewritten.
    EXPECT_EQ(KDRenderersUtils::currentRenderer(), decoded);
    EXPECT_FALSE(shownAlert());
    EXPECT_TRUE(m_seen.seen().isEmpty());
    EXPECT_TRUE(keyStored());
}

TEST_F(RenderersListTest, StoredValueThatIsNoTargetLeavesThisDeviceCurrent)
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // A well-formed archive whose root is a plain string.
    defaults.setObject(foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(QStringLiteral("x"))), kKey);
    // Writes the planted value out before relaunch() drops the defaults object that holds it.
    defaults.synchronize();
    EXPECT_EQ(relaunch(), KDRendererPtr(KDIOSRenderer::shared()));
}

} // namespace

namespace {

// Each test runs in its own process, so the device target is made here under
// the phone idiom.
class PhoneIdiomTest : public rendertest::RendererFixture {
protected:
    void SetUp() override
    {
        // Set before the base set-up, because the icon of the device target follows the idiom in
        // force when that target is made.
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
        rendertest::RendererFixture::SetUp();
    }
    void TearDown() override
    {
        // The reverse of SetUp(): the base fixture finishes under the phone idiom, then the idiom
        // goes back to Pad.
        rendertest::RendererFixture::TearDown();
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
    }
};

TEST_F(PhoneIdiomTest, DeviceTargetShowsThePhoneIconAndWarningsNameThisComputer)
{
    const KDRendererPtr device = KDIOSRenderer::shared();
    EXPECT_EQ(device->name(), QStringLiteral("This Computer"));
    EXPECT_EQ(device->icon(), QStringLiteral("%Resources%/tbRenderersPhone.png"));

    const KDChromecastRendererPtr c = cast(QStringLiteral("cast-9"));
    // The target is made current without being added to the list, which gives the same situation
    // as a stored target not yet rediscovered, without a relaunch.
    KDRenderersList::shared().setCurrentRenderer(c);
    EXPECT_EQ(KDRenderersUtils::currentRenderer(), nullptr);
    KNAlertController* alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(),
              QStringLiteral("Selected player is currently unavailable. This computer will be chosen as output device."));
}

} // namespace
