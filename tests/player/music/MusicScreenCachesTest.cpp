// The kept results behind the music screens' blurred background: a picture
// blurred again gives the kept result only while it is the same picture, and
// the background view draws the picture it holds now, at the size it has now,
// whatever it drew before (two views share the kept scaled copy).
#include "model/KDMediaInfo.h"
#include "player/music/KDMusicPlayerArtworkLoader.h"
#include "player/music/MusicPlayer2Views.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

QImage solid(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QColor centre(QWidget& view)
{
    const QImage shot = view.grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

} // namespace

TEST(MusicScreenCachesTest, ABlurIsKeptOnlyForTheSamePicture)
{
    QImage picture = solid(QSize(40, 40), Qt::red);
    const QImage first = blurredImage(picture);
    EXPECT_EQ(blurredImage(picture).cacheKey(), first.cacheKey());
    picture.fill(Qt::blue); // the same object, changed
    EXPECT_EQ(blurredImage(picture).pixelColor(20, 20), QColor(Qt::blue));
    EXPECT_EQ(blurredImage(solid(QSize(40, 40), Qt::green)).pixelColor(20, 20), QColor(Qt::green));
}

TEST(MusicScreenCachesTest, TheBackgroundDrawsWhatItHoldsNowAtItsSizeNow)
{
    // The view blurs only while the application is active.
    QWindowSystemInterface::handleApplicationStateChanged(Qt::ApplicationActive, true);
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();
    MusicPlayer2BlurView one;
    MusicPlayer2BlurView two;
    for (MusicPlayer2BlurView* view : {&one, &two})
        view->resize(120, 80);
    one.setImage(solid(QSize(30, 30), Qt::red));
    two.setImage(solid(QSize(30, 30), Qt::blue));
    EXPECT_EQ(centre(one), QColor(Qt::red));
    EXPECT_EQ(centre(two), QColor(Qt::blue));
    EXPECT_EQ(centre(one), QColor(Qt::red));

    one.setImage(solid(QSize(30, 30), Qt::green));
    EXPECT_EQ(centre(one), QColor(Qt::green));
    one.resize(300, 200);
    const QImage shot = one.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(300, 200));
    EXPECT_EQ(shot.pixelColor(290, 190), QColor(Qt::green)) << "the whole of the larger view is covered";
}

// A cover larger than any screen or window of the program keeps only the
// pixels a window can show, at the size in points of the whole picture; its
// blurred background looks as the whole picture's does.
TEST(MusicScreenCachesTest, ACoverKeepsOnlyThePixelsAWindowShows)
{
    const struct {
        const char* name;
        QSize pixels;
        int side;
        QSize kept;
    } cases[] = {
        {"square, reduced", QSize(1400, 1400), 700, QSize(700, 700)},
        {"wide: the shorter side fills the window", QSize(1600, 800), 400, QSize(800, 400)},
        {"tall", QSize(300, 900), 100, QSize(100, 300)},
        {"not larger: unchanged", QSize(500, 500), 500, QSize(500, 500)},
        {"no screen known: unchanged", QSize(500, 500), 0, QSize(500, 500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage kept = KDMusicPlayerArtworkLoader::reducedForDisplay(solid(c.pixels, Qt::red), c.side);
        EXPECT_EQ(kept.size(), c.kept);
        EXPECT_EQ((QSizeF(kept.size()) / kept.devicePixelRatio()).toSize(), c.pixels) << "the same size in points";
        EXPECT_EQ(kept.pixelColor(kept.width() / 2, kept.height() / 2), QColor(Qt::red));
    }
    // The loader keeps its cover so.
    const int side = KDMusicPlayerArtworkLoader::largestShownSide();
    ASSERT_GE(side, 1);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cover.png"));
    ASSERT_TRUE(solid(QSize(side * 2, side * 2), Qt::blue).save(file, "PNG"));
    auto record = std::make_shared<KDMediaInfo>();
    record->setAlbumArtFile(file);
    const auto loader = KDMusicPlayerArtworkLoader::initWithMedia(record);
    ASSERT_TRUE(loader);
    EXPECT_EQ(loader->image().size(), QSize(side, side));
    EXPECT_EQ(QSizeF(loader->image().size()) / loader->image().devicePixelRatio(), QSizeF(side * 2, side * 2));

    // A sharp edge blurred in the reduced picture is as wide, for its size,
    // as in the whole one.
    QImage edge(800, 200, QImage::Format_RGB32);
    edge.fill(Qt::black);
    for (int y = 0; y < edge.height(); ++y)
        for (int x = 400; x < edge.width(); ++x)
            edge.setPixelColor(x, y, Qt::white);
    const QImage whole = blurredImage(edge);
    const QImage reduced = blurredImage(KDMusicPlayerArtworkLoader::reducedForDisplay(edge, 50));
    ASSERT_EQ(reduced.width(), 200);
    const auto grey = [](const QImage& image, qreal at) {
        return image.pixelColor(int(at * image.width()), image.height() / 2).red();
    };
    for (qreal at : {0.48, 0.495, 0.505, 0.52})
        EXPECT_NEAR(grey(reduced, at), grey(whole, at), 40) << at;
}
