// The engine player's own slider views: the position slider (time reports,
// labels while dragging, enabled state), the volume view (images, slider
// rectangle, the audio session's output volume) and the gradient view.
#include "model/KDIconsManager.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Label.h"
#include "player/video/KDVLCGradientView.h"
#include "player/video/KDVLCSlider.h"
#include "player/video/KDVLCVolumeView.h"

#include "support/TestHome.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using vlc::Time;

// Loads the expected picture by its resource name. Tests compare it with what the view holds
// through QImage equality, which looks at the pixels, so the two need not share data.
QImage named(const QString& name)
{
    return KDIconsManager::create(QStringLiteral("%ResourcesNamed%/") + name);
}

// Builds a shown slider with both time labels attached, so tests can send it time reports and real
// mouse events and read the results as label text.
class PositionSliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(400, 60);
        played = new ui::Label(host.get());
        remaining = new ui::Label(host.get());
        slider = new KDVLCSlider(host.get());
        slider->setGeometry(0, 10, 318, 30);
        slider->setPlayedTimeLabel(played);
        slider->setRemainingTimeLabel(remaining);
        host->show();
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no mouse event is sent
        // to a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }

    // Where the pointer must be for the thumb to stand at `value`.
    QPoint pointFor(float value) const
    {
        // The thumb's centre travels from half a thumb width to the slider's width minus half a
        // thumb width, not from edge to edge. Rounding to a whole pixel shifts the value slightly,
        // which is why dragged values are checked with a tolerance.
        const qreal thumb = slider->thumbRect().width();
        return QPoint(int(std::lround(thumb / 2 + value * (slider->width() - thumb))), 15);
    }

    // Owns the slider and labels as their Qt parent. The raw pointers below are valid until it is
    // destroyed.
    std::unique_ptr<QWidget> host;
    ui::Label* played = nullptr;
    ui::Label* remaining = nullptr;
    KDVLCSlider* slider = nullptr;
};

TEST_F(PositionSliderTest, UsesThePlayersSliderPictures)
{
    // Two null images compare equal, so without this check the next comparison would also pass if
    // the picture failed to load on both sides.
    EXPECT_FALSE(slider->thumbImage().isNull());
    EXPECT_EQ(slider->thumbImage(), named(QStringLiteral("VideoPlayer/SliderThumb")));
    EXPECT_EQ(slider->minimumTrackImage(), named(QStringLiteral("VideoPlayer/SliderFull")));
    EXPECT_EQ(slider->maximumTrackImage(), named(QStringLiteral("VideoPlayer/SliderEmpty")));
    EXPECT_EQ(slider->minimumTrackCaps(), QMarginsF(1, 0, 1, 0));
    EXPECT_EQ(slider->maximumTrackCaps(), QMarginsF(1, 0, 1, 0));
}

// One row of the table: the three report inputs, where nullopt means the report lacks that item,
// followed by the expected slider and label state. Times are in milliseconds, and remaining time
// is negative.
struct Report {
    const char* name;
    std::optional<Time> time;
    std::optional<Time> remaining;
    std::optional<float> position;
    float value;
    const char* played;
    const char* remainingText;
    bool enabled;
    // In whole seconds. 42 here means the report must leave the earlier duration alone.
    int duration;
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class TimeReports : public PositionSliderTest, public ::testing::WithParamInterface<Report> {};

TEST_P(TimeReports, ShowTimesPositionAndDuration)
{
    const Report r = GetParam();
    slider->setDuration(42); // from an earlier report
    slider->updateWithTime(r.time, r.remaining, r.position);
    EXPECT_FLOAT_EQ(slider->value(), r.value);
    EXPECT_EQ(played->text(), QString::fromLatin1(r.played));
    EXPECT_EQ(remaining->text(), QString::fromLatin1(r.remainingText));
    EXPECT_EQ(slider->isEnabled(), r.enabled);
    EXPECT_EQ(slider->duration(), r.duration);
}

// Duration is the played seconds plus the size of the remaining seconds: 61 + 119 = 180. In the
// truncated row it is 1 + 2 = 3, whereas adding first would give 4998 ms and so 4. A missing or
// null remaining time disables the slider and keeps the old duration, though a given position is
// still applied. A missing played time counts as zero, hence 30 in the last row.
INSTANTIATE_TEST_SUITE_P(
    PositionSlider, TimeReports,
    ::testing::Values(
        Report{"known", Time(61000), Time(-119000), 0.34f, 0.34f, "01:01", "-01:59", true, 180},
        // Time and remaining time are each truncated to whole seconds.
        Report{"truncated", Time(1999), Time(-2999), 0.4f, 0.4f, "00:01", "-00:02", true, 3},
        Report{"no remaining time", Time(5000), std::nullopt, 0.5f, 0.5f, "00:05", "--:--", false, 42},
        Report{"null remaining time", Time(5000), Time::nullTime(), std::nullopt, 0.0f, "00:05", "--:--", false, 42},
        Report{"nothing yet", std::nullopt, std::nullopt, std::nullopt, 0.0f, "--:--", "--:--", false, 42},
        Report{"remaining without time", std::nullopt, Time(-30000), 0.0f, 0.0f, "--:--", "-00:30", true, 30}),
    [](const ::testing::TestParamInfo<Report>& info) {
        QString name = QString::fromLatin1(info.param.name);
        // GoogleTest names may not contain spaces, so "no remaining time" becomes
        // "no_remaining_time".
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return name.toStdString();
    });

TEST_F(PositionSliderTest, DraggingShowsTheTimeUnderTheThumbAndIgnoresReports)
{
    slider->updateWithTime(Time(10000), Time(-190000), 0.05f); // 200 s
    ASSERT_EQ(slider->duration(), 200);

    // A quarter of 200 s is 50 s played, leaving 150 s, shown as 02:30.
    QTest::mousePress(slider, Qt::LeftButton, {}, pointFor(0.25f));
    EXPECT_TRUE(slider->editInProgress());
    EXPECT_NEAR(slider->value(), 0.25, 0.005);
    EXPECT_EQ(played->text(), QStringLiteral("00:50"));
    EXPECT_EQ(remaining->text(), QStringLiteral("-02:30"));

    // Reports while the thumb is held change nothing.
    slider->updateWithTime(Time(11000), Time(-189000), 0.055f);
    EXPECT_NEAR(slider->value(), 0.25, 0.005);
    EXPECT_EQ(played->text(), QStringLiteral("00:50"));

    QTest::mouseMove(slider, pointFor(1.0f));
    EXPECT_EQ(played->text(), QStringLiteral("03:20"));
    EXPECT_EQ(remaining->text(), QStringLiteral("00:00")) << "no time left reads 00:00";
    QTest::mouseMove(slider, pointFor(0.0f));
    EXPECT_EQ(played->text(), QStringLiteral("00:00"));
    EXPECT_EQ(remaining->text(), QStringLiteral("-03:20"));

    // Released where the last move ended, so the value stays at 0 and the 0.06 below can come only
    // from the new report.
    QTest::mouseRelease(slider, Qt::LeftButton, {}, pointFor(0.0f));
    EXPECT_FALSE(slider->editInProgress());
    slider->updateWithTime(Time(12000), Time(-188000), 0.06f);
    EXPECT_FLOAT_EQ(slider->value(), 0.06f) << "reports count again after the release";
}

TEST_F(PositionSliderTest, DraggingBeforeTheDurationIsKnownLeavesTheLabels)
{
    // No report has been sent in this test, so the placeholders are set by hand to reveal any
    // write by the drag.
    played->setText(QStringLiteral("--:--"));
    remaining->setText(QStringLiteral("--:--"));
    QTest::mousePress(slider, Qt::LeftButton, {}, pointFor(0.5f));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, pointFor(0.5f));
    EXPECT_EQ(played->text(), QStringLiteral("--:--"));
    EXPECT_EQ(remaining->text(), QStringLiteral("--:--"));
}

// ---------------------------------------------------------------------------
// Volume view

class VolumeViewTest : public ::testing::Test {
protected:
    // The audio session is shared by the whole process, so the volume is put back for whichever
    // test runs next, even after a failed assertion.
    void TearDown() override { media::AudioSession::shared()->reportOutputVolume(1.0f); }
};

TEST_F(VolumeViewTest, SimpleViewShowsTheHollowThumb)
{
    KDVLCVolumeView normal;
    KDVLCVolumeView simple(true);
    EXPECT_FALSE(normal.simple());
    EXPECT_EQ(normal.slider()->thumbImage(), named(QStringLiteral("VideoPlayer/VolumeThumb")));
    EXPECT_EQ(simple.slider()->thumbImage(), named(QStringLiteral("VideoPlayer/VolumeThumbEmpty")));
    // Guards the two checks above: they would also pass if both pictures were missing or
    // identical.
    EXPECT_NE(normal.slider()->thumbImage(), simple.slider()->thumbImage());
    EXPECT_EQ(normal.slider()->minimumTrackImage(), named(QStringLiteral("VideoPlayer/VolumeFull")));
    EXPECT_EQ(normal.slider()->maximumTrackImage(), named(QStringLiteral("VideoPlayer/VolumeEmpty")));
    EXPECT_EQ(normal.slider()->minimumTrackCaps(), QMarginsF(10, 0, 10, 0));

    // Changing the mode later must swap the thumb just as the constructor argument does.
    normal.setSimple(true);
    EXPECT_EQ(normal.slider()->thumbImage(), named(QStringLiteral("VideoPlayer/VolumeThumbEmpty")));
}

TEST_F(VolumeViewTest, SliderRectangleKeepsTheTrackImageHeightCentred)
{
    KDVLCVolumeView view;
    QImage track(21, 4, QImage::Format_ARGB32_Premultiplied);
    track.fill(Qt::white);
    view.slider()->setMinimumTrackImage(track, QMarginsF(10, 0, 10, 0));
    // (30 - 4) / 2 = 13. The origin of the bounds, 7 and 9, is not carried into the result.
    EXPECT_EQ(view.volumeSliderRectForBounds(QRectF(7, 9, 200, 30)), QRectF(0, 13, 200, 4));

    // Without a track image the height falls back to 20, giving a top of (30 - 20) / 2 = 5.
    view.slider()->setMinimumTrackImage(QImage());
    EXPECT_EQ(view.volumeSliderRectForBounds(QRectF(0, 0, 200, 30)), QRectF(0, 5, 200, 20));
}

TEST_F(VolumeViewTest, TheSliderSitsOnTheTrackRectangleAndShowsItsThumbWhole)
{
    KDVLCVolumeView view;
    view.resize(200, 30);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QRect slider = view.slider()->geometry();
    const QRectF track = view.volumeSliderRectForBounds(QRectF(view.rect()));
    EXPECT_EQ(slider.width(), 200);
    // Converted to QRectF first because QRect::center() rounds to whole pixels and could miss the
    // track's centre by half a pixel.
    EXPECT_DOUBLE_EQ(QRectF(slider).center().y(), track.center().y());
    // A child widget is clipped to its own geometry, so a slider only as high as a thin track
    // would cut the thumb off.
    EXPECT_GE(slider.height(), view.slider()->thumbRect().height());
}

TEST_F(VolumeViewTest, FollowsAndSetsTheOutputVolume)
{
    media::AudioSession* session = media::AudioSession::shared();
    // Reported before the view exists, so 0.3 shows that the view picks up the current volume; the
    // later 0.6 shows that it follows changes.
    session->reportOutputVolume(0.3f);
    KDVLCVolumeView view;
    view.resize(216, 30);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FLOAT_EQ(view.slider()->value(), 0.3f);

    session->reportOutputVolume(0.6f);
    EXPECT_FLOAT_EQ(view.slider()->value(), 0.6f);

    // A drag by the user sets the output volume.
    ui::Slider* slider = view.slider();
    const qreal thumb = slider->thumbRect().width();
    const QPoint at(int(std::lround(thumb / 2 + 0.25 * (slider->width() - thumb))), slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, at);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at);
    // Reads the session rather than the slider, to prove that the drag got through. The tolerance
    // covers rounding to a whole pixel.
    EXPECT_NEAR(session->outputVolume(), 0.25, 0.01);
}

// ---------------------------------------------------------------------------
// Gradient view

TEST(GradientViewTest, GoesFromDarkGreyAtTheTopToBlackAtTheBottomOverTheWholeBounds)
{
    KDVLCGradientView view;
    // The same view is resized from tall to wide, so a gradient kept at its first size would fail
    // the second pass.
    for (const QSize size : {QSize(100, 200), QSize(300, 50)}) {
        view.resize(size);
        const QImage image = view.grab().toImage();
        const QColor top = image.pixelColor(size.width() / 2, 0);
        const QColor bottom = image.pixelColor(size.width() / 2, size.height() - 1);
        // The top row may already be a little darker than the start colour: at a height of 50 the
        // grey drops by about 85 / 50 = 1.7 per row.
        EXPECT_NEAR(top.red(), 85, 3) << size.width();
        EXPECT_EQ(top.red(), top.blue());
        EXPECT_LE(bottom.red(), 4);
        // Samples the right edge at half height, where the grey should be about 42. A gradient
        // that stopped short of the full width could fail here.
        EXPECT_GT(image.pixelColor(size.width() - 1, size.height() / 2).red(), bottom.red());
    }
}

} // namespace
