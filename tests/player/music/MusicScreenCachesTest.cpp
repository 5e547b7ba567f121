// The kept results behind the music screens' blurred background: a picture
// blurred again gives the kept result only while it is the same picture, and
// the background view draws the picture it holds now, at the size it has now,
// whatever it drew before (two views share the kept scaled copy).
#include "player/music/MusicPlayer2Views.h"

#include <QCoreApplication>
#include <QImage>
#include <QWidget>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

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
