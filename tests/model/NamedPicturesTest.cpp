// The named pictures that settings rows, sources, playback targets and the
// toolbar ask for by template: each one resolves to a drawn picture of its
// size in points at normal and double density.

#include "model/KDIconsManager.h"
#include "platform/ui/Device.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The size is in points, so the expected pixel size is this times the density under test.
struct NamedPicture {
    const char* iconTemplate;
    QSize points;
};

// This size also picks out the toolbar rows in the test for white lines, so a picture of another
// kind given 22 by 22 would be held to the toolbar's rules.
const QSize kToolbar(22, 22);
const QSize kRow(29, 29);
const QSize kAppIcon(120, 120);
const QSize kTarget(64, 64);

// Each row is checked for size and content at both densities. The template must be plain Latin-1
// text, because that is how it is converted before the lookup.
const NamedPicture kPictures[] = {
    // Toolbar buttons.
    {"%ResourcesNamed%/tbHome", kToolbar},
    {"%ResourcesNamed%/tbMusic", kToolbar},
    {"%ResourcesNamed%/tbDownloads", kToolbar},
    {"%ResourcesNamed%/tvFolder", kToolbar},
    {"%ResourcesNamed%/tbTV", kToolbar},
    {"%ResourcesNamed%/tbTVChromecast", kToolbar},
    {"%ResourcesNamed%/tbTVDLNA", kToolbar},
    {"%ResourcesNamed%/tbSettings", kToolbar},
    // Application icons.
    {"%ResourcesNamed%/AppIcon", kAppIcon},
    {"%ResourcesNamed%/AppIcon_dark", kAppIcon},
    {"%ResourcesNamed%/AppIcon_lite", kAppIcon},
    {"%ResourcesNamed%/AppIcon_lite_dark", kAppIcon},
    // Sources.
    {"%ResourcesNamed%/Servers/SMB", kRow},
    {"%ResourcesNamed%/Servers/FTP", kRow},
    {"%ResourcesNamed%/Servers/Dropbox", kRow},
    {"%ResourcesNamed%/Servers/GoogleDrive", kRow},
    {"%ResourcesNamed%/Servers/OneDrive", kRow},
    {"%ResourcesNamed%/Servers/Dropbox+AppleTV", kRow},
    {"%ResourcesNamed%/Servers/GoogleDrive+AppleTV", kRow},
    {"%ResourcesNamed%/Servers/OneDrive+AppleTV", kRow},
    // Playback targets.
    {"%ResourcesNamed%/Toolbar/Renderers/Chromecast", kTarget},
    {"%Resources%/tbRenderersTV.png", kTarget},
    {"%Resources%/tbRenderersPhone.png", kTarget},
    {"%Resources%/tbRenderersPad.png", kTarget},
    {"%Resources%/tbRenderersComputer.png", kTarget},
    // Settings rows.
    {"%ResourcesNamed%/Toolbar/Settings/Add", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/AppIcon", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/AudioWave", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/CheckFile", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Clear", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Cloud", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Email", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Folder", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/History", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Icons/Metro/Folder", QSize(56, 56)},
    {"%ResourcesNamed%/Toolbar/Settings/Music", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Other", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Play", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Server", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Sorting/Album", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Sorting/Artist", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Sorting/Auto", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Sorting/Date", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Sorting/NoSorting", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Sorting/Title", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Sorting/TrackN", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Star", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Video", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/ViewMode/Auto", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/ViewMode/Columns", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/ViewMode/Icons", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/ViewMode/Tiles", kRow},
    {"%ResourcesNamed%/Toolbar/Settings/Write", kRow},
};

QImage resolve(const char* iconTemplate)
{
    return KDIconsManager::create(QString::fromLatin1(iconTemplate));
}

// The share of pixels that are mostly opaque.
qreal coverage(const QImage& image)
{
    // One fixed format lets the loop below read alpha the same way whatever format the picture
    // came in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    qint64 opaque = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            opaque += qAlpha(argb.pixel(x, y)) > 128;
    // An image without pixels would divide zero by zero here, so callers first assert that the
    // picture is not null.
    return qreal(opaque) / (qreal(argb.width()) * argb.height());
}

// The parameter is the screen density. It is set through a static call and not on an object of the
// test, so it is put back to 0 afterwards to keep one test's density out of the next.
class NamedPicturesTest : public ::testing::TestWithParam<qreal> {
protected:
    void SetUp() override { ui::Device::setScale(GetParam()); }
    void TearDown() override { ui::Device::setScale(0); }
};

TEST_P(NamedPicturesTest, EveryTemplateResolvesToADrawingOfItsSize)
{
    const qreal scale = GetParam();
    for (const NamedPicture& picture : kPictures) {
        SCOPED_TRACE(picture.iconTemplate);
        const QImage image = resolve(picture.iconTemplate);
        ASSERT_FALSE(image.isNull());
        // Exact comparison works because the densities used, 1 and 2, have exact floating-point
        // values.
        EXPECT_EQ(image.devicePixelRatio(), scale);
        // A row icon of 29 points must be 29 pixels wide at density 1 and 58 at density 2.
        EXPECT_EQ(image.size(), picture.points * scale);
        // For a toolbar picture of 22 by 22, or 484 pixels, this asks for at least 25 mostly
        // opaque ones.
        EXPECT_GT(coverage(image), 0.05); // not an empty canvas
    }
}

// Toolbar buttons sit on the translucent dark bar: white strokes on a clear
// ground, with the corners left clear.
TEST_P(NamedPicturesTest, ToolbarPicturesAreWhiteLinesOnAClearGround)
{
    for (const NamedPicture& picture : kPictures) {
        if (picture.points != kToolbar)
            continue;
        SCOPED_TRACE(picture.iconTemplate);
        const QImage image = resolve(picture.iconTemplate).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        // The upper limit catches a filled background: at 22 by 22, no more than 290 of the 484
        // pixels may be mostly opaque.
        EXPECT_LT(coverage(image), 0.6);
        // One index serves both axes because toolbar pictures are square.
        const int last = image.width() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Fainter pixels are left out, so the soft edges of a stroke are not judged. The
                // conversion to ARGB32 matters here: its colours are not multiplied by alpha, so a
                // white pixel reads as white even when it is slightly transparent.
                if (qAlpha(pixel) > 200) {
                    // Being an assertion, this ends the test at the first wrong pixel instead of
                    // reporting each one, so pictures later in the table are not looked at in that
                    // run.
                    ASSERT_TRUE(qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240) << x << "," << y;
                }
            }
    }
}

// The offered application icons are four different pictures, and a target's
// icon differs with the kind of target.
TEST_P(NamedPicturesTest, VariantsAreDistinctPictures)
{
    // Pictures are compared within a group and not between groups, so a new variant has to be
    // added to the right list to be checked.
    const std::vector<std::vector<const char*>> groups = {
        {"%ResourcesNamed%/AppIcon", "%ResourcesNamed%/AppIcon_dark", "%ResourcesNamed%/AppIcon_lite",
         "%ResourcesNamed%/AppIcon_lite_dark"},
        {"%ResourcesNamed%/tbTV", "%ResourcesNamed%/tbTVChromecast", "%ResourcesNamed%/tbTVDLNA"},
        {"%Resources%/tbRenderersTV.png", "%Resources%/tbRenderersPhone.png", "%Resources%/tbRenderersPad.png",
         "%Resources%/tbRenderersComputer.png", "%ResourcesNamed%/Toolbar/Renderers/Chromecast"},
        {"%ResourcesNamed%/Servers/Dropbox", "%ResourcesNamed%/Servers/Dropbox+AppleTV"},
    };
    for (const auto& group : groups) {
        // Starting the inner index after the outer one takes each pair once: a group of four gives
        // six comparisons and a group of five gives ten.
        for (size_t i = 0; i < group.size(); ++i)
            for (size_t j = i + 1; j < group.size(); ++j) {
                SCOPED_TRACE(std::string(group[i]) + " / " + group[j]);
                // Both are brought to one format because images of different formats compare as
                // unequal, which would let two identical pictures pass as distinct.
                const QImage a = resolve(group[i]).convertToFormat(QImage::Format_ARGB32);
                const QImage b = resolve(group[j]).convertToFormat(QImage::Format_ARGB32);
                ASSERT_FALSE(a.isNull());
                ASSERT_FALSE(b.isNull());
                EXPECT_FALSE(a == b);
            }
    }
}

// Runs each parameterised test above twice, at normal and at double density.
INSTANTIATE_TEST_SUITE_P(Densities, NamedPicturesTest, ::testing::Values(1.0, 2.0));

// A target picture's double-resolution file is used on a dense screen and
// holds twice the pixels, not the normal file scaled up by the reader.
TEST(NamedPicturesFilesTest, TargetPicturesComeInBothResolutions)
{
    // This test is outside the fixture and sets no density. It asks for each file by its own name
    // instead.
    for (const char* name : {"tbRenderersTV", "tbRenderersPhone", "tbRenderersPad", "tbRenderersComputer"}) {
        SCOPED_TRACE(name);
        const QString base = QStringLiteral("%Resources%/") + QLatin1String(name);
        const QImage normal = KDIconsManager::create(base + QStringLiteral(".png"));
        // The suffix is part of the requested name, so this has to load the larger file itself.
        const QImage twice = KDIconsManager::create(base + QStringLiteral("@2x.png"));
        ASSERT_FALSE(normal.isNull());
        ASSERT_FALSE(twice.isNull());
        EXPECT_EQ(normal.size(), kTarget);
        // The larger file must hold 128 by 128 pixels. With the ratio of 2 checked next, it still
        // measures 64 points, the same as the normal one.
        EXPECT_EQ(twice.size(), kTarget * 2);
        EXPECT_EQ(twice.devicePixelRatio(), 2);
    }
}

} // namespace
