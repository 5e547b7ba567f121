// The image slider: value from the pointer (track press, thumb drag), the
// touch down / value changed / touch up order, quiet programmatic values, the
// disabled state, and thumb and stretched track images drawn where they belong.
#include "platform/ui/Slider.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

QImage filled(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// A track picture with a red left cap, a green middle and a blue right cap.
QImage cappedTrack(int cap, int middle, int height)
{
    // The image is two caps plus the middle wide: cappedTrack(2, 4, 6) gives 8 by 6 pixels, red at
    // x 0 to 1, green at 2 to 5 and blue at 6 to 7.
    QImage image(cap * 2 + middle, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.fillRect(0, 0, cap, height, Qt::red);
    p.fillRect(cap, 0, middle, height, Qt::green);
    p.fillRect(cap + middle, 0, cap, height, Qt::blue);
    return image;
}

QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // Start from full transparency so that a pixel the widget leaves alone reads as alpha 0.
    // DrawChildren without DrawWindowBackground keeps the window's own background out of the
    // picture, which would otherwise hide both the empty area and the dimming.
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Shows a slider of known geometry and logs its signals as text in one list, so a test can compare
// their order as well as their values. With a 20-wide thumb the centre runs from x 10 to 210, so a
// centre at x stands for (x - 10) / 200 of the range.
class SliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 20-point thumb in a 220-point slider: the thumb travels 200 points.
        slider = std::make_unique<ui::Slider>();
        slider->setThumbImage(filled({20, 20}, Qt::white));
        slider->resize(220, 30);
        slider->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(slider.get()));
        // The log is connected last, so nothing emitted during set-up gets into it. Values are
        // written with two decimals, which keeps float noise out of the string comparisons.
        events = std::make_unique<QStringList>();
        QObject::connect(slider.get(), &ui::Slider::touchDown, [this] { events->append("down"); });
        QObject::connect(slider.get(), &ui::Slider::valueChanged,
                         [this](float v) { events->append(QStringLiteral("value %1").arg(double(v), 0, 'f', 2)); });
        QObject::connect(slider.get(), &ui::Slider::touchUp,
                         [this](bool inside) { events->append(inside ? "up inside" : "up outside"); });
    }

    std::unique_ptr<ui::Slider> slider;
    std::unique_ptr<QStringList> events;
};

TEST_F(SliderTest, PressOnTheTrackMovesTheThumbThereAndDraggingFollowsThePointer)
{
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(60, 15)); // centre 60 = 50 of 200 points
    EXPECT_TRUE(slider->isTracking());
    // Centre 160 is 150 of 200 points, so 0.75. The release at the same point adds no further
    // value entry, only the touch up.
    QTest::mouseMove(slider.get(), QPoint(160, 15));
    QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, QPoint(160, 15));

    EXPECT_EQ(*events, (QStringList{"down", "value 0.25", "value 0.75", "up inside"}));
    EXPECT_FLOAT_EQ(slider->value(), 0.75f);
    EXPECT_FALSE(slider->isTracking());
}

TEST_F(SliderTest, DraggingTheThumbKeepsWhereItWasGrabbed)
{
    slider->setValue(0.5f); // thumb 100..120
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(115, 15)); // 5 right of its centre
    EXPECT_FLOAT_EQ(slider->value(), 0.5f) << "grabbing the thumb does not move it";
    // The 5-point grab offset is kept: pointer 155 puts the centre at 150, which is 140 of 200
    // points, so 0.7. Without the offset it would be 0.725.
    QTest::mouseMove(slider.get(), QPoint(155, 15));
    EXPECT_FLOAT_EQ(slider->value(), 0.7f);
    // Far past the end: clamped; the release away from the slider is "outside"
    // and does not move the thumb by itself.
    QTest::mouseMove(slider.get(), QPoint(400, 15));
    QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, QPoint(-300, 90));

    EXPECT_EQ(*events, (QStringList{"down", "value 0.70", "value 1.00", "up outside"}));
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
}

TEST_F(SliderTest, ValuesSetInCodeAreClampedAndSendNothing)
{
    slider->setValue(2.0f);
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    slider->setValue(-1.0f);
    EXPECT_FLOAT_EQ(slider->value(), 0.0f);
    // After the swap the range is 0 to 10, so value 5 is halfway and the thumb's left edge lies at
    // 100 of its 200 points.
    slider->setRange(10, 0); // reversed: swapped
    EXPECT_FLOAT_EQ(slider->minimumValue(), 0.0f);
    EXPECT_FLOAT_EQ(slider->maximumValue(), 10.0f);
    slider->setValue(5);
    EXPECT_DOUBLE_EQ(slider->thumbRect().x(), 100.0);
    EXPECT_TRUE(events->isEmpty());
}

TEST_F(SliderTest, DisabledSliderIgnoresThePointerAndDisablingEndsADrag)
{
    slider->setEnabled(false);
    QTest::mouseClick(slider.get(), Qt::LeftButton, {}, QPoint(200, 15));
    EXPECT_TRUE(events->isEmpty());
    EXPECT_FLOAT_EQ(slider->value(), 0.0f);

    slider->setEnabled(true);
    // At value 0 the thumb covers x 0 to 20, so this press grabs it at its centre and no value
    // entry follows "down". Disabling must still close the touch, so that each "down" gets its
    // "up".
    QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(10, 15));
    slider->setEnabled(false);
    EXPECT_FALSE(slider->isTracking());
    EXPECT_EQ(*events, (QStringList{"down", "up outside"}));
}

TEST_F(SliderTest, ThumbTravelsInsideTheBoundsAndTheTrackKeepsItsImageHeight)
{
    // Both images are centred in the height of 30: the track at (30 - 6) / 2 = 12 and the thumb at
    // (30 - 20) / 2 = 5. Position 5 lies before the first possible centre at 10 and is clamped to
    // 0, while 110 is (110 - 10) / 200 = 0.5.
    slider->setMinimumTrackImage(cappedTrack(2, 4, 6), QMarginsF(2, 0, 2, 0));
    EXPECT_EQ(slider->trackRect(), QRectF(0, 12, 220, 6));
    EXPECT_EQ(slider->thumbRect(0), QRectF(0, 5, 20, 20));
    EXPECT_EQ(slider->thumbRect(1), QRectF(200, 5, 20, 20));
    EXPECT_FLOAT_EQ(slider->valueForPosition(5), 0.0f);
    EXPECT_FLOAT_EQ(slider->valueForPosition(110), 0.5f);
}

TEST_F(SliderTest, TrackImagesStretchBetweenTheirCapsOnEachSideOfTheThumb)
{
    // A see-through thumb of the same size keeps the geometry but lets the track pixels beneath it
    // be read.
    slider->setThumbImage(filled({20, 20}, Qt::transparent));
    slider->setMinimumTrackImage(cappedTrack(2, 4, 6), QMarginsF(2, 0, 2, 0));
    slider->setMaximumTrackImage(filled({5, 6}, QColor(255, 255, 0)), QMarginsF(2, 0, 2, 0));
    slider->setValue(0.5f); // split at x 110
    const QImage image = render(*slider);
    // Row 15 runs through the track, which covers y 12 to 17. The samples at x 105 and 115 keep
    // clear of the split at 110 and of the 2-pixel caps beside it.
    const int y = 15;
    EXPECT_EQ(image.pixelColor(0, y), QColor(Qt::red)) << "left cap at its size";
    EXPECT_EQ(image.pixelColor(1, y), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(2, y), QColor(Qt::green)) << "middle stretched";
    EXPECT_EQ(image.pixelColor(105, y), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(115, y), QColor(255, 255, 0)) << "maximum part right of the thumb";
    EXPECT_EQ(image.pixelColor(219, y), QColor(255, 255, 0));
    EXPECT_EQ(qAlpha(image.pixel(50, 5)), 0) << "nothing above the track";

    slider->setEnabled(false);
    const QImage dimmed = render(*slider);
    // A disabled slider is drawn at half opacity; the tolerance absorbs the rounding of 8-bit
    // alpha.
    EXPECT_NEAR(dimmed.pixelColor(50, y).alphaF(), 0.5, 0.02);
}

} // namespace
