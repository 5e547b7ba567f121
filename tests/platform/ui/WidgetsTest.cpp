/*
 * Checks the ui widgets against values worked out independently: text sizes from Qt's font
 * metrics, image rectangles by hand, and painted results by rendering a widget into a QImage and
 * looking at its pixels. Small helpers supply fonts, plain red images and the bounding box of what
 * was painted, and the label and symbol tests share fixtures. Mouse and key events sent through
 * QTest drive the controls, while signal spies and a recording delegate show what they report.
 * Some state outlives a single widget, namely the drawings kept for pictures, the resource path
 * and the device scale, so the tests that touch it watch who holds a picture or put the settings
 * back.
 */
#include "platform/foundation/Resources.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Symbols.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The size is set in pixels, not points, so the measured widths do not change with the logical
// resolution of the screen the tests run on.
QFont pixelFont(int size, bool italic = false)
{
    QFont f;
    f.setPixelSize(size);
    f.setItalic(italic);
    return f;
}

// Height of one line of `font` as a label stacks them.
qreal lineHeight(const QFont& font, const QWidget* device)
{
    // Built for the given widget, so the metrics use that widget's resolution. A negative leading
    // is counted as 0, which means lines are never stacked closer than ascent plus descent.
    const QFontMetricsF fm(font, device);
    return fm.ascent() + fm.descent() + qMax<qreal>(0, fm.leading());
}

// The bounding box of every pixel the label paints, in its own coordinates.
QRect inkBounds(QWidget& widget)
{
    // The image starts fully transparent and DrawChildren without DrawWindowBackground leaves the
    // widget's background out, so a pixel with some alpha was painted as content. With the
    // background drawn, the box would be the whole widget.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Starts as a null rectangle: uniting it with the first painted pixel gives just that pixel,
    // and if nothing was painted it stays null, which callers test with isEmpty().
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Even the faintest antialiased edge counts, so the box can be a pixel larger than the
            // shape's exact outline.
            if (qAlpha(image.pixel(x, y)) > 0)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The size is in device pixels and the ratio merely tags the image: 40 x 60 pixels at ratio 2
// cover 20 x 30 points, and 50 x 50 at ratio 0.5 cover 100 x 100 points.
QImage solidImage(QSize pixels, qreal dpr = 1)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace

// --- AttributedString ------------------------------------------------------

TEST(AttributedString, PlainStringAndLengthCountAnAttachmentAsOneCharacter)
{
    ui::AttributedString s;
    EXPECT_TRUE(s.isEmpty());
    s.appendAttachment(solidImage(QSize(4, 4)));
    s.append(QStringLiteral(" Title"));
    // One character for the attachment plus six for " Title", its leading space included.
    EXPECT_EQ(s.length(), 7);
    EXPECT_EQ(s.string(), QString(QChar(0xFFFC)) + QStringLiteral(" Title"));
    EXPECT_FALSE(s.isEmpty());
}

// A font change cuts the runs at both ends of the range and sets the font on the pieces in
// between. Neighbouring runs are not joined again: the range 2, 2 turns "abc" + "def" into "ab",
// "c", "d", "ef", where "c" and "d" stay apart although both now have the new font.
TEST(AttributedString, SetFontSplitsRunsAtCharacterPositions)
{
    const QFont big = pixelFont(25);
    const QFont small = pixelFont(22, true);
    // Positions count characters over the whole string, not within a run. A range is clipped to
    // the string at both ends: from -2 with length 3 covers -2, -1 and 0, so just "a" changes, and
    // from 4 with length 100 covers "ef".
    struct Case {
        const char* name;
        int from;
        int length;
        // Expected runs as (text, has the new font).
        std::vector<std::pair<QString, bool>> runs;
    };
    // Base string: "abc" (no font) + "def" (big).
    const std::vector<Case> cases = {
        { "inside the first run", 1, 1, { { "a", false }, { "b", true }, { "c", false }, { "def", false } } },
        { "across the run boundary", 2, 2, { { "ab", false }, { "c", true }, { "d", true }, { "ef", false } } },
        { "exactly one run", 3, 3, { { "abc", false }, { "def", true } } },
        { "past the end is cut off", 4, 100, { { "abc", false }, { "d", false }, { "ef", true } } },
        { "before the start is cut off", -2, 3, { { "a", true }, { "bc", false }, { "def", false } } },
        { "empty range changes nothing", 2, 0, { { "abc", false }, { "def", false } } },
        { "out of range changes nothing", 6, 3, { { "abc", false }, { "def", false } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::AttributedString s;
        s.append(QStringLiteral("abc"));
        s.append(QStringLiteral("def"), big);
        s.setFont(c.from, c.length, small);
        // A fatal check, because the loop below indexes the runs by the expected count and
        // QList::at() must not be given an index past the end.
        ASSERT_EQ(s.runs().size(), qsizetype(c.runs.size()));
        for (size_t i = 0; i < c.runs.size(); ++i) {
            const auto& run = s.runs().at(qsizetype(i));
            EXPECT_EQ(run.text, c.runs[i].first) << "run " << i;
            // Compares with the new font itself, since having a font is not enough: "def" starts
            // out with the big one and must count as unchanged where the range misses it.
            EXPECT_EQ(run.font.has_value() && *run.font == small, c.runs[i].second) << "run " << i;
        }
        // The text itself never changes.
        EXPECT_EQ(s.string(), QStringLiteral("abcdef"));
    }
}

TEST(AttributedString, SetFontCoversAnAttachmentAsOneCharacter)
{
    ui::AttributedString s;
    s.append(QStringLiteral("x"));
    s.appendAttachment(solidImage(QSize(4, 4)));
    s.append(QStringLiteral("yz"));
    // Character 1 is the attachment and character 2 is "y", so the attachment run takes the font
    // whole and "yz" is split after its first letter. That makes four runs out of three.
    s.setFont(1, 2, pixelFont(30));
    ASSERT_EQ(s.runs().size(), 4);
    EXPECT_FALSE(s.runs().at(0).font.has_value());
    EXPECT_TRUE(s.runs().at(1).isAttachment());
    EXPECT_EQ(s.runs().at(1).font, pixelFont(30));
    EXPECT_EQ(s.runs().at(2).text, QStringLiteral("y"));
    EXPECT_EQ(s.runs().at(2).font, pixelFont(30));
    EXPECT_EQ(s.runs().at(3).text, QStringLiteral("z"));
    EXPECT_FALSE(s.runs().at(3).font.has_value());
}

TEST(AttributedString, EqualityLooksAtTextFontsAndImages)
{
    ui::AttributedString a(QStringLiteral("one"));
    ui::AttributedString b(QStringLiteral("one"));
    EXPECT_EQ(a, b);
    // The text still reads "one", so the difference comes from the font and from the runs it
    // splits.
    b.setFont(0, 1, pixelFont(12));
    EXPECT_NE(a, b);
    ui::AttributedString c;
    // Both strings consist of the same single placeholder character, so they can differ in nothing
    // but their images.
    c.appendAttachment(solidImage(QSize(2, 2)));
    ui::AttributedString d;
    d.appendAttachment(solidImage(QSize(3, 3)));
    EXPECT_NE(c, d);
}

// --- Label -------------------------------------------------------------------

class LabelTest : public ::testing::Test {
protected:
    // A label without a parent and with its default settings; each test gets a new one, so changes
    // to line count or alignment do not carry over.
    ui::Label label;
    // advance() and line() measure with this member, not with the label's own font. A test that
    // wants another font must change both, or the expected sizes no longer match what the label
    // measures.
    QFont font = pixelFont(20);

    void SetUp() override { label.setFont(font); }
    // Measures against the label as paint device, so the expected width is based on the same
    // resolution as the label's own.
    qreal advance(const QString& text) const { return QFontMetricsF(font, &label).horizontalAdvance(text); }
    qreal line() const { return lineHeight(font, &label); }
};

TEST_F(LabelTest, OneLineMeasuresTheTextWidthAndOneLineHeight)
{
    label.setText(QStringLiteral("Hello world"));
    // A default QSizeF is -1 x -1, which the label takes as no limit, as it does the zero height
    // passed in later tests.
    const QSizeF s = label.sizeThatFits(QSizeF());
    // Sizes are rounded up to whole points, with 0.01 taken off first so that floating-point noise
    // does not add a point: 100.004 gives 100, while 100.3 gives 101.
    EXPECT_EQ(s.width(), std::ceil(advance(QStringLiteral("Hello world")) - 0.01));
    EXPECT_EQ(s.height(), std::ceil(line() - 0.01));

    label.setText(QString());
    // Empty text takes no room at all, not even the height of one line, however much space is
    // offered.
    EXPECT_EQ(label.sizeThatFits(QSizeF(100, 100)), QSizeF(0, 0));
}

TEST_F(LabelTest, WrapsAtWordsIntoTwoLinesWhenAllowed)
{
    label.setNumberOfLines(2);
    label.setText(QStringLiteral("Hello world"));
    const qreal hello = advance(QStringLiteral("Hello"));
    // Five points more than "Hello" leave no room for a second word beside it, so the text has to
    // wrap.
    const QSizeF s = label.sizeThatFits(QSizeF(hello + 5, 0));
    EXPECT_EQ(s.height(), std::ceil(2 * line() - 0.01));
    EXPECT_LE(s.width(), std::ceil(hello + 5));
    // The measured width is that of the widest line, so it cannot be less than the second line
    // needs.
    EXPECT_GE(s.width(), std::ceil(advance(QStringLiteral("world")) - 0.01));

    // Unlimited lines: a third word gets its own line.
    label.setNumberOfLines(0);
    label.setText(QStringLiteral("Hello world Hello"));
    EXPECT_EQ(label.sizeThatFits(QSizeF(hello + 5, 0)).height(), std::ceil(3 * line() - 0.01));
    // A bounded height leaves out the lines that do not fit.
    EXPECT_EQ(label.sizeThatFits(QSizeF(hello + 5, 2 * line() + 1)).height(), std::ceil(2 * line() - 0.01));
}

TEST_F(LabelTest, ExplicitLineBreaksStartNewLinesAndBlankLinesKeepTheirHeight)
{
    label.setNumberOfLines(0);
    // Two breaks in a row give three lines, the middle one blank. At a width of 1000 nothing
    // wraps, so the height comes from the breaks alone and the width from "More text", the longest
    // line.
    label.setText(QStringLiteral("Title\n\nMore text"));
    const QSizeF s = label.sizeThatFits(QSizeF(1000, 0));
    EXPECT_EQ(s.height(), std::ceil(3 * line() - 0.01));
    EXPECT_EQ(s.width(), std::ceil(advance(QStringLiteral("More text")) - 0.01));
}

TEST_F(LabelTest, LinesLeftOutEndTheLastShownLineWithAnEllipsis)
{
    // The label still has its default of one line here. "Short" would fit by itself, but the line
    // after it is dropped, so the ellipsis is added and its width is measured too.
    label.setText(QStringLiteral("Short\nSecond line"));
    EXPECT_EQ(label.sizeThatFits(QSizeF()).width(), std::ceil(advance(QStringLiteral("Short\u2026")) - 0.01));
    EXPECT_EQ(label.sizeThatFits(QSizeF()).height(), std::ceil(line() - 0.01));

    // Word wrap never adds an ellipsis and breaks a word longer than a line.
    label.setLineBreakMode(ui::Label::LineBreakMode::WordWrap);
    // In this mode the second line is dropped without a mark, so the width is that of the bare
    // word.
    EXPECT_EQ(label.sizeThatFits(QSizeF()).width(), std::ceil(advance(QStringLiteral("Short")) - 0.01));
    label.setNumberOfLines(0);
    label.setText(QStringLiteral("Supercalifragilistic"));
    // Two lines hold at most 2 / 2.5 = 80 % of the word and a third has ample room for the rest,
    // so breaking between characters must give exactly three lines.
    const qreal narrow = advance(QStringLiteral("Supercalifragilistic")) / 2.5;
    const QSizeF s = label.sizeThatFits(QSizeF(narrow, 0));
    EXPECT_LE(s.width(), std::ceil(narrow));
    EXPECT_EQ(s.height(), std::ceil(3 * line() - 0.01));
}

// A file name too wide for a line breaks between its parts, not inside one,
// and is cut only when two lines cannot hold it.
TEST_F(LabelTest, NamesTooWideForALineBreakBetweenTheirParts)
{
    label.setNumberOfLines(2);
    // The width is given as a text, so each case stops at a known character in whatever font is
    // used. "long_lecture.mp4" at the width of "long_lecture.mp" lacks room for its last
    // character, and the break moves back to the dot. A dot goes to the next line with what
    // follows it, while an underscore stays at the end of the first line.
    const struct {
        const char* text;
        const char* widthOf; // the label is as wide as this text
        const char* first;
        const char* second; // ending in "…": cut, the shown part starts this text
    } cases[] = {
        {"long_lecture.mp4", "long_lecture.mp", "long_lecture", ".mp4"},
        {"long_lecture_notes.mp4", "long_lecture_no", "long_lecture_", "notes.mp4"},
        {"2024-05-01_trip.mkv", "2024-05-01_tr", "2024-05-01_", "trip.mkv"},
        // No part boundary: between characters, where it must.
        {"Supercalifragilistic", "Supercalifragi", "Supercalifragi", "listic"},
        // Two lines too few: the second is cut at its end.
        {"a_very_long_name_of_a_lecture_recording.mp4", "a_very_long_na", "a_very_long_",
         "name_of_a_lecture_recording.mp4\u2026"},
    };
    const QChar ellipsis(0x2026);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        label.setText(QString::fromUtf8(c.text));
        // The width is rounded up so that the reference text surely fits, and the two spare pixels
        // of height keep rounding from costing the second line. lines() answers for the label's
        // current size, so the resize has to come first.
        label.resize(int(std::ceil(advance(QString::fromUtf8(c.widthOf)))), int(std::ceil(2 * line())) + 2);
        const QStringList shown = label.lines();
        // Fatal, since first() and last() need a non-empty list. On failure the message shows the
        // lines that came out, joined by bars.
        ASSERT_EQ(shown.size(), 2) << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(shown.first(), QString::fromUtf8(c.first));
        const QString second = QString::fromUtf8(c.second);
        if (second.endsWith(ellipsis)) {
            EXPECT_TRUE(shown.last().endsWith(ellipsis)) << shown.last().toStdString();
            // How many characters fit before the cut depends on the font, so the shown part,
            // without its ellipsis, has to be a beginning of the expected text and nothing more
            // exact.
            EXPECT_TRUE(second.startsWith(shown.last().chopped(1))) << shown.last().toStdString();
            // The count includes the ellipsis, so at least four characters of the name must be
            // left; an ellipsis alone would pass the two checks above.
            EXPECT_GT(shown.last().size(), 4);
        } else {
            EXPECT_EQ(shown.last(), second);
        }
    }
}

TEST_F(LabelTest, TruncatedTextStaysWithinTheWidthWhenMeasuredAndPainted)
{
    const QString text = QStringLiteral("A rather long title that cannot fit");
    label.setText(text);
    // Half of the natural width forces a cut in any font.
    const qreal width = advance(text) / 2;
    const QSizeF s = label.sizeThatFits(QSizeF(width, 0));
    EXPECT_LE(s.width(), std::ceil(width));
    EXPECT_GT(s.width(), width / 2); // cut by characters, not down to the first word
    EXPECT_EQ(s.height(), std::ceil(line() - 0.01));

    // Painted in a wider label, the ink of the truncated line ends where the
    // measured width ends.
    label.resize(int(std::ceil(width)), int(s.height()));
    const QRect ink = inkBounds(label);
    ASSERT_FALSE(ink.isEmpty());
    // QRect::right() is the last column inside the box, not the one after it.
    EXPECT_LE(ink.right(), int(std::ceil(width)));
    // A lower bound as well, so that a line cut far too early, or painted shorter than it was
    // measured, fails.
    EXPECT_GT(ink.right(), int(width * 0.75));

    // Two lines with truncation: wrapped first line, cut second line.
    label.setNumberOfLines(2);
    // The first line now breaks at a word and the ellipsis moves to the second, so neither line
    // may pass the given width.
    const QSizeF two = label.sizeThatFits(QSizeF(width, 0));
    EXPECT_EQ(two.height(), std::ceil(2 * line() - 0.01));
    EXPECT_LE(two.width(), std::ceil(width));
}

TEST_F(LabelTest, PaintedTextLiesInsideTheMeasuredSizeCentredVertically)
{
    label.setNumberOfLines(0);
    // Both lines have a capital and a descender, so the ink comes close to the top and the bottom
    // of the measured block.
    label.setText(QStringLiteral("Mg Mg\nMg"));
    const QSizeF s = label.sizeThatFits(QSizeF());
    // The 40 extra points are shared by both sides when the text is centred, which puts the
    // measured block at (20, 20). The measured size is already whole, so the casts lose nothing.
    label.resize(int(s.width()) + 40, int(s.height()) + 40);
    label.setTextAlignment(Qt::AlignHCenter);
    const QRect ink = inkBounds(label);
    ASSERT_FALSE(ink.isEmpty());
    // The block is centred in both directions; its ink lies in the measured block.
    const QRectF block(20, 20, s.width(), s.height());
    // One pixel of play on each side allows for antialiased edges and for glyphs that reach
    // slightly past their advance.
    EXPECT_TRUE(block.adjusted(-1, -1, 1, 1).contains(QRectF(ink))) << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    // Stricter than the check above at the top edge: the first painted row must be row 20 or
    // later.
    EXPECT_GT(ink.top(), 20 - 1);
}

TEST_F(LabelTest, AttachmentsAreMeasuredByTheirSize)
{
    const QFontMetricsF fm(font, &label);
    ui::AttributedString s;
    // 40 x 60 pixels at density 2: 20 x 30 points, taller than the font.
    s.appendAttachment(solidImage(QSize(40, 60), 2));
    s.append(QStringLiteral(" x"));
    label.setAttributedText(s);
    QSizeF size = label.sizeThatFits(QSizeF());
    // The attachment counts with its width in points, 40 / 2 = 20, next to the advance of the
    // text.
    EXPECT_EQ(size.width(), std::ceil(20 + advance(QStringLiteral(" x")) - 0.01));
    // An image stands on the baseline, so it competes with the ascent alone and the descent still
    // comes below it. With an ascent of 19, a descent of 5 and no leading, the line is 30 + 5 = 35
    // high, not 30.
    EXPECT_EQ(size.height(), std::ceil(qMax<qreal>(30, fm.ascent()) + fm.descent() + qMax<qreal>(0, fm.leading()) - 0.01));

    // An explicit size wins over the image's own.
    ui::AttributedString sized;
    sized.appendAttachment(solidImage(QSize(40, 60), 2), QSizeF(50, 4));
    label.setAttributedText(sized);
    size = label.sizeThatFits(QSizeF());
    EXPECT_EQ(size.width(), 50);
    // At 4 points the image is lower than the ascent, so the line keeps the font's own height.
    EXPECT_EQ(size.height(), std::ceil(fm.ascent() + fm.descent() + qMax<qreal>(0, fm.leading()) - 0.01));

    // The image is painted at its size, standing on the baseline.
    label.setAttributedText(s);
    label.resize(label.sizeThatFits(QSizeF()).toSize());
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label.render(&image);
    // The image covers columns 0 to 19 and rows 0 to 29, so (10, 15) lies in its middle and x = 25
    // lies past its right edge, where red would mean that it was painted too wide.
    EXPECT_EQ(image.pixelColor(10, 15), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(25, 15), QColor(Qt::red));

    // A shadow falls behind images too, in the shadow colour.
    label.setShadowColor(Qt::blue);
    // Moved right by 2, the shadow covers columns 2 to 21. Columns 20 and 21 stick out from behind
    // the image, so blue is expected at x = 21, while x = 10 must still be red because the image
    // is painted over its shadow.
    label.setShadowOffset(QPointF(2, 0));
    image.fill(Qt::transparent);
    label.render(&image);
    EXPECT_EQ(image.pixelColor(10, 15), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(21, 15), QColor(Qt::blue));
}

TEST_F(LabelTest, PerRunFontsChangeTheMeasure)
{
    ui::AttributedString s;
    s.append(QStringLiteral("ab"));
    s.append(QStringLiteral("cd"), pixelFont(40));
    label.setAttributedText(s);
    const QSizeF size = label.sizeThatFits(QSizeF());
    // Each run is measured in its own font and the advances are added; for the height the larger
    // font decides for the whole line.
    const qreal expected = advance(QStringLiteral("ab")) + QFontMetricsF(pixelFont(40), &label).horizontalAdvance(QStringLiteral("cd"));
    EXPECT_EQ(size.width(), std::ceil(expected - 0.01));
    EXPECT_EQ(size.height(), std::ceil(lineHeight(pixelFont(40), &label) - 0.01));
}

TEST_F(LabelTest, ShrinksTheFontToFitTheWidthDownToTheMinimumScale)
{
    // Set in the fixture as well as in the label, because advance() and line() measure with the
    // fixture's copy.
    font = pixelFont(25);
    label.setFont(font);
    label.setText(QStringLiteral("Nothing to show here"));
    label.setAdjustsFontSizeToFitWidth(true);
    label.setMinimumScaleFactor(0.5);
    // The reference for the widths below. actualScaleFactor() with an argument answers for that
    // width, so the label itself need not be resized before the painting check.
    const qreal natural = advance(label.text());

    // Wide enough: no shrinking.
    EXPECT_EQ(label.actualScaleFactor(natural + 2), 1.0);
    // A bit too narrow: shrinks just enough (font sizes are not exactly linear).
    const qreal scale = label.actualScaleFactor(natural * 0.8);
    // In theory a width of 0.8 needs a scale of 0.8. The bounds of 0.65 and 0.85 leave room for
    // glyph widths that do not follow the font size exactly, yet catch a jump straight to the
    // minimum of 0.5.
    EXPECT_LT(scale, 1.0);
    EXPECT_GT(scale, 0.65);
    EXPECT_LE(scale, 0.85);
    // Far too narrow: stops at half size.
    EXPECT_EQ(label.actualScaleFactor(natural * 0.2), 0.5);
    // Without the flag nothing shrinks.
    label.setAdjustsFontSizeToFitWidth(false);
    // The minimum scale of 0.5 is still set here, but it has no effect while adjusting is off.
    EXPECT_EQ(label.actualScaleFactor(natural * 0.2), 1.0);

    // Painted at the shrunk size, the text fits the width.
    label.setAdjustsFontSizeToFitWidth(true);
    label.resize(int(natural * 0.8), int(std::ceil(line())));
    const QRect ink = inkBounds(label);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LT(ink.right(), label.width());
    // At natural size the label has the height of one full line, so ink lower than that fits text
    // drawn smaller.
    EXPECT_LT(ink.height(), int(line()));
}

TEST_F(LabelTest, TextThatFitsPaintsTheSameWhetherItMayShrinkOrNot)
{
    const struct {
        const char* name;
        QString text;
        int lines;
        QSize size;
    } cases[] = {
        {"one line, taller than its text", QStringLiteral("Song title"), 1, QSize(200, 60)},
        {"wrapped into the lines allowed", QStringLiteral("A title long enough to wrap"), 0, QSize(160, 80)},
        {"three lines, a blank one", QStringLiteral("First\n\nThird"), 3, QSize(120, 90)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two labels differ in nothing but the permission to shrink, so a difference in the
        // pixels can come only from that.
        ui::Label fixed;
        ui::Label shrinking;
        for (ui::Label* l : {&fixed, &shrinking}) {
            l->setFont(font);
            l->setText(c.text);
            l->setNumberOfLines(c.lines);
            l->resize(c.size);
        }
        shrinking.setAdjustsFontSizeToFitWidth(true);
        shrinking.setMinimumScaleFactor(0.5);
        // A fatal check of the premise: if the text did not fit at full size, the two pictures
        // would rightly differ and comparing them would mean nothing.
        ASSERT_EQ(shrinking.actualScaleFactor(), 1.0);
        EXPECT_EQ(shrinking.grab().toImage(), fixed.grab().toImage());
        EXPECT_EQ(shrinking.lines(), fixed.lines());
    }
}

TEST_F(LabelTest, SystemFontSizesAreInPointsEvenWhenFractional)
{
    for (const qreal size : { 16.0, 20.0, 12.5 }) {
        const QFont f = ui::Label::systemFont(size, true);
        EXPECT_TRUE(f.italic());
        // QFontInfo reports whole pixels, so a size of 12.5 comes back as 12 or 13, each 0.5 away.
        // The extra 0.0001 keeps that difference within the limit.
        EXPECT_NEAR(QFontInfo(f).pixelSize(), size, 0.5001) << size;
    }
}

TEST_F(LabelTest, SizeToFitKeepsThePosition)
{
    label.move(7, 9);
    label.setText(QStringLiteral("Fit"));
    label.sizeToFit();
    EXPECT_EQ(label.pos(), QPoint(7, 9));
    // The measured size is already in whole points, so nothing is lost when it becomes the
    // widget's integer size and the two can be compared exactly.
    EXPECT_EQ(QSizeF(label.size()), label.sizeThatFits(QSizeF()));
}

// --- ImageView ---------------------------------------------------------------

TEST(ImageView, ContentModesPlaceTheImage)
{
    using Mode = ui::ImageView::ContentMode;
    struct Case {
        const char* name;
        QSizeF image;
        Mode mode;
        QRectF expected;
    };
    const QRectF bounds(0, 0, 100, 100);
    // Fitting takes the smaller of the two ratios and filling the larger, then the result is
    // centred. For 200 x 100 in 100 x 100 the ratios are 0.5 and 1: fitting gives 100 x 50 at y =
    // 25, filling gives 200 x 100 at x = -50. Fitting also enlarges: 10 x 20 grows by 5 to 50 x
    // 100. Center keeps the image's size, even when it is larger than the bounds.
    const std::vector<Case> cases = {
        { "fit wide", { 200, 100 }, Mode::AspectFit, { 0, 25, 100, 50 } },
        { "fit tall", { 50, 200 }, Mode::AspectFit, { 37.5, 0, 25, 100 } },
        { "fit small grows", { 10, 20 }, Mode::AspectFit, { 25, 0, 50, 100 } },
        { "fill wide", { 200, 100 }, Mode::AspectFill, { -50, 0, 200, 100 } },
        { "scale to fill", { 200, 100 }, Mode::ScaleToFill, { 0, 0, 100, 100 } },
        { "center", { 40, 20 }, Mode::Center, { 30, 40, 40, 20 } },
        { "center larger", { 140, 100 }, Mode::Center, { -20, 0, 140, 100 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::ImageView::imageRect(c.image, bounds, c.mode), c.expected);
    }
    // Bounds that do not start at the origin shift the result: y is 20 plus the margin of 25.
    EXPECT_EQ(ui::ImageView::imageRect(QSizeF(200, 100), QRectF(10, 20, 100, 100), Mode::AspectFit),
              QRectF(10, 45, 100, 50));
}

TEST(ImageView, ImageSizeIsInPointsAndPaintedAspectFit)
{
    ui::ImageView view;
    // 200 x 100 pixels at density 2 count as 100 x 50 points, which is the size that fitting works
    // with.
    view.setImage(solidImage(QSize(200, 100), 2));
    EXPECT_EQ(view.imageSize(), QSizeF(100, 50));
    view.setContentMode(ui::ImageView::ContentMode::AspectFit);
    view.resize(100, 100);
    EXPECT_EQ(view.imageRect(), QRectF(0, 25, 100, 50));
    const QRect ink = inkBounds(view);
    // Compared exactly, which works because the rectangle lies on whole pixels and the red image
    // is opaque to its edges.
    EXPECT_EQ(ink, QRect(0, 25, 100, 50));

    // A null image must clear the view: the size becomes empty and nothing of the previous picture
    // is painted.
    view.setImage(QImage());
    EXPECT_TRUE(view.imageSize().isEmpty());
    EXPECT_TRUE(inkBounds(view).isEmpty());
}

TEST(ImageView, AKeptScaledCopyPaintsWhatDrawingDirectlyPaints)
{
    using Mode = ui::ImageView::ContentMode;
    // No two columns or rows look the same, so a shifted, flipped or wrongly scaled copy shows up.
    // The highest values, 59 * 4 = 236 and 29 * 8 = 232, stay within a colour channel, and the
    // first ten columns are translucent to bring blending into the comparison.
    QImage gradient(60, 30, QImage::Format_ARGB32);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixelColor(x, y, QColor(x * 4, y * 8, 128, x < 10 ? 100 : 255));
    // Covers the ways a copy could go wrong: filling 200 x 90 with 60 x 30 gives 200 x 100, of
    // which 5 rows are cropped at the top and at the bottom; fitting leaves margins that must stay
    // transparent; and 40 x 40 pixels at density 2 are 20 x 20 points, centred at 15, 15.
    const struct {
        const char* name;
        QImage image;
        Mode mode;
        QSize size;
        bool trilinear;
    } cases[] = {
        {"fill, enlarged", gradient, Mode::AspectFill, QSize(200, 90), false},
        {"fit, margins left transparent", gradient, Mode::AspectFit, QSize(90, 90), false},
        {"reduced, trilinear", gradient, Mode::ScaleToFill, QSize(25, 12), true},
        {"points of a 2x picture", solidImage(QSize(40, 40), 2), Mode::Center, QSize(50, 50), false},
        {"filled pixel for pixel, cropped", gradient.scaled(60, 60), Mode::AspectFill, QSize(60, 40), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ImageView direct;
        ui::ImageView kept;
        kept.setKeepsScaledCopy(true);
        for (ui::ImageView* view : {&direct, &kept}) {
            view->setImage(c.image);
            view->setContentMode(c.mode);
            view->setUsesTrilinearFilter(c.trilinear);
            view->resize(c.size);
        }
        EXPECT_EQ(kept.grab().toImage(), direct.grab().toImage());
        // Drawn again from the copy; and anew after a change of picture or size.
        EXPECT_EQ(kept.grab().toImage(), direct.grab().toImage());
        // The size and mode stay the same while the picture changes, so a copy looked up without
        // regard to the picture would show the old one.
        for (ui::ImageView* view : {&direct, &kept})
            view->setImage(c.image.mirrored());
        EXPECT_EQ(kept.grab().toImage(), direct.grab().toImage());
        // Now the picture stays and the size changes, so a copy made for the old size must not be
        // used again.
        for (ui::ImageView* view : {&direct, &kept})
            view->resize(c.size + QSize(7, 3));
        EXPECT_EQ(kept.grab().toImage(), direct.grab().toImage());
    }
}

// Only a picture drawn scaled is worth a kept copy: one whose pixels land one
// for one on the view's is drawn as it is, and nothing keeps it.
TEST(ImageView, NoCopyIsKeptOfAPictureDrawnPixelForPixel)
{
    using Mode = ui::ImageView::ContentMode;
    // Whether pixels land one for one depends on size and density together. Pictures of 50 x 50
    // pixels at ratio 0.5 are 100 x 100 points; filling 50 x 30 halves them to 50 x 50 points, one
    // pixel per point, so nothing is scaled. Filling 100 x 100 spreads the same 50 pixels over 100
    // points, which is scaling and therefore kept.
    const struct {
        const char* name;
        QImage picture;
        QSize size;
        bool kept;
    } cases[] = {
        {"filled pixel for pixel, cropped", solidImage(QSize(100, 100)), QSize(100, 60), false},
        {"a cover reduced to the view's pixels", solidImage(QSize(50, 50), 0.5), QSize(50, 30), false},
        {"a reduced cover enlarged", solidImage(QSize(50, 50), 0.5), QSize(100, 100), true},
        {"filled, reduced", solidImage(QSize(100, 100)), QSize(50, 30), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A deep copy: QImage shares its data between plain copies, so the entry in the table
        // would otherwise count as another holder and isDetached() would be false in every case.
        QImage picture = c.picture.copy(); // held by the test alone
        {
            ui::ImageView view;
            view.setKeepsScaledCopy(true);
            view.setContentMode(Mode::AspectFill);
            view.setImage(picture);
            view.resize(c.size);
            view.grab();
        }
        // The view is gone: besides the test, only a kept drawing can hold the picture.
        EXPECT_EQ(!picture.isDetached(), c.kept);
    }
}

// A kept drawing lives while its picture is held by someone besides the kept
// drawings: then it is reused; once the last view or owner lets the picture
// go, the drawing goes too (the test's handle on it is then its only holder).
TEST(ImageView, AKeptDrawingGoesWithTheLastHolderOfItsPicture)
{
    // The remaining arguments are the same on every call, so the picture alone decides whether an
    // earlier drawing can be used again.
    const auto draw = [](const QImage& picture) {
        return ui::ImageView::keptDrawing(picture, QSize(30, 20), 1.0, QRectF(0, 0, 30, 20), 0,
                                          [&picture](QPainter& p) { p.drawImage(QRectF(0, 0, 30, 20), picture); });
    };
    // The ways in which the last holder of a picture can let it go. In the first the view never
    // gets the picture; in the other two the view is the last to hold it.
    enum class Release { OwnerDropsItThenAnotherDrawing, ViewShowsAnother, ViewGoes };
    const struct {
        const char* name;
        Release release;
    } cases[] = {
        {"the owner drops it, then another picture is drawn", Release::OwnerDropsItThenAnotherDrawing},
        {"the last view showing it shows another picture", Release::ViewShowsAnother},
        {"the last view showing it goes", Release::ViewGoes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture = solidImage(QSize(60, 40));
        auto view = std::make_unique<ui::ImageView>();
        view->setKeepsScaledCopy(true);
        if (c.release != Release::OwnerDropsItThenAnotherDrawing)
            view->setImage(picture);
        // The test's own handle on the drawing. It lets isDetached() tell whether the drawing is
        // still kept elsewhere: false while it is, true once this handle is the last one.
        const QImage drawing = draw(picture);
        // Equal cache keys mean the same image data; a drawing made anew would have a key of its
        // own even with identical pixels.
        EXPECT_EQ(draw(picture).cacheKey(), drawing.cacheKey()) << "reused while the picture is held";
        // Drops the test's handle on the picture. From here on it is held by the view in two of
        // the cases, and by nobody besides the kept drawings in the first.
        picture = QImage();
        if (c.release != Release::OwnerDropsItThenAnotherDrawing) {
            // Drawing an unrelated picture gives the kept drawings an occasion to drop what has
            // been released, and this one must survive it because the view still holds its
            // picture.
            draw(solidImage(QSize(8, 8)));
            EXPECT_FALSE(drawing.isDetached()) << "kept while a view still shows the picture";
        }
        const QImage other = solidImage(QSize(10, 10));
        switch (c.release) {
        case Release::OwnerDropsItThenAnotherDrawing:
            // Dropping a plain QImage tells nobody, so a drawing released that way goes at the
            // next drawing of another picture. The view's cases need no such call: its new picture
            // or its destruction is enough.
            draw(other);
            break;
        case Release::ViewShowsAnother:
            view->setImage(other);
            break;
        case Release::ViewGoes:
            view.reset();
            break;
        }
        EXPECT_TRUE(drawing.isDetached()) << "the drawing of a released picture is no longer kept";
    }
}

TEST(ImageView, AnOpaqueViewLooksLikeOneOverItsColourAndHidesWhatIsBelow)
{
    using Mode = ui::ImageView::ContentMode;
    // The left third is translucent and the rest opaque, so what lies below shows through the
    // picture itself and not just beside it.
    QImage translucent(60, 30, QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixelColor(x, y, QColor(x * 4, y * 8, 128, x < 20 ? 90 : 255));
    // This format has no alpha channel, so when the picture fills the view nothing below can show
    // through.
    QImage opaque(60, 30, QImage::Format_RGB32);
    opaque.fill(QColor(30, 160, 90));
    const struct {
        const char* name;
        QImage image;
        Mode mode;
        bool keptCopy;
        bool covers; // the picture alone hides the parent
    } cases[] = {
        {"fill, kept copy without alpha", opaque, Mode::AspectFill, true, true},
        {"fill, translucent picture", translucent, Mode::AspectFill, true, false},
        {"fit, margins", translucent, Mode::AspectFit, false, false},
        {"fit, margins, kept copy", opaque, Mode::AspectFit, true, false},
        {"no picture", QImage(), Mode::AspectFill, true, false},
    };
    const QColor colour(20, 20, 40);
    // The view covers a parent of another colour, which only a view that is
    // not opaque lets through.
    auto shot = [&](const auto& c, const QColor& below, const QColor& opaqueColour) {
        // The parent fills itself with the colour below, and its grab includes the view. Magenta
        // in the result therefore means that the view let the parent through.
        QWidget parent;
        parent.resize(90, 70);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, below);
        parent.setPalette(palette);
        parent.setAutoFillBackground(true);
        // Owned by the parent and destroyed with it when the function returns.
        auto* view = new ui::ImageView(&parent);
        view->setImage(c.image);
        view->setContentMode(c.mode);
        view->setKeepsScaledCopy(c.keptCopy);
        // An invalid colour, as QColor() gives, leaves the view not opaque.
        view->setOpaqueColor(opaqueColour);
        view->setGeometry(parent.rect());
        return parent.grab().toImage();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference: an ordinary view over a parent that already has the wanted colour. The
        // opaque view must give the same pixels over magenta, margins and translucent parts
        // included.
        const QImage plain = shot(c, colour, QColor());
        const QImage opaqueView = shot(c, Qt::magenta, colour);
        EXPECT_EQ(opaqueView, plain);
        if (!c.covers) {
            // Shows that the comparison above can fail: without the opaque colour the magenta
            // changes the result. It does not apply where the picture covers everything, since 60
            // x 30 filling 90 x 70 becomes 140 x 70 and hides the parent by itself.
            EXPECT_NE(shot(c, Qt::magenta, QColor()), plain) << "the parent shows through a view that is not opaque";
        }
    }
    ui::ImageView view;
    view.setOpaqueColor(QColor(0, 0, 0, 128));
    EXPECT_FALSE(view.opaqueColor().isValid()) << "a translucent colour cannot make the view opaque";
    // This attribute promises Qt that the widget paints all its pixels, so Qt need not draw what
    // lies beneath. With a translucent colour the promise would be broken, so it must stay off.
    EXPECT_FALSE(view.testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST(Button, AnImageDrawnFromAKeptCopyIsTheImageDrawnStraightIn)
{
    QImage picture(30, 20, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(x * 8, y * 12, 200, x < 8 ? 120 : 255));
    QImage twice = picture.copy();
    // Same pixels, but now 15 x 10 points. Fitted into 44 x 44 they become 44 x 29.33 with the top
    // at 7.33, so the edges fall between pixels and are antialiased.
    twice.setDevicePixelRatio(2);
    const struct {
        const char* name;
        QImage image;
        QSize size;
    } cases[] = {
        {"a 2x picture reduced, off the pixel grid", twice, QSize(44, 44)},
        {"enlarged to fit", picture, QSize(90, 50)},
        {"its own size", picture, QSize(30, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Centred and fitted, smoothly scaled with antialiased edges.
        QImage straight(c.size, QImage::Format_ARGB32_Premultiplied);
        straight.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is compared, so the drawing is
            // finished by then.
            QPainter p(&straight);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const qreal dpr = c.image.devicePixelRatio();
            // The size is divided by the ratio first because the rectangle is worked out in
            // points, while size() counts pixels.
            p.drawImage(ui::ImageView::imageRect(QSizeF(c.image.size()) / dpr, QRectF(QPointF(0, 0), QSizeF(c.size)),
                                                 ui::ImageView::ContentMode::AspectFit),
                        c.image);
        }
        for (int shown = 0; shown < 2; ++shown) { // made, then drawn from what was kept
            // Each round builds a new button, so a drawing kept from the first can serve the
            // second only if it is stored outside the button.
            ui::Button button;
            button.setImage(c.image);
            button.resize(c.size);
            // Its own drawing only, without a window's background.
            QImage got(c.size, QImage::Format_ARGB32_Premultiplied);
            got.fill(Qt::transparent);
            button.render(&got, QPoint(), QRegion(), QWidget::DrawChildren);
            EXPECT_EQ(got, straight);
        }
    }
}

// --- ActivityIndicator ---------------------------------------------------------

TEST(ActivityIndicator, RunsItsTimerOnlyWhileAnimating)
{
    QWidget parent;
    auto* indicator = new ui::ActivityIndicator(ui::ActivityIndicator::Style::Large, &parent);
    // The parent has to be shown first: isVisible() is false for a child of a hidden window,
    // whatever the child's own state.
    parent.show();
    // Finds the timer as a child object of the indicator, so its running state can be checked
    // without waiting for a frame.
    auto* timer = indicator->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(indicator->sizeHint(), QSize(37, 37));

    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(indicator->isVisible()); // hidden when stopped

    indicator->startAnimating();
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(indicator->isVisible());

    indicator->stopAnimating();
    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(indicator->isVisible());

    // Takes effect at once on an indicator that is already stopped, and from then on stopping ends
    // the timer but leaves the widget shown.
    indicator->setHidesWhenStopped(false);
    EXPECT_TRUE(indicator->isVisible());
    indicator->startAnimating();
    indicator->stopAnimating();
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(indicator->isVisible());
}

// --- Switch and SegmentedControl ---------------------------------------------------

TEST(Switch, AClickTogglesAndReportsWhileSetOnIsSilent)
{
    ui::Switch sw;
    sw.setTag(4);
    sw.resize(sw.sizeHint());
    sw.show();
    // Connected before the first click, so its count covers all that follows. The argument of each
    // signal is the new state.
    QSignalSpy spy(&sw, &ui::Switch::valueChanged);

    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(25, 15));
    EXPECT_TRUE(sw.isOn());
    // Fatal, because the next line reads the first recorded signal, which must exist.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toBool(), true);

    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(25, 15));
    EXPECT_FALSE(sw.isOn());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toBool(), false);

    // Three changes from code, in both forms of the call, leave the count at 2: valueChanged
    // speaks of the user's actions, so code that sets a value does not trigger its own handler.
    sw.setOn(true);
    sw.setOn(false, true);
    sw.setOn(true, true);
    EXPECT_TRUE(sw.isOn());
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(sw.tag(), 4);

    // The switch is on at this point, and a click while disabled neither turns it off nor emits
    // anything.
    sw.setEnabled(false);
    QTest::mouseClick(&sw, Qt::LeftButton, {}, QPoint(25, 15));
    EXPECT_TRUE(sw.isOn());
    EXPECT_EQ(spy.count(), 2);
}

TEST(SegmentedControl, AClickOnAnotherSegmentSelectsAndReportsIt)
{
    ui::SegmentedControl control({ QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three") });
    // With 300 points for three segments of equal width, each is 100 wide: x = 150 and x = 120
    // both hit index 1, and x = 290 hits index 2.
    control.resize(300, 30);
    control.show();
    // -1 stands for no selection, which is how a new control starts.
    EXPECT_EQ(control.selectedSegmentIndex(), -1);
    QSignalSpy spy(&control, &ui::SegmentedControl::valueChanged);

    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(150, 15));
    EXPECT_EQ(control.selectedSegmentIndex(), 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);

    // The selected segment again: nothing new.
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(120, 15));
    EXPECT_EQ(spy.count(), 1);

    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(290, 15));
    EXPECT_EQ(control.selectedSegmentIndex(), 2);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 2);

    control.setSelectedSegmentIndex(0);
    EXPECT_EQ(control.selectedSegmentIndex(), 0);
    // An index past the last segment clears the selection instead of being ignored or cut to the
    // nearest one. Like the valid index before it, it emits no signal.
    control.setSelectedSegmentIndex(7);
    EXPECT_EQ(control.selectedSegmentIndex(), -1);
    EXPECT_EQ(spy.count(), 2);

    control.setItems({ QStringLiteral("Only") });
    control.setSelectedSegmentIndex(0);
    // Taking the items away also drops the selection, since index 0 no longer refers to a segment.
    control.setItems({});
    EXPECT_EQ(control.selectedSegmentIndex(), -1);
}

// --- SearchBar -------------------------------------------------------------------

namespace {

// Writes every notification into one list, so a test can check the order across different kinds of
// calls as well as their number and texts.
class RecordingSearchDelegate : public ui::SearchBarDelegate {
public:
    QStringList calls;
    void searchBarTextDidBeginEditing(ui::SearchBar*) override { calls << QStringLiteral("begin"); }
    void searchBarTextDidChange(ui::SearchBar*, const QString& text) override { calls << QStringLiteral("change:") + text; }
    void searchBarCancelButtonClicked(ui::SearchBar*) override { calls << QStringLiteral("cancel"); }
    // Reads the text back from the bar, which shows that it is already up to date when the
    // delegate is called.
    void searchBarSearchButtonClicked(ui::SearchBar* bar) override { calls << QStringLiteral("search:") + bar->text(); }
};

} // namespace

TEST(SearchBar, TellsTheDelegateAboutEditingTypingReturnAndCancel)
{
    ui::SearchBar bar;
    RecordingSearchDelegate delegate;
    bar.setDelegate(&delegate);
    bar.resize(300, 44);
    bar.show();
    bar.activateWindow();
    // Keyboard focus needs an active window. Without this wait the click might not start editing,
    // and the typed keys would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    EXPECT_FALSE(bar.isEditing());

    QTest::mouseClick(bar.textField(), Qt::LeftButton);
    EXPECT_TRUE(bar.isEditing());
    // Sent as separate keys, so each one gives its own change call with the whole text so far, "a"
    // and then "ab"; Backspace leads back to "a", and that is the text Return reports.
    QTest::keyClicks(bar.textField(), QStringLiteral("ab"));
    QTest::keyClick(bar.textField(), Qt::Key_Backspace);
    QTest::keyClick(bar.textField(), Qt::Key_Return);
    EXPECT_EQ(delegate.calls,
              QStringList({ "begin", "change:a", "change:ab", "change:a", "search:a" }));

    // Setting the text from code is not an edit.
    delegate.calls.clear();
    bar.setText(QStringLiteral("code"));
    EXPECT_EQ(bar.text(), QStringLiteral("code"));
    EXPECT_TRUE(delegate.calls.isEmpty());

    // The list was cleared above and must hold nothing but "cancel" further down, so ending the
    // editing may not add a call to it either.
    bar.endEditing();
    EXPECT_FALSE(bar.isEditing());

    // The cancel button shows on request and reports its taps.
    EXPECT_FALSE(bar.cancelButton()->isVisible());
    bar.setShowsCancelButton(true, true);
    EXPECT_TRUE(bar.showsCancelButton());
    ASSERT_TRUE(bar.cancelButton()->isVisible());
    // Checked straight after the button is requested, so the field must already have made room for
    // it by then and not at some later layout.
    EXPECT_LE(bar.textField()->geometry().right(), bar.cancelButton()->geometry().left());
    QTest::mouseClick(bar.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.calls, QStringList({ "cancel" }));
    bar.setShowsCancelButton(false);
    EXPECT_FALSE(bar.cancelButton()->isVisible());
}

// Without setDelegate(), a click, a key and Return go through the same steps that would notify a
// delegate, and the bar still has to edit and keep its text.
TEST(SearchBar, WorksWithoutADelegate)
{
    ui::SearchBar bar;
    bar.setPlaceholder(QStringLiteral("Search"));
    bar.show();
    bar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    QTest::mouseClick(bar.textField(), Qt::LeftButton);
    QTest::keyClicks(bar.textField(), QStringLiteral("x"));
    QTest::keyClick(bar.textField(), Qt::Key_Return);
    EXPECT_EQ(bar.text(), QStringLiteral("x"));
    EXPECT_EQ(bar.placeholder(), QStringLiteral("Search"));
}

// --- Button ----------------------------------------------------------------------

TEST(Button, MenuAsPrimaryActionOpensTheMenuOnClick)
{
    QWidget window;
    window.resize(200, 200);
    auto* button = new ui::Button(&window);
    button->setGeometry(50, 50, 44, 44);
    button->setImage(solidImage(QSize(20, 20)));
    QMenu menu;
    menu.addAction(QStringLiteral("Sort"));
    button->setMenu(&menu);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    int shown = 0;
    // Counts openings, so a menu that opens and closes again is noticed too, which a look at
    // isVisible() afterwards would miss.
    QObject::connect(&menu, &QMenu::aboutToShow, [&] { ++shown; });
    QSignalSpy taps(button, &ui::Button::touchUpInside);

    // Without the flag a click is a plain tap.
    QTest::mouseClick(button, Qt::LeftButton);
    // Having a menu set is not enough to open it: the click is still reported as a tap and the
    // menu stays closed.
    EXPECT_EQ(taps.count(), 1);
    EXPECT_EQ(shown, 0);

    button->setShowsMenuAsPrimaryAction(true);
    // The click returns while the menu is still open, so the button must open it without blocking.
    // A nested event loop, as QMenu::exec() runs, would hold the test here.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(menu.isVisible());
    // Closed by hand, because an open popup takes the mouse and keyboard input for itself.
    menu.close();
    EXPECT_FALSE(menu.isVisible());
}

TEST(Button, DrawsItsImageAspectFitWithTheShadowBehind)
{
    ui::Button button;
    button.resize(40, 40);
    QImage image(10, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    button.setImage(image);
    EXPECT_EQ(button.sizeHint(), QSize(10, 20));

    QRect ink = inkBounds(button);
    // 10 x 20 fits into 40 x 40 at min(4, 2) = 2, giving 20 x 40, centred with 10 points free on
    // either side.
    EXPECT_EQ(ink, QRect(10, 0, 20, 40));

    button.setShadowColor(Qt::black);
    // No offset, so ink beyond the image's sides comes from the blur and not from a shifted
    // shadow.
    button.setShadowOffset(QPointF(0, 0));
    button.setShadowRadius(2);
    button.setShadowOpacity(0.45);
    ink = inkBounds(button);
    // The blurred shadow reaches past the image's sides.
    EXPECT_LT(ink.left(), 10);
    // The image's last column is 10 + 20 - 1 = 29, as QRect::right() counts the last column
    // inside.
    EXPECT_GT(ink.right(), 29);
}

// --- Symbols ---------------------------------------------------------------------

class SymbolsTest : public ::testing::Test {
protected:
    // Removes its files when the fixture is destroyed, after TearDown() has turned the resource
    // path away from it.
    QTemporaryDir dir;
    // The resource path is shared by the whole process, so it is saved before the change and put
    // back afterwards; otherwise later tests would look for their files in a deleted folder.
    QString previous;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = foundation::Resources::resourcePath();
        // A symbol is looked up by name as res/symbols/<name>.svg below the resource path, so this
        // folder and the file names have to follow that pattern.
        QDir(dir.path()).mkpath(QStringLiteral("res/symbols"));
        // A black square in the left half of a 2:1 drawing.
        QFile file(dir.filePath(QStringLiteral("res/symbols/test.shape.svg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 40 20\" width=\"40\" height=\"20\">"
                   "<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#000000\"/></svg>");
        // Closing flushes the buffered bytes to disk, so the drawing is complete when the symbol
        // is read.
        file.close();
        foundation::Resources::setResourcePath(dir.path());
        ui::Device::setScale(2);
    }
    // Runs even when a test stops at a fatal check, so the scale and the path do not leak into the
    // next one.
    void TearDown() override
    {
        ui::Device::setScale(0);
        foundation::Resources::setResourcePath(previous);
    }
};

TEST_F(SymbolsTest, RendersAtTheScreenDensityWithTheTintBakedIn)
{
    const QColor tint(255, 255, 255, 191); // white at alpha 0.75
    const QImage image = ui::Symbols::image(QStringLiteral("test.shape"), tint, 22);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_EQ(image.size(), QSize(88, 44)); // 44 x 22 points at density 2

    // The image is 88 pixels wide and its left half is the square: x = 10 lies inside it, x = 70
    // in the empty half. The tint replaces the black and brings its own alpha, but leaves empty
    // parts transparent.
    const QColor inside = image.pixelColor(10, 22);
    EXPECT_EQ(inside.red(), 255);
    EXPECT_EQ(inside.green(), 255);
    EXPECT_EQ(inside.blue(), 255);
    // One step of tolerance for the rounding that comes with storing or blending translucent
    // colours in 8 bits.
    EXPECT_NEAR(inside.alpha(), 191, 1);
    EXPECT_EQ(image.pixelColor(70, 22).alpha(), 0);

    // Without a tint the drawing keeps its own colours.
    const QImage plain = ui::Symbols::image(QStringLiteral("test.shape"));
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.pixelColor(10, 10), QColor(Qt::black));
}

TEST_F(SymbolsTest, MissingOrOutsideNamesGiveNullImages)
{
    EXPECT_TRUE(ui::Symbols::image(QStringLiteral("no.such.symbol")).isNull());
    EXPECT_TRUE(ui::Symbols::image(QString()).isNull());
    // This path leads back to a file that does exist, so the null result comes from refusing the
    // name, not from a missing file.
    EXPECT_TRUE(ui::Symbols::image(QStringLiteral("../symbols/test.shape")).isNull());
    // The name is valid here, so the height of 0 alone is the reason for the null image.
    EXPECT_TRUE(ui::Symbols::image(QStringLiteral("test.shape"), QColor(), 0).isNull());

    // A file that is not a drawing.
    QFile broken(dir.filePath(QStringLiteral("res/symbols/broken.svg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not svg");
    // Closed first, so the loader finds the unreadable content and not an empty file.
    broken.close();
    EXPECT_TRUE(ui::Symbols::image(QStringLiteral("broken")).isNull());
}
