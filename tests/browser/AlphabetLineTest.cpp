/*
 * Drives the alphabet index at many heights and checks the labels it draws, the slot it reports
 * for a touch, and how it behaves at sizes too small to draw. RecordingLine catches each drawn
 * label, RecordingDelegate turns each report into a short string such as "b:0", and PressCatcher
 * counts the events that the index leaves to its parent. The tests send synthetic events to the
 * widget and compare these logs with tables of expected values. Drawing and touching are checked
 * apart, because a group that draws just a few labels still resolves to 27 slots.
 */
#include "browser/KDAlphabetLine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Records what the index reports, one readable entry per call.
class RecordingDelegate : public KDAlphabetLineDelegate {
public:
    // The magnifier belongs to no group, so its entry has neither a colon nor a group number.
    void alphabetLineSearchIconPressed() override { calls.append(QStringLiteral("search")); }
    void alphabetLineNumberIconPressedForGroup(qint64 group) override
    {
        calls.append(QStringLiteral("#:%1").arg(group));
    }
    void alphabetLineCharIconPressed(char16_t character, qint64 group) override
    {
        // Labels are drawn as capitals but letters are reported in lower case, so a touch on "Z"
        // in the first group is logged as "z:0".
        calls.append(QStringLiteral("%1:%2").arg(QChar(character)).arg(group));
    }
    // Hands over the log and leaves it empty, so the next comparison covers just what came after.
    // Reading calls directly keeps the entries.
    QStringList takeCalls() { return std::exchange(calls, {}); }
    QStringList calls;
};

// An index that remembers every label it draws and where.
class RecordingLine : public KDAlphabetLine {
public:
    using KDAlphabetLine::KDAlphabetLine;
    struct Drawn {
        QString text;
        QPointF point;
    };
    QList<Drawn> drawn;

    // Renders the widget once into an off-screen image and returns a copy of the labels that
    // drawText() collected meanwhile. The widget does not have to be shown for this.
    QList<Drawn> paintOnce()
    {
        drawn.clear();
        // An image with a side of zero is null and cannot be painted on, so an index 0 points high
        // still gets one row of pixels.
        QImage image(qMax(1, width()), qMax(1, height()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground leaves the window background out of the
        // picture.
        render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return drawn;
    }
    QStringList paintedLabels()
    {
        QStringList labels;
        for (const Drawn& d : paintOnce())
            labels.append(d.text);
        return labels;
    }

protected:
    // Runs while the base class paints. The label is noted first and then really drawn, so
    // recording does not change the picture.
    void drawText(const QString& text, const QFont& font, const QPointF& point) override
    {
        drawn.append({text, point});
        KDAlphabetLine::drawText(text, font, point);
    }
};

// A parent that notes the presses that reach it.
class PressCatcher : public QWidget {
public:
    int presses = 0;
    int moves = 0;

protected:
    // Qt offers a mouse event to the parent when the child ignores it, so the count shows what the
    // index did not take. Accepting the event here ends its way up.
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        ++moves;
        event->accept();
    }
};

// sendEvent() delivers synchronously, so the delegate's log is complete on return. It also applies
// Qt's rule of passing an ignored mouse event on to the parent. The default x of 15 is the middle
// of an index 30 points wide.
void press(QWidget* w, qreal y, qreal x = 15)
{
    const QPointF p(x, y);
    QMouseEvent e(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A move has no button of its own, but the left one must be among the held buttons: Qt drops a
// move without a held button for a widget that does not track the mouse.
void move(QWidget* w, qreal y, qreal x = 15)
{
    const QPointF p(x, y);
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// At a release the left button is the one that changed and is no longer held, hence LeftButton
// first and NoButton second.
void release(QWidget* w, qreal y, qreal x = 15)
{
    const QPointF p(x, y);
    QMouseEvent e(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Turns a space-separated row into a label list. It is read as UTF-8 because the dot between the
// letters is not ASCII. The tables spell the magnifier as {search}, so they match only while
// searchLabel() returns exactly that text.
QStringList split(const char* labels)
{
    return QString::fromUtf8(labels).split(QLatin1Char(' '));
}

// The unabridged index has 28 labels: the magnifier, "#" and 26 letters.
QStringList fullAlphabet()
{
    QStringList labels{KDAlphabetLine::searchLabel(), QStringLiteral("#")};
    for (char c = 'A'; c <= 'Z'; ++c)
        labels.append(QString(QLatin1Char(c)));
    return labels;
}

// Built during static initialisation, before main() creates an application object, so
// searchLabel() has to work without one.
const QString kSearch = KDAlphabetLine::searchLabel();

} // namespace

// ---------------------------------------------------------------------------
// Labels and where they are drawn

struct SingleCase {
    int height;
    // Expected labels from top to bottom, magnifier included. Their count also gives the expected
    // character height.
    QStringList labels;
};

// One group fills the whole height, and each label is centred in a slot of height / count points.
// At 300 points 19 labels remain, so a slot is 300 / 19 = 15.79 points and "#", at index 1, is
// centred at 23.68. The pairs 420/419 and 75/74 sit on both sides of a change: at 15 points per
// label the longer list still fits, one point less in height and a shorter list is drawn.
TEST(AlphabetLineDrawing, SingleGroupLabelsAndPositions)
{
    const QList<SingleCase> cases = {
        {600, fullAlphabet()},
        // 28 labels of 15 points fit exactly at 420.
        {420, fullAlphabet()},
        {300, split("{search} # A ● D ● G ● J ● N ● Q ● T ● W ● Z")},
        {419, split("{search} # A ● C ● E ● G ● I ● K ● N ● P ● R ● T ● V ● X ● Z")},
        {75, split("{search} # A ● Z")},
        {74, split("{search} # Z")},
        {20, split("{search} # Z")},
    };
    for (const SingleCase& c : cases) {
        SCOPED_TRACE(c.height);
        RecordingLine line(QRectF(0, 0, 30, c.height));
        const auto drawn = line.paintOnce();
        QStringList labels;
        for (const auto& d : drawn)
            labels.append(d.text);
        EXPECT_EQ(labels, c.labels);

        const double ch = double(c.height) / double(c.labels.size());
        EXPECT_DOUBLE_EQ(line.currentCharacterHeight(), ch);
        // The group is all that lies below the magnifier's slot.
        EXPECT_DOUBLE_EQ(line.currentGroupHeight(), c.height - ch);
        EXPECT_TRUE(line.isIndexVisible());
        for (int i = 0; i < drawn.size(); ++i) {
            EXPECT_DOUBLE_EQ(drawn[i].point.x(), 15.0);
            EXPECT_NEAR(drawn[i].point.y(), i * ch + ch * 0.5, 1e-9) << drawn[i].text.toStdString();
        }
    }
}

struct DoubleCase {
    int height;
    QStringList group; // labels of one group
    // Whole points, because each label's share is rounded down: 82 / 4 gives 20, not 20.5.
    double characterHeight;
};

// The magnifier takes one slot at the top, the upper group follows at once, and the lower group is
// measured back from the bottom edge. Leftover points form a gap between the two. At 200 points,
// with 4 labels of 20 points, the upper group spans [20, 100) and the lower one [120, 200).
TEST(AlphabetLineDrawing, DoubleLineDrawsTwoGroupsEndingAtTheBottom)
{
    const QList<DoubleCase> cases = {
        // e = 282, n = 9, 18 labels, ch = 282 / 18 = 15 (integer division)
        {600, split("# A ● D ● G ● J ● N ● Q ● T ● W ● Z"), 15},
        // e = 82: n = 2, one letter and a dot
        {200, split("# A ● Z"), 20},
        // e = 57 < 60: only "#" and "Z"
        {150, split("# Z"), 28},
    };
    for (const DoubleCase& c : cases) {
        SCOPED_TRACE(c.height);
        RecordingLine line(QRectF(0, 0, 30, c.height));
        line.setDoubleLine(true);
        const auto drawn = line.paintOnce();
        // ASSERT stops the test here, since the indexing below would run past the end of a list
        // that is too short.
        ASSERT_EQ(drawn.size(), 1 + 2 * c.group.size());
        const double ch = c.characterHeight;
        EXPECT_DOUBLE_EQ(line.currentCharacterHeight(), ch);
        EXPECT_DOUBLE_EQ(line.currentGroupHeight(), ch * c.group.size());
        // currentLabels() holds the group's labels once, although the drawing repeats them for the
        // second group.
        EXPECT_EQ(line.currentLabels(), QStringList{kSearch} + c.group);

        EXPECT_EQ(drawn[0].text, kSearch);
        EXPECT_DOUBLE_EQ(drawn[0].point.y(), ch * 0.5);
        const double lowerTop = c.height - c.group.size() * ch;
        for (int i = 0; i < c.group.size(); ++i) {
            const auto& upper = drawn[1 + i];
            const auto& lower = drawn[1 + c.group.size() + i];
            EXPECT_EQ(upper.text, c.group[i]);
            EXPECT_EQ(lower.text, c.group[i]);
            EXPECT_DOUBLE_EQ(upper.point.y(), i * ch + ch * 0.5 + ch);
            EXPECT_DOUBLE_EQ(lower.point.y(), i * ch + ch * 0.5 + lowerTop);
        }
        // The lower group's last label sits in the last slot at the bottom.
        EXPECT_DOUBLE_EQ(drawn.last().point.y(), c.height - ch * 0.5);
    }
}

// One object is painted throughout, so each change of mode or size has to replace the labels
// worked out before. Two groups at 600 points give 1 + 2 * 18 = 37 labels, one group at 300 gives
// 19.
TEST(AlphabetLineDrawing, SwitchingBetweenOneAndTwoGroupsChangesTheLabels)
{
    RecordingLine line(QRectF(0, 0, 30, 600));
    EXPECT_EQ(line.paintedLabels(), fullAlphabet());
    line.setDoubleLine(true);
    EXPECT_EQ(line.paintedLabels().size(), 1 + 2 * 18);
    line.setDoubleLine(false);
    EXPECT_EQ(line.paintedLabels(), fullAlphabet());
    // Resizing follows at the next paint.
    line.resize(30, 300);
    EXPECT_EQ(line.paintedLabels().size(), 19);
}

// ---------------------------------------------------------------------------
// Too short for two groups

TEST(AlphabetLineTouches, DoubleLineTooShortDrawsNothingAndPassesTouchesOn)
{
    PressCatcher parent;
    parent.resize(100, 300);
    // The parent owns the index and deletes it. 140 points are too few for two groups, while the
    // 150 used further down are enough.
    auto* line = new RecordingLine(QRectF(70, 0, 30, 140), &parent);
    line->setDoubleLine(true);
    RecordingDelegate delegate;
    line->setDelegate(&delegate);
    parent.show();

    EXPECT_TRUE(line->paintOnce().isEmpty());
    EXPECT_FALSE(line->isIndexVisible());
    EXPECT_TRUE(line->currentLabels().isEmpty());

    press(line, 10);
    move(line, 30);
    EXPECT_EQ(parent.presses, 1);
    EXPECT_EQ(parent.moves, 1);
    EXPECT_TRUE(delegate.calls.isEmpty());
    // -1 means that no slot and no group has been touched; events passed on to the parent must
    // leave it so.
    EXPECT_EQ(line->currentIndex(), -1);
    EXPECT_EQ(line->currentGroup(), -1);
    release(line, 30);

    // Tall enough again: the index takes the touches itself.
    line->resize(30, 150);
    // Nothing is painted between the resize and this press, so the index has to judge by its new
    // height. With slots of 28 points, y = 10 lies on the magnifier.
    press(line, 10);
    EXPECT_EQ(parent.presses, 1);
    EXPECT_EQ(delegate.takeCalls(), QStringList{QStringLiteral("search")});
}

TEST(AlphabetLineTouches, OtherButtonsAreNotTouches)
{
    PressCatcher parent;
    auto* line = new KDAlphabetLine(QRectF(0, 0, 30, 600), &parent);
    RecordingDelegate delegate;
    line->setDelegate(&delegate);
    // With the left button this point would report "#:0". A right press has to stay unaccepted, so
    // that it climbs to the parent.
    const QPointF p(15, 30);
    QMouseEvent right(QEvent::MouseButtonPress, p, p, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(line, &right);
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_EQ(parent.presses, 1);
}

// ---------------------------------------------------------------------------
// Slot under the finger

struct SlotCase {
    int height;
    bool doubleLine;
    qreal y;
    const char* reported; // empty: nothing
};

// A group's height is divided into 27 equal slots. With two groups at 600 points a slot is 270 /
// 27 = 10 points, so y = 340 lies 10 below the lower group's top at 330 and gives slot 1, "a". The
// ranges are half-open: 285 is already in the gap, and a y equal to the height is outside.
TEST(AlphabetLineTouches, SlotUnderTheFinger)
{
    const QList<SlotCase> cases = {
        // One group, 600 high: ch = 600 / 28, group height 600 - ch.
        {600, false, 10, "search"},
        {600, false, 30, "#:0"},
        {600, false, 599, "z:0"},
        {600, false, 599.9, "z:0"},
        {600, false, 600, ""},
        {600, false, -1, ""},
        {600, false, 65, "b:0"},
        // Two groups, 600 high: ch = 15, group height 270; the upper group
        // spans [15, 285), the lower one [330, 600).
        {600, true, 14, "search"},
        {600, true, 15, "#:0"},
        {600, true, 284, "z:0"},
        {600, true, 285, ""},
        {600, true, 300, ""},
        {600, true, 329, ""},
        {600, true, 330, "#:1"},
        {600, true, 340, "a:1"},
        {600, true, 599, "z:1"},
        // One group, 300 high: abbreviated labels, 27 slots all the same.
        {300, false, 15.7, "search"},
        {300, false, 16, "#:0"},
        {300, false, 299, "z:0"},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("h=%1 double=%2 y=%3").arg(c.height).arg(c.doubleLine).arg(c.y).toStdString());
        // Each case needs a new index, because a slot that was reported last is not reported
        // again.
        KDAlphabetLine line(QRectF(0, 0, 30, c.height));
        line.setDoubleLine(c.doubleLine);
        RecordingDelegate delegate;
        line.setDelegate(&delegate);
        press(&line, c.y);
        const QString expected = QString::fromUtf8(c.reported);
        EXPECT_EQ(delegate.calls, expected.isEmpty() ? QStringList() : QStringList{expected});
    }
}

// Drags down the index one point at a time and expects each slot once, in order. The narrowest
// slots, with two groups at 200 points, are 80 / 27 = 2.96 points high, so a step of one point
// cannot jump over a slot.
TEST(AlphabetLineTouches, EveryGroupResolvesToAll27SlotsWhateverIsDrawn)
{
    struct Case {
        int height;
        bool doubleLine;
    };
    for (const Case c : {Case{300, false}, Case{600, false}, Case{200, true}, Case{600, true}}) {
        SCOPED_TRACE(c.height);
        KDAlphabetLine line(QRectF(0, 0, 30, c.height));
        line.setDoubleLine(c.doubleLine);
        RecordingDelegate delegate;
        line.setDelegate(&delegate);
        press(&line, 0);
        for (int y = 1; y < c.height; ++y)
            move(&line, y);
        QStringList expected{QStringLiteral("search"), QStringLiteral("#:0")};
        for (char ch = 'a'; ch <= 'z'; ++ch)
            expected.append(QStringLiteral("%1:0").arg(QLatin1Char(ch)));
        if (c.doubleLine) {
            // The drag crosses the gap between the groups on its way here, which must add no
            // entry.
            expected.append(QStringLiteral("#:1"));
            for (char ch = 'a'; ch <= 'z'; ++ch)
                expected.append(QStringLiteral("%1:1").arg(QLatin1Char(ch)));
        }
        EXPECT_EQ(delegate.calls, expected);
    }
}

TEST(AlphabetLineTouches, ASlotIsReportedOnceEvenAcrossPresses)
{
    // 600 high, one group: slot s covers [ch + s * gh / 27, ch + (s + 1) * gh / 27)
    // with ch = gh / 27 = 21.43; "b" is [64.3, 85.7), "c" [85.7, 107.1).
    KDAlphabetLine line(QRectF(0, 0, 30, 600));
    RecordingDelegate delegate;
    line.setDelegate(&delegate);

    press(&line, 70);
    move(&line, 80);
    move(&line, 90);
    move(&line, 100);
    EXPECT_EQ(delegate.takeCalls(), (QStringList{QStringLiteral("b:0"), QStringLiteral("c:0")}));
    // "#" is index 0 and "a" is 1, so "c" is 3.
    EXPECT_EQ(line.currentIndex(), 3);
    EXPECT_EQ(line.currentGroup(), 0);
    release(&line, 100);

    // Lifting the finger keeps the slot: touching "c" again says nothing.
    press(&line, 95);
    EXPECT_TRUE(delegate.takeCalls().isEmpty());
    release(&line, 95);

    // Another slot first, then "c" is news again.
    press(&line, 70);
    move(&line, 95);
    EXPECT_EQ(delegate.takeCalls(), (QStringList{QStringLiteral("b:0"), QStringLiteral("c:0")}));

    // "#" of the upper group and of the lower group are different slots.
    line.setDoubleLine(true);
    // 20 lies in the upper "#" slot [15, 25), while 335 and 336 share the lower one [330, 340), so
    // the third press adds nothing.
    press(&line, 20);
    press(&line, 335);
    press(&line, 336);
    EXPECT_EQ(delegate.takeCalls(), (QStringList{QStringLiteral("#:0"), QStringLiteral("#:1")}));
}

// Each touchEvent() temporary sends its event when it is destroyed at the end of the statement, so
// press, move and release arrive one by one. The move jumps from "#" to "z", and the slots in
// between are not reported.
TEST(AlphabetLineTouches, SingleTouchPointDrivesTheIndex)
{
    QPointingDevice* device = QTest::createTouchDevice();
    KDAlphabetLine line(QRectF(0, 0, 30, 600));
    RecordingDelegate delegate;
    line.setDelegate(&delegate);
    line.show();
    // Touch events are delivered through the window, so it has to be exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));

    QTest::touchEvent(&line, device).press(0, QPoint(15, 30));
    QTest::touchEvent(&line, device).move(0, QPoint(15, 599));
    QTest::touchEvent(&line, device).release(0, QPoint(15, 599));
    EXPECT_EQ(delegate.takeCalls(), (QStringList{QStringLiteral("#:0"), QStringLiteral("z:0")}));

    // Too short for two groups: touches do not reach the delegate.
    line.setDoubleLine(true);
    line.resize(30, 140);
    QTest::touchEvent(&line, device).press(0, QPoint(15, 10));
    QTest::touchEvent(&line, device).release(0, QPoint(15, 10));
    EXPECT_TRUE(delegate.calls.isEmpty());
}

// ---------------------------------------------------------------------------
// Views that are tiny or not laid out yet

TEST(AlphabetLineSizes, TouchesBeforeTheFirstPaintUseTheCurrentSize)
{
    for (bool doubleLine : {false, true}) {
        SCOPED_TRACE(doubleLine);
        KDAlphabetLine line(QRectF(0, 0, 30, 600));
        line.setDoubleLine(doubleLine);
        RecordingDelegate delegate;
        line.setDelegate(&delegate);
        // Never painted.
        press(&line, 599);
        EXPECT_EQ(delegate.takeCalls(), QStringList{doubleLine ? QStringLiteral("z:1") : QStringLiteral("z:0")});
        // Resized and still not painted.
        line.resize(30, 100);
        // 21 tells the old size from the new one. At 600 points it would lie on the magnifier
        // (21.43 points high) with one group and on the upper "#" with two; at 100 points it is
        // "#" or nothing.
        press(&line, 21);
        EXPECT_EQ(delegate.takeCalls(), doubleLine ? QStringList() : QStringList{QStringLiteral("#:0")});
    }
}

// The heights run from 0 to 149, one point below the 150 at which two groups were drawn above.
// Whatever the height, positions must be finite and inside the widget, and no report may name a
// group other than 0 or 1.
TEST(AlphabetLineSizes, TinyAndEmptyIndexesStaySane)
{
    for (bool doubleLine : {false, true}) {
        for (int h : {0, 1, 2, 3, 5, 14, 15, 16, 29, 45, 149}) {
            SCOPED_TRACE(QStringLiteral("double=%1 h=%2").arg(doubleLine).arg(h).toStdString());
            RecordingLine line(QRectF(0, 0, 30, h));
            line.setDoubleLine(doubleLine);
            RecordingDelegate delegate;
            line.setDelegate(&delegate);

            // Touches first (no paint yet), then paint, then touches again.
            for (int pass = 0; pass < 2; ++pass) {
                // Starts above the widget and ends below it in half-point steps, so both edges and
                // points outside are tried.
                for (qreal y = -2; y <= h + 2; y += 0.5)
                    press(&line, y);
                const auto drawn = line.paintOnce();
                for (const auto& d : drawn) {
                    EXPECT_TRUE(std::isfinite(d.point.y()));
                    EXPECT_GE(d.point.y(), 0);
                    EXPECT_LE(d.point.y(), h);
                }
            }
            EXPECT_TRUE(std::isfinite(line.currentCharacterHeight()));
            EXPECT_TRUE(std::isfinite(line.currentGroupHeight()));
            EXPECT_GE(line.currentCharacterHeight(), 0);
            EXPECT_GE(line.currentGroupHeight(), 0);
            EXPECT_GE(line.currentIndex(), -1);
            // 26 is "z", the last of the 27 slots.
            EXPECT_LE(line.currentIndex(), 26);
            for (const QString& call : delegate.calls) {
                // Takes what follows the first colon, "0" for "#:0", so a group of -1 would be
                // caught here.
                const QString group = call.section(QLatin1Char(':'), 1);
                EXPECT_TRUE(call == QStringLiteral("search") || group == QStringLiteral("0") ||
                            group == QStringLiteral("1"))
                    << call.toStdString();
            }
            // Two groups fit at none of these heights. One group answers from 1 point on, as y = 0
            // then lies on the magnifier.
            if (h == 0 || doubleLine) // nothing to touch
                EXPECT_TRUE(delegate.calls.isEmpty());
            else // the magnifier at least
                EXPECT_TRUE(delegate.calls.contains(QStringLiteral("search")));
        }
    }
}

TEST(AlphabetLineSizes, NegativeFrameGivesAnEmptyIndex)
{
    // What a list that is not laid out yet computes: (W - 30, 64, 30, H - 128).
    RecordingLine line(QRectF(-30, 64, 30, -128));
    // A negative height has to end up as 0 while the width stays as given.
    EXPECT_EQ(line.size(), QSize(30, 0));
    RecordingDelegate delegate;
    line.setDelegate(&delegate);
    press(&line, 0);
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_GE(line.currentGroupHeight(), 0);
    line.paintOnce();
}

// ---------------------------------------------------------------------------
// Pictures for the eye

TEST(AlphabetLineScreenshots, RendersSingleAndDoubleIndexes)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // Creates missing parent directories too, and succeeds when the directory already exists.
    QDir().mkpath(dir);
    struct Shot {
        const char* name;
        int height;
        bool doubleLine;
    };
    for (const Shot s : {Shot{"alphabet-line-single-600.png", 600, false},
                         Shot{"alphabet-line-single-300.png", 300, false},
                         Shot{"alphabet-line-double-600.png", 600, true}}) {
        KDAlphabetLine line(QRectF(0, 0, 30, s.height));
        line.setDoubleLine(s.doubleLine);
        const qreal dpr = 2;
        // The image has two pixels per point, 60 by 1200 for the tallest index. The ratio must be
        // set before rendering, or the index would fill just the top left quarter.
        QImage image(QSize(30, s.height) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(QColor(28, 28, 30));
        line.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QString path = dir + QLatin1Char('/') + QString::fromUtf8(s.name);
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        // Something light was drawn on the dark ground.
        bool drewSomething = false;
        // The ground has a grey value of 28, so a pixel above 100 comes from the drawing. Testing
        // the flag in both loop conditions ends the search at the first hit.
        for (int y = 0; y < image.height() && !drewSomething; ++y)
            for (int x = 0; x < image.width() && !drewSomething; ++x)
                drewSomething = qGray(image.pixel(x, y)) > 100;
        EXPECT_TRUE(drewSomething) << s.name;
    }
}
