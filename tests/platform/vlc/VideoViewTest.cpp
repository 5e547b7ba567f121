#include "VlcTestSupport.h"

#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using vlc::Media;
using vlc::MediaPlayer;
using vlc::VideoView;

namespace {

constexpr int kWait = 20000;

class VideoViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vlctest::useDummyAudio(); }

    // Plays `path` into `view` (never shown) until a few frames arrived.
    static bool showFrames(MediaPlayer& player, VideoView& view, const QString& path)
    {
        player.setDrawable(&view);
        player.setMedia(Media::mediaWithURL(QUrl::fromLocalFile(path)));
        player.play();
        return QTest::qWaitFor([&] { return view.framesShown() >= 3; }, kWait);
    }

    // An mp4 of 320x240 pixels whose pixels are 16:11 (shown 465x240).
    static QString anamorphicMp4()
    {
        static QTemporaryDir dir;
        const QString out = QDir(dir.path()).filePath("sar.mp4");
        if (QFile::exists(out))
            return out;
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                "testsrc=duration=2:size=320x240:rate=25", "-vf", "setsar=16/11", "-c:v", "libx264",
                                "-pix_fmt", "yuv420p", out});
        ffmpeg.waitForFinished(60000);
        return ffmpeg.exitCode() == 0 ? out : QString();
    }

    // Colour at the middle of `image` and at the centre of its left and top edges.
    static QColor at(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }
    static bool isBlack(const QColor& c) { return c.red() < 16 && c.green() < 16 && c.blue() < 16; }
};

TEST_F(VideoViewTest, FrameArrivesWithoutAWindowOncePerMedia)
{
    const QString file = fixtures::mp4(2);
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    VideoView view;
    int firstFrames = 0;
    QObject::connect(&view, &VideoView::firstFrameDecoded, [&] { ++firstFrames; });
    ASSERT_TRUE(showFrames(player, view, file));
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(firstFrames, 1);
    EXPECT_EQ(view.currentFrame().size(), QSize(320, 240));
    EXPECT_EQ(view.displaySize(), QSizeF(320, 240));
    EXPECT_EQ(player.videoSize(), QSize(320, 240));
    // The test source is not black in its middle.
    EXPECT_FALSE(isBlack(at(view.currentFrame(), 160, 60)));

    player.stop();
    player.setMedia(Media::mediaWithURL(QUrl::fromLocalFile(file)));
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstFrames == 2; }, kWait));
    player.stop();
}

// The engine decodes into a few frames it reuses; a frame handed out by the
// view (as the one on show is) is never written again, however many frames
// follow, and frames keep coming while several are held.
TEST_F(VideoViewTest, FramesTakenFromTheViewStayAsTheyWereWhilePlayingOn)
{
    const QString file = fixtures::mp4(3);
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    VideoView view;
    ASSERT_TRUE(showFrames(player, view, file));

    // The bytes of a frame's planes, as they are now.
    const auto bytesOf = [](const vlc::VideoFrame& frame) {
        QByteArray bytes;
        for (int i = 0; i < frame.planes; ++i)
            bytes += QByteArray(reinterpret_cast<const char*>(frame.plane(i)), qsizetype(frame.pitch[i]) * frame.lines[i]);
        return bytes;
    };
    QList<vlc::VideoFrame> held;
    QList<QByteArray> asTaken;
    QList<QImage> images;
    QList<QImage> imagesAsTaken;
    for (int i = 0; i < 5; ++i) {
        const int shown = view.framesShown();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.framesShown() > shown; }, kWait));
        held << view.currentPicture();
        ASSERT_FALSE(held.last().isNull());
        asTaken << bytesOf(held.last());
        images << view.currentFrame();
        imagesAsTaken << images.last().copy();
    }
    const int shown = view.framesShown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.framesShown() >= shown + 10; }, kWait));
    player.pause();

    int changes = 0;
    for (int i = 0; i < held.size(); ++i) {
        EXPECT_TRUE(bytesOf(held[i]) == asTaken[i]) << "frame " << i << " was written after it was taken";
        EXPECT_TRUE(images[i] == imagesAsTaken[i]) << "image " << i << " was written after it was taken";
        if (i > 0 && !(asTaken[i] == asTaken[i - 1]))
            ++changes;
    }
    // The picture moves, so writing into a held frame would show.
    EXPECT_GT(changes, 0);
    player.stop();
}

// The view converts the frame straight into the pixels it is painted on:
// what it paints is the frame (at its own size and scaled), and nothing
// outside the region it was given to paint is touched.
TEST_F(VideoViewTest, PaintsTheFrameIntoTheGivenPixelsAndNowhereElse)
{
    const QString file = fixtures::mp4(3);
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    VideoView view;
    view.resize(320, 240);
    ASSERT_TRUE(showFrames(player, view, file));
    player.pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == vlc::MediaPlayerState::Paused; }, kWait));
    const QImage frame = view.currentFrame().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(frame.size(), QSize(320, 240));

    const QColor marker(255, 0, 255);
    const auto near = [](const QColor& a, const QColor& b, int tolerance) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
            && std::abs(a.blue() - b.blue()) <= tolerance;
    };
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        // At the frame's own size, placed away from the image's corner.
        QImage pixels(400, 300, format);
        pixels.fill(marker);
        view.render(&pixels, QPoint(40, 30));
        for (const QPoint p : {QPoint(0, 0), QPoint(160, 60), QPoint(165, 195), QPoint(319, 239), QPoint(5, 230)})
            EXPECT_TRUE(near(QColor(pixels.pixel(p + QPoint(40, 30))), QColor(frame.pixel(p)), 2))
                << "format " << int(format) << " at " << p.x() << "," << p.y();
        EXPECT_EQ(QColor(pixels.pixel(39, 29)), marker);
        EXPECT_EQ(QColor(pixels.pixel(360, 270)), marker);

        // Only a part of the view is painted: the rest stays as it was.
        pixels.fill(marker);
        view.render(&pixels, QPoint(40, 30), QRegion(0, 0, 100, 80));
        EXPECT_TRUE(near(QColor(pixels.pixel(40 + 50, 30 + 40)), QColor(frame.pixel(50, 40)), 2));
        for (const QPoint p : {QPoint(160, 60), QPoint(300, 200), QPoint(50, 200)})
            EXPECT_EQ(QColor(pixels.pixel(p + QPoint(40, 30))), marker) << "painted at " << p.x() << "," << p.y();
    }

    // Scaled up twice: flat areas of the picture keep their colours.
    view.resize(640, 480);
    QImage twice(640, 480, QImage::Format_RGB32);
    twice.fill(marker);
    view.render(&twice);
    for (const QPoint p : {QPoint(180, 60), QPoint(100, 100), QPoint(220, 140)})
        EXPECT_TRUE(near(QColor(twice.pixel(p * 2)), QColor(frame.pixel(p)), 24)) << "at " << p.x() << "," << p.y();
    player.stop();
}

// Widths the converter does not write exactly (it writes rows in blocks):
// the frame's image and the painted picture have every column of the
// picture, and nothing right of or below it is written.
TEST_F(VideoViewTest, PicturesOfAnyWidthArePaintedWholeAndNothingBeyond)
{
    static QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath("red.mp4");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "color=c=red:size=100x80:rate=25:duration=3", "-c:v", "libx264", "-pix_fmt", "yuv420p", file});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    MediaPlayer player;
    VideoView view;
    ASSERT_TRUE(showFrames(player, view, file));
    player.pause();
    const auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };

    const QImage frame = view.currentFrame();
    ASSERT_EQ(frame.size(), QSize(100, 80));
    for (const int x : {0, 50, 95, 96, 97, 98, 99})
        EXPECT_TRUE(isRed(QColor(frame.pixel(x, 40)))) << "column " << x << " of the frame's image";

    const QColor marker(0, 255, 0);
    for (const QSize size : {QSize(100, 80), QSize(150, 120), QSize(106, 85)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        view.resize(size);
        QImage pixels(size + QSize(80, 60), QImage::Format_RGB32);
        pixels.fill(marker);
        view.render(&pixels, QPoint(40, 30));
        const QRect picture = QRect(QPoint(40, 30), size);
        EXPECT_TRUE(isRed(QColor(pixels.pixel(picture.center()))));
        EXPECT_TRUE(isRed(QColor(pixels.pixel(picture.right() - 1, picture.center().y()))));
        for (int x = picture.right() + 1; x <= picture.right() + 20; ++x)
            ASSERT_EQ(QColor(pixels.pixel(x, picture.center().y())), marker) << "written at x " << x;
        for (int x = picture.left(); x <= picture.right() + 20; ++x)
            ASSERT_EQ(QColor(pixels.pixel(x, picture.bottom() + 1)), marker) << "written below at x " << x;
    }
    player.stop();
}

// At its own size a picture whose width is not a multiple of the
// converter's exact width is painted in two parts (the columns up to the
// last exact width, then the rest): every column of it is the frame's, in
// place, at widths of even and odd leftovers, and nothing right of or below
// it is written.
TEST_F(VideoViewTest, PicturesAtTheirOwnSizeArePaintedColumnForColumn)
{
    static QTemporaryDir dir;
    for (const QSize size : {QSize(106, 80), QSize(200, 90), QSize(118, 64)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        const QString file = QDir(dir.path()).filePath(QStringLiteral("bars-%1.mp4").arg(size.width()));
        QProcess ffmpeg;
        // Narrow vertical colour bars, lossless: neighbouring columns differ.
        ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                QStringLiteral("testsrc2=size=%1x%2:rate=25:duration=3").arg(size.width()).arg(size.height()),
                                "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p", file});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        MediaPlayer player;
        VideoView view;
        view.resize(size);
        ASSERT_TRUE(showFrames(player, view, file));
        player.pause();
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == vlc::MediaPlayerState::Paused; }, kWait));
        const QImage frame = view.currentFrame().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(frame.size(), size);

        const QColor marker(255, 0, 255);
        QImage pixels(size + QSize(60, 40), QImage::Format_RGB32);
        pixels.fill(marker);
        const QPoint at(24, 16);
        view.render(&pixels, at);
        for (const int y : {0, size.height() / 2, size.height() - 1}) {
            for (int x = 0; x < size.width(); ++x) {
                const QColor painted(pixels.pixel(at + QPoint(x, y)));
                const QColor expected(frame.pixel(x, y));
                ASSERT_TRUE(std::abs(painted.red() - expected.red()) <= 2
                            && std::abs(painted.green() - expected.green()) <= 2
                            && std::abs(painted.blue() - expected.blue()) <= 2)
                    << "column " << x << " row " << y;
            }
            for (int x = size.width(); x < size.width() + 20; ++x)
                ASSERT_EQ(QColor(pixels.pixel(at + QPoint(x, y))), marker) << "written at x " << x;
        }
        for (int x = -1; x <= size.width() + 20; ++x)
            ASSERT_EQ(QColor(pixels.pixel(at + QPoint(x, size.height()))), marker) << "written below at x " << x;
        player.stop();
    }
}

TEST_F(VideoViewTest, NoDrawableStillDecodesAndADrawableSetLaterGetsFrames)
{
    const QString file = fixtures::mp4(3);
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    player.setMedia(Media::mediaWithURL(QUrl::fromLocalFile(file)));
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.state() == vlc::MediaPlayerState::Playing && player.time().intValue() > 200; }, kWait));
    VideoView view;
    player.setDrawable(&view);
    EXPECT_EQ(player.drawable(), &view);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.framesShown() > 0; }, kWait));
    player.stop();
}

TEST_F(VideoViewTest, DisplaySizeFollowsSampleAspectAndForcedRatios)
{
    const QString file = anamorphicMp4();
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    VideoView view;
    ASSERT_TRUE(showFrames(player, view, file));
    EXPECT_EQ(view.currentFrame().size(), QSize(320, 240));

    struct Case {
        QString ratio;
        QSizeF expected;
    };
    const QList<Case> cases{
        {QString(), QSizeF(320.0 * 16 / 11, 240)}, // the source's own sample aspect
        {"16:9", QSizeF(240.0 * 16 / 9, 240)},
        {"4:3", QSizeF(320, 240)},
        {"1:1", QSizeF(240, 240)},
        {"2.0", QSizeF(480, 240)},
        {"16:0", QSizeF(320.0 * 16 / 11, 240)}, // unusable ratios fall back to the source
        {"0:9", QSizeF(320.0 * 16 / 11, 240)},
        {"abc", QSizeF(320.0 * 16 / 11, 240)},
    };
    for (const Case& c : cases) {
        player.setVideoAspectRatio(c.ratio);
        const QSizeF size = view.displaySize();
        EXPECT_NEAR(size.width(), c.expected.width(), 0.01) << c.ratio.toStdString();
        EXPECT_NEAR(size.height(), c.expected.height(), 0.01) << c.ratio.toStdString();
    }
    player.stop();
}

TEST_F(VideoViewTest, PaintsTheFrameFittedOrScaledOnBlack)
{
    const QString file = fixtures::mp4(3);
    ASSERT_FALSE(file.isEmpty());
    MediaPlayer player;
    VideoView view;
    view.resize(640, 240); // wider than the 4:3 picture: bars left and right
    ASSERT_TRUE(showFrames(player, view, file));
    player.pause();

    QImage fitted = view.grab().toImage();
    ASSERT_EQ(fitted.size(), QSize(640, 240));
    EXPECT_TRUE(isBlack(at(fitted, 10, 120)));
    EXPECT_TRUE(isBlack(at(fitted, 630, 120)));
    EXPECT_FALSE(isBlack(at(fitted, 320, 60)));
    // Picture spans x 160..480 (the colour strip of the test source near its bottom).
    EXPECT_FALSE(isBlack(at(fitted, 165, 195)));
    EXPECT_FALSE(isBlack(at(fitted, 475, 195)));
    EXPECT_TRUE(isBlack(at(fitted, 155, 195)));
    EXPECT_TRUE(isBlack(at(fitted, 485, 195)));

    player.setScaleFactor(0.5f); // 160x120 in the middle
    QImage scaled = view.grab().toImage();
    EXPECT_TRUE(isBlack(at(scaled, 320, 20)));
    EXPECT_TRUE(isBlack(at(scaled, 200, 120)));
    EXPECT_FALSE(isBlack(at(scaled, 320, 100)));

    player.setScaleFactor(0);
    player.setVideoAspectRatio("2:1"); // 480x240, x 80..560
    QImage forced = view.grab().toImage();
    EXPECT_FALSE(isBlack(at(forced, 85, 195)));
    EXPECT_FALSE(isBlack(at(forced, 555, 195)));
    EXPECT_TRUE(isBlack(at(forced, 75, 195)));
    EXPECT_TRUE(isBlack(at(forced, 565, 195)));
    player.stop();
}

TEST_F(VideoViewTest, EmptyViewAndZeroSizesPaintBlackWithoutFailing)
{
    VideoView view;
    EXPECT_TRUE(view.currentFrame().isNull());
    EXPECT_TRUE(view.displaySize().isEmpty());
    EXPECT_EQ(view.framesShown(), 0);
    view.setAspectRatio("16:9");
    view.setScaleFactor(3);
    view.resize(100, 50);
    const QImage image = view.grab().toImage();
    EXPECT_TRUE(isBlack(at(image, 50, 25)));
    view.resize(0, 0);
    view.grab();
}

} // namespace
