#include "player/video/KDVLCExtensions.h"

#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/Time.h"

#include <gtest/gtest.h>

namespace {

TEST(VLCExtensionsTest, FixedStringValueWritesTheClockText)
{
    struct Case {
        std::optional<qint64> ms;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, "--:--"},
        {2147483647LL, "--:--"},
        {-2147483648LL, "--:--"},
        {0, "00:00"},
        {999, "00:00"},
        {59999, "00:59"},
        {61000, "01:01"},
        {3599999, "59:59"},
        {3600000, "1:00:00"},
        {36000000, "10:00:00"},
        {-999, "00:00"},
        {-1000, "-00:01"},
        {-61000, "-01:01"},
        {-3600000, "-1:00:00"},
        {2147483648LL, "596:31:23"},
    };
    for (const Case& c : cases) {
        const vlc::Time time = c.ms ? vlc::Time(*c.ms) : vlc::Time::nullTime();
        EXPECT_EQ(fixedStringValue(time), QString::fromLatin1(c.expected)) << (c.ms ? *c.ms : -1);
    }
}

TEST(VLCExtensionsTest, SubtitleFontSettingsReachThePlayer)
{
    qputenv("VANTROC_VLC_ARGS", "--aout=dummy");
    vlc::MediaPlayer player;
    setSubtitlesFontSize(&player, 21, 0xFFFF00);
    EXPECT_EQ(player.textRendererFontFamily(), "HelveticaNeue");
    EXPECT_EQ(player.textRendererRelativeFontSize(), 21);
    EXPECT_EQ(player.textRendererColor(), 0xFFFF00);
    setSubtitlesFontSize(nullptr, 16, 0); // nothing to set
}

} // namespace
