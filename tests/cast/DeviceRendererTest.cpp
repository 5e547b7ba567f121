/*
 * Checks which playback target the renderers list reports when no usable one is stored: with a
 * fresh home or undecodable data, the current one is the shared KDIOSRenderer. The list is dropped
 * around each test, so the first shared() call in a test builds it anew.
 */
#include "cast/KDIOSRenderer.h"
#include "cast/KDRenderersList.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

class DeviceRendererTest : public ::testing::Test {
protected:
    void SetUp() override { KDRenderersList::resetShared(); }
    void TearDown() override { KDRenderersList::resetShared(); }
    testsupport::TestHome m_home;
};

TEST_F(DeviceRendererTest, FreshInstallationHasOnlyThisDeviceAsCurrentTarget)
{
    const KDRendererPtr current = KDRenderersList::shared().currentRenderer();
    ASSERT_TRUE(current);
    EXPECT_EQ(current, KDRendererPtr(KDIOSRenderer::shared()));
    EXPECT_EQ(current->type(), KDRendererTypeDevice);
    EXPECT_TRUE(current->uuid().isEmpty());
    // QString tells empty from null, and this device's identifier must be empty without being
    // null.
    EXPECT_FALSE(current->uuid().isNull());
    EXPECT_EQ(current->name(), QStringLiteral("This Computer"));
    // Drawn as a desktop computer, not as the tablet of the pad idiom.
    EXPECT_EQ(current->icon(), QStringLiteral("%Resources%/tbRenderersComputer.png"));

    const QList<KDRendererPtr> all = KDRenderersList::shared().allRenderers();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first(), current);
}

TEST_F(DeviceRendererTest, UnreadableStoredTargetFallsBackToThisDevice)
{
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // Stored before the test's first shared() call, because a list built earlier would not have
    // met these bytes.
    defaults.setObject(QByteArray("not an archive"), QStringLiteral("KDRenderersList"));
    defaults.synchronize();
    EXPECT_EQ(KDRenderersList::shared().currentRenderer(), KDRendererPtr(KDIOSRenderer::shared()));
}

} // namespace
