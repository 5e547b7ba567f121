// The application's own artwork: every icon the lists ask for is present in
// both default icon sets and resolves at normal and double density, and the
// named pictures and symbols are drawings that parse.

#include "model/KDIconsManager.h"
#include "platform/foundation/Resources.h"
#include "platform/ui/Device.h"

#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Every "%icons%/..." template the list rows and views carry.
const char* const kListIcons[] = {
    "folder.png", "folderSmall.png", "video.png",     "music.png",  "image.png",   "file.png",
    "server.png", "warning.png",     "unknown.png",   "favorites.png", "history.png", "search.png",
    "refresh.png", "add.png",        "iTunes.png",    "iPhoto.png", "iFiles.png",
};

QString resources()
{
    // The path comes back without the "/res" part, which the tests append themselves before naming
    // a folder under it.
    return foundation::Resources::resourcePath();
}

// The share of an image's pixels that are mostly opaque.
qreal coverage(const QImage& image)
{
    // A picture without an alpha channel converts to alpha 255 throughout, so it measures 1.0 and
    // fails the upper bound set by the icon test.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    qint64 opaque = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            opaque += qAlpha(argb.pixel(x, y)) > 128;
    // A 256 by 256 image with 16384 opaque pixels gives 16384 / 65536 = 0.25. A null image would
    // give 0 / 0, which is not a number, so the caller checks for null first.
    return qreal(opaque) / (qreal(argb.width()) * argb.height());
}

// The parameter pairs an icon set name with a screen scale. The tests take the set name from it,
// and SetUp applies the scale.
class IconSetsTest : public ::testing::TestWithParam<std::tuple<const char*, qreal>> {
protected:
    void SetUp() override
    {
        // The scale and the shared manager belong to the whole process, so each case sets its own
        // density and drops the icons that an earlier case loaded.
        ui::Device::setScale(std::get<1>(GetParam()));
        KDIconsManager::resetShared();
    }

    void TearDown() override
    {
        // Icons of this case's set must not stay in the shared manager for tests that run later in
        // the same process.
        KDIconsManager::resetShared();
        ui::Device::setScale(0);
    }

    // Being a member, it is constructed before SetUp and destroyed after TearDown, so it is in
    // place while setIconsSetName() stores its value.
    testsupport::TestHome m_home;
};

TEST_P(IconSetsTest, EveryListIconResolvesAt128Points)
{
    const QString set = QString::fromLatin1(std::get<0>(GetParam()));
    // The set must be chosen before the first create(), because "%icons%" stands for the folder of
    // the current set.
    KDIconsManager::setIconsSetName(set);
    ASSERT_EQ(KDIconsManager::iconsSetName(), set);

    for (const char* name : kListIcons) {
        SCOPED_TRACE(name);
        const QImage icon = KDIconsManager::create(QStringLiteral("%icons%/") + QLatin1String(name));
        // A null icon ends the test here, before coverage() would divide by a pixel count of zero.
        ASSERT_FALSE(icon.isNull());
        // The size is compared in points: 256 pixels at ratio 2 and 128 pixels at ratio 1 both
        // give 128.
        EXPECT_EQ(icon.size() / icon.devicePixelRatio(), QSize(128, 128));
        // A drawing on a transparent ground, neither blank nor a full square.
        const qreal drawn = coverage(icon);
        // For a 256 by 256 icon, which has 65536 pixels, the two bounds ask for more than 3276 and
        // fewer than 62260 opaque ones.
        EXPECT_GT(drawn, 0.05);
        EXPECT_LT(drawn, 0.95);
    }
}

TEST_P(IconSetsTest, BothResolutionsOfEveryListIconAreOnDisk)
{
    // The files are read straight from disk. A loaded set keeps one image per name, so with the
    // "@2x" file present the manager would not show that the normal file is missing.
    const QString folder = resources() + QStringLiteral("/res/icons/") + QLatin1String(std::get<0>(GetParam()));
    for (const char* name : kListIcons) {
        SCOPED_TRACE(name);
        const QString normal = folder + QLatin1Char('/') + QLatin1String(name);
        const QString twice = QString(normal).replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
        // QImageReader takes the size from the file's header without decoding the pixels. For a
        // missing or unreadable file the size is invalid, so the comparison fails.
        EXPECT_EQ(QImageReader(normal).size(), QSize(128, 128));
        EXPECT_EQ(QImageReader(twice).size(), QSize(256, 256));
    }
}

// Combine pairs both names with both scales, so each TEST_P of the fixture runs 2 x 2 = 4 times.
INSTANTIATE_TEST_SUITE_P(DefaultSets, IconSetsTest,
                         ::testing::Combine(::testing::Values("Quillet", "Aqua"), ::testing::Values(1.0, 2.0)));

// This fixture changes the scale without resetting the shared manager. Its tests therefore also
// need create() not to answer a request at scale 2 with a picture it decoded for scale 1.
class ArtworkTest : public ::testing::TestWithParam<qreal> {
protected:
    void SetUp() override { ui::Device::setScale(GetParam()); }
    void TearDown() override { ui::Device::setScale(0); }
};

// The pictures of the icon-set list: each set's folder, and Metro's named one.
TEST_P(ArtworkTest, IconSetRowPicturesResolve)
{
    // These templates name their folder themselves, so the result does not depend on which icon
    // set is stored.
    const char* const templates[] = {
        "%res%/icons/Aqua/folder.png", "%res%/icons/Doodle/folder.png", "%res%/icons/Flash/folder.png",
        "%res%/icons/Quillet/folder.png", "%res%/icons/Red/folder.png",
        "%ResourcesNamed%/Toolbar/Settings/Icons/Metro/Folder",
    };
    for (const char* iconTemplate : templates) {
        SCOPED_TRACE(iconTemplate);
        const QImage image = KDIconsManager::create(QString::fromLatin1(iconTemplate));
        ASSERT_FALSE(image.isNull());
        // At scale 2 a bitmap passes through its "@2x" file and a drawing by being rendered at
        // double size. A bitmap with only the normal file would report ratio 1 and fail.
        EXPECT_EQ(image.devicePixelRatio(), GetParam());
    }
}

TEST_P(ArtworkTest, NamedPicturesResolveAtTheirSizeInPoints)
{
    const std::tuple<const char*, QSize> pictures[] = {
        {"General/Dots", QSize(30, 30)},  {"vpProgress0", QSize(16, 16)},  {"vpProgress25", QSize(16, 16)},
        {"vpProgress50", QSize(16, 16)},  {"vpProgress75", QSize(16, 16)}, {"vpProgress100", QSize(16, 16)},
    };
    for (const auto& [name, points] : pictures) {
        SCOPED_TRACE(name);
        const QImage image = KDIconsManager::create(QStringLiteral("%ResourcesNamed%/") + QLatin1String(name));
        ASSERT_FALSE(image.isNull());
        // The table holds points and the image holds pixels, so "General/Dots" must be 30 by 30 at
        // scale 1 and 60 by 60 at scale 2.
        EXPECT_EQ(image.size(), points * GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Densities, ArtworkTest, ::testing::Values(1.0, 2.0));

// The progress pies differ from one another: each quarter adds drawn pixels.
TEST(ArtworkDrawingsTest, ProgressPiesFillUpInOrder)
{
    // Starting below zero lets the empty pie pass even with no white pixel at all, since 0 > -1.
    int previous = -1;
    for (const char* name : {"vpProgress0", "vpProgress25", "vpProgress50", "vpProgress75", "vpProgress100"}) {
        SCOPED_TRACE(name);
        // The drawing is loaded by Qt directly and not through the manager, so the screen scale
        // plays no part in the pixel counts.
        QImage image(resources() + QStringLiteral("/res/named/") + QLatin1String(name) + QStringLiteral(".svg"));
        ASSERT_FALSE(image.isNull());
        image = image.convertToFormat(QImage::Format_ARGB32);
        int white = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                white += image.pixelColor(x, y).lightness() > 200 && image.pixelColor(x, y).alpha() > 200;
        // The comparison is strict, so two neighbouring pies with the same count fail.
        EXPECT_GT(white, previous);
        previous = white;
    }
}

TEST(ArtworkDrawingsTest, SymbolsAreValid24PointDrawings)
{
    const char* const symbols[] = {
        "ellipsis.circle", "xmark.circle.fill", "magnifyingglass", "chevron.left", "chevron.right",
        "checkmark",       "play.fill",         "pause.fill",      "gearshape",    "star",
        "clock",           "square.and.arrow.down", "tv",          "speaker.wave.2",
    };
    for (const char* name : symbols) {
        SCOPED_TRACE(name);
        const QString path = resources() + QStringLiteral("/res/symbols/") + QLatin1String(name) + QStringLiteral(".svg");
        // Checking for the file first tells a missing symbol apart from one that does not parse.
        ASSERT_TRUE(QFileInfo(path).isFile());
        QSvgRenderer renderer(path);
        ASSERT_TRUE(renderer.isValid());
        // The origin is compared along with the size, so a 24 by 24 box that starts elsewhere
        // fails too.
        EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 24, 24));
    }
}

// Every drawing of the source tree parses, so the renderer never skips one.
TEST(ArtworkDrawingsTest, EveryDrawingParses)
{
    const QString root = resources();
    QStringList drawings;
    for (const QString& folder : {QStringLiteral("/res/named"), QStringLiteral("/res/symbols")}) {
        QDir dir(root + folder);
        const QStringList found = dir.entryList({QStringLiteral("*.svg")}, QDir::Files);
        for (const QString& name : found)
            drawings << dir.filePath(name);
    }
    // A wrong resource path would list nothing and the loop below would pass without checking a
    // single drawing.
    EXPECT_FALSE(drawings.isEmpty());
    for (const QString& drawing : std::as_const(drawings)) {
        SCOPED_TRACE(drawing.toStdString());
        EXPECT_TRUE(QSvgRenderer(drawing).isValid());
    }
}

// Backgrounds follow the listing rule: "[thumbnail]<name>.png" beside "<name>.jpg".
TEST(ArtworkDrawingsTest, BackgroundsHaveThumbnailsAndTheDefaultExists)
{
    const QDir folder(resources() + QStringLiteral("/res/backgrounds"));
    EXPECT_FALSE(QImage(folder.filePath(QStringLiteral("Blue.jpg"))).isNull());
    QStringList thumbnails;
    for (const QString& entry : folder.entryList(QDir::Files, QDir::Name))
        if (entry.startsWith(QStringLiteral("[thumbnail]")))
            thumbnails << entry;
    // Without this the loop could run over an empty list and prove nothing about the thumbnails.
    ASSERT_GE(thumbnails.size(), 2);
    bool animated = false;
    for (const QString& thumbnail : thumbnails) {
        SCOPED_TRACE(thumbnail.toStdString());
        QString background = thumbnail.mid(QStringLiteral("[thumbnail]").size());
        animated = animated || background.startsWith(QStringLiteral("+Animated+"));
        // Only the last suffix is exchanged. "[thumbnail]+Animated+Sea.png" loses its first 11
        // characters and becomes "+Animated+Sea.jpg", so the animation mark is part of the
        // background's file name as well.
        background = QFileInfo(background).completeBaseName() + QStringLiteral(".jpg");
        EXPECT_FALSE(QImage(folder.filePath(thumbnail)).isNull());
        EXPECT_FALSE(QImage(folder.filePath(background)).isNull());
    }
    // At least one thumbnail has to carry the animation mark. The flag is collected over the whole
    // loop, so it does not matter which one.
    EXPECT_TRUE(animated);
}

} // namespace
