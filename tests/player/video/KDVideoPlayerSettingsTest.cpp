/*
 * Checks the two playback switches, native player and autoplay next, and where their values come
 * from. A stored value wins, then the entry in the resource property list, and with neither the
 * switch is off. The shared instance reads both when it is created, so each test prepares the
 * resource path and stored values before its first call to shared().
 */
#include "support/TestPaths.h"
#include "VideoSettingsTestSupport.h"

#include "platform/foundation/Resources.h"

#include <QFile>
#include <QTemporaryDir>

using videosettingstest::VideoSettingsTest;

namespace {

class VideoPlayerSwitchesTest : public VideoSettingsTest {
protected:
    // The resource path outlives a test. Without putting it back, later tests would look into a
    // temporary directory that was deleted with the test body.
    void TearDown() override
    {
        foundation::Resources::setResourcePath(testpaths::sourceDir() + QStringLiteral("/resources"));
        VideoSettingsTest::TearDown();
    }
    void useResources(const QString& path) { foundation::Resources::setResourcePath(path); }
};

} // namespace

TEST_F(VideoPlayerSwitchesTest, FreshDefaultsComeFromTheResourcePropertyList)
{
    useResources(testpaths::sourceDir() + QStringLiteral("/resources"));
    KDVideoPlayerSettings& settings = KDVideoPlayerSettings::shared();
    EXPECT_FALSE(settings.nativePlayer());
    EXPECT_TRUE(settings.autoplayNext());
}

TEST_F(VideoPlayerSwitchesTest, WithoutThePropertyListBothSwitchesAreOff)
{
    QTemporaryDir empty;
    useResources(empty.path());
    KDVideoPlayerSettings& settings = KDVideoPlayerSettings::shared();
    EXPECT_FALSE(settings.nativePlayer());
    EXPECT_FALSE(settings.autoplayNext());
}

TEST_F(VideoPlayerSwitchesTest, AKeyThePropertyListLacksReadsOff)
{
    QTemporaryDir resources;
    QFile plist(resources.path() + "/DefaultSettings-VideoPlayer.plist");
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
    plist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                "<key>KDVideoPlayerSettingsNativePlayerKey</key><true/></dict></plist>\n");
    // Closing flushes the buffered text, so the settings find a complete file when they are
    // created.
    plist.close();
    useResources(resources.path());

    KDVideoPlayerSettings& settings = KDVideoPlayerSettings::shared();
    EXPECT_TRUE(settings.nativePlayer());
    EXPECT_FALSE(settings.autoplayNext());
}

TEST_F(VideoPlayerSwitchesTest, StoredValuesWinOverThePropertyList)
{
    // Both stored values are the opposite of what the resource list gives, so neither result can
    // come from the list.
    store(KDVideoPlayerSettings::kAutoplayNextKey, false);
    store(KDVideoPlayerSettings::kNativePlayerKey, QStringLiteral("YES")); // a Boolean written as text
    KDVideoPlayerSettings& settings = KDVideoPlayerSettings::shared();
    EXPECT_FALSE(settings.autoplayNext());
    EXPECT_TRUE(settings.nativePlayer());
}

TEST_F(VideoPlayerSwitchesTest, SettersWriteThroughAndAreReadBackByTheNextInstance)
{
    KDVideoPlayerSettings& settings = KDVideoPlayerSettings::shared();
    settings.setNativePlayer(true);
    settings.setAutoplayNext(false);
    EXPECT_TRUE(settings.nativePlayer());
    EXPECT_FALSE(settings.autoplayNext());
    EXPECT_EQ(onDisk(KDVideoPlayerSettings::kNativePlayerKey), QVariant(true));
    EXPECT_EQ(onDisk(KDVideoPlayerSettings::kAutoplayNextKey), QVariant(false));

    // Dropping the shared instance and the standard defaults makes the next reads depend on what
    // the setters wrote.
    KDVideoPlayerSettings::resetShared();
    foundation::UserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(KDVideoPlayerSettings::shared().nativePlayer());
    EXPECT_FALSE(KDVideoPlayerSettings::shared().autoplayNext());
}

TEST_F(VideoPlayerSwitchesTest, SwitchesAreReadOnceAtCreation)
{
    KDVideoPlayerSettings& settings = KDVideoPlayerSettings::shared();
    const bool before = settings.nativePlayer();
    // Storing the opposite makes a second read visible whatever the starting value was.
    store(KDVideoPlayerSettings::kNativePlayerKey, !before);
    EXPECT_EQ(settings.nativePlayer(), before);
}
