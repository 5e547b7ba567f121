// The music settings over the real user defaults and resource defaults, and
// the settings screen's one row.
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerSettingsCommand.h"
#include "player/music/KDNativeMusicPlayerSwitchCommand.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"
#include "support/TestHome.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs each test in a temporary home of its own and drops the shared settings object before and
// after it, so that values held in memory by one test don't reach the next.
class MusicSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<testsupport::TestHome>();
        // Comes after the new home is in place, so that the next shared() loads from that home's
        // defaults.
        KDMusicPlayerSettings::resetShared();
    }
    void TearDown() override
    {
        KDMusicPlayerSettings::resetShared();
        home.reset();
    }
    static foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }
    std::unique_ptr<testsupport::TestHome> home;
};

} // namespace

// The remainder keeps the sign of the stored number: 4 reads as 1, but -4 reads as -1, not 2.
TEST_F(MusicSettingsTest, StoredRepeatReadsModuloThree)
{
    struct Case {
        qint64 stored;
        int reads;
    };
    for (const Case c : {Case{4, 1}, Case{3, 0}, Case{2, 2}, Case{-4, -1}, Case{0, 0}}) {
        SCOPED_TRACE(c.stored);
        defaults().setInteger(c.stored, QLatin1String(KDMusicPlayerSettings::kRepeatKey));
        // The number was written straight to the defaults, past the settings object, so the object
        // has to be rebuilt to load it.
        KDMusicPlayerSettings::resetShared();
        EXPECT_EQ(KDMusicPlayerSettings::shared().repeat(), c.reads);
    }
    // The setter keeps what it is given.
    KDMusicPlayerSettings::shared().setRepeat(5);
    // The modulo belongs to loading, not to setting: 5 stays 5 here and in the defaults, and would
    // read as 2 only after a reload.
    EXPECT_EQ(KDMusicPlayerSettings::shared().repeat(), 5);
    EXPECT_EQ(defaults().integerForKey(QLatin1String(KDMusicPlayerSettings::kRepeatKey)), 5);
}

TEST_F(MusicSettingsTest, SettersWriteThroughAndDefaultsAreOff)
{
    KDMusicPlayerSettings& s = KDMusicPlayerSettings::shared();
    EXPECT_FALSE(s.nativePlayer());
    EXPECT_EQ(s.repeat(), 0);
    EXPECT_FALSE(s.shuffle());
    s.setNativePlayer(true);
    s.setShuffle(true);
    s.setRepeat(2);
    foundation::UserDefaults::resetStandardUserDefaults(); // read back from the file
    // Both layers are dropped, or the checks would only see values still in memory. They call
    // shared() again because s refers to the earlier object.
    KDMusicPlayerSettings::resetShared();
    EXPECT_TRUE(KDMusicPlayerSettings::shared().nativePlayer());
    EXPECT_TRUE(KDMusicPlayerSettings::shared().shuffle());
    EXPECT_EQ(KDMusicPlayerSettings::shared().repeat(), 2);

    // Without the resource every value reads off.
    QTemporaryDir noResources;
    // The path is global, so it is put back at the end. The checks in between are EXPECTs, which
    // carry on after a failure; a failing ASSERT would return before the restore.
    const QString before = foundation::Resources::resourcePath();
    foundation::Resources::setResourcePath(noResources.path());
    {
        // A second, empty home hides the true, true and 2 saved above.
        testsupport::TestHome fresh;
        KDMusicPlayerSettings::resetShared();
        EXPECT_FALSE(KDMusicPlayerSettings::shared().nativePlayer());
        EXPECT_EQ(KDMusicPlayerSettings::shared().repeat(), 0);
        EXPECT_FALSE(KDMusicPlayerSettings::shared().shuffle());
        KDMusicPlayerSettings::resetShared();
    }
    foundation::Resources::setResourcePath(before);
}

TEST_F(MusicSettingsTest, ScreenHasTheNativeDecoderSwitch)
{
    KDMusicPlayerSettingsCommand command;
    const QList<KDSettingsSectionPtr> sections = command.sections();
    // The size checks are ASSERTs because the lines after them index element 0.
    ASSERT_EQ(sections.size(), 1);
    ASSERT_EQ(sections[0]->items.size(), 1);
    const KDSettingsListElementPtr row = sections[0]->items[0];
    EXPECT_EQ(row->name, QStringLiteral("Native Formats Decoder"));
    EXPECT_EQ(row->details, QStringLiteral("(mp3, aac, wav, aif, flac)"));
    EXPECT_EQ(row->icon, QStringLiteral("%ResourcesNamed%/Toolbar/Settings/AudioWave"));
    EXPECT_EQ(row->style, KDSettingsListElement::StyleSubtitle);
    // The cast gives null for a command of another type, and the ASSERT stops the test before it
    // is dereferenced.
    auto toggle = std::dynamic_pointer_cast<KDNativeMusicPlayerSwitchCommand>(row->command);
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->switchValue());
    toggle->setSwitchValue(true);
    EXPECT_TRUE(KDMusicPlayerSettings::shared().nativePlayer());
    EXPECT_TRUE(defaults().boolForKey(QLatin1String(KDMusicPlayerSettings::kNativePlayerKey)));
}
