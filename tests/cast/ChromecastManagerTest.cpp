// The Cast manager's start: created only as its flag says; the flag is set
// and stored at the first creation.
#include "cast/KDChromecastManager.h"

#include "platform/foundation/UserDefaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

// Reads the flag through a second UserDefaults opened on the standard one's file, so a value held
// only in the shared object's memory does not count as stored.
bool storedFlag()
{
    foundation::UserDefaults onDisk(foundation::UserDefaults::standardUserDefaults().filePath());
    return onDisk.boolForKey(QStringLiteral("KDChromecastManagerInited"));
}

class ChromecastManagerTest : public ::testing::Test {
protected:
    // The manager outlives a test unless dropped here, and a later test's hasShared() check would
    // then see it.
    void TearDown() override { KDChromecastManager::resetShared(); }
    testsupport::TestHome m_home;
};

} // namespace

TEST_F(ChromecastManagerTest, InitSharedCreatesTheManagerOnlyWhenTheFlagIsSet)
{
    KDChromecastManager::initShared();
    EXPECT_FALSE(KDChromecastManager::hasShared());
    EXPECT_FALSE(storedFlag());

    foundation::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("KDChromecastManagerInited"));
    KDChromecastManager::initShared();
    EXPECT_TRUE(KDChromecastManager::hasShared());
}

TEST_F(ChromecastManagerTest, FirstCreationSetsAndStoresTheFlag)
{
    KDChromecastManager& manager = KDChromecastManager::shared();
    EXPECT_TRUE(storedFlag());
    EXPECT_EQ(&KDChromecastManager::shared(), &manager);

    // Dropping both the manager and the shared defaults imitates a restart: initShared() can then
    // find the flag only in what was stored.
    KDChromecastManager::resetShared();
    foundation::UserDefaults::resetStandardUserDefaults();
    KDChromecastManager::initShared();
    EXPECT_TRUE(KDChromecastManager::hasShared());
}
