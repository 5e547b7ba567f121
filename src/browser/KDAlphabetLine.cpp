/*
 * Draws a vertical strip of index labels and turns the height of a press into a slot that is
 * reported to the delegate. Drawing, hit testing and the size getters share one cached Metrics
 * value, which metrics() recomputes when the widget size or the line mode differs from the one it
 * was made for. Mouse and touch handlers both end in updateCurrentIndex(), which works from
 * heights alone and does not look at the drawn labels. The painter pointer is set for the length
 * of one paint event, and drawText() relies on it.
 */
#include "browser/KDAlphabetLine.h"

#include "platform/ui/Symbols.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>

#include <algorithm>

namespace {

// Labels shorter than this get abbreviated with dots.
constexpr double kMinimumCharacterHeight = 15;
// Two groups need at least this much height; below it nothing is drawn.
constexpr double kMinimumDoubleLineHeight = 150;
// Slots per group: "#" and the 26 letters.
constexpr int kSlotsPerGroup = 27;

// The code point lies above U+FFFF and does not fit one QChar, so the text is built from UCS-4 and
// the font check in drawText() takes the code point itself.
constexpr char32_t kMagnifierCodePoint = 0x1F50D;
const QString kMagnifierText = QString::fromUcs4(&kMagnifierCodePoint, 1);

} // namespace

KDAlphabetLine::KDAlphabetLine(const QRectF& frame, QWidget* parent)
    : QWidget(parent)
{
    for (char c = 'A'; c <= 'Z'; ++c)
        m_alphabet.append(QString(QLatin1Char(c)));
    m_font = QApplication::font();
    m_font.setPixelSize(10);
    // Clear background: whatever lies below shows through.
    setAutoFillBackground(false);
    // Without this attribute Qt delivers touches as mouse events and the touch branch of event()
    // is not reached.
    setAttribute(Qt::WA_AcceptTouchEvents);
    // A frame computed from a parent that is not laid out yet may come out
    // with a negative size; such an index is simply empty.
    setGeometry(QRectF(frame.topLeft(), frame.size().expandedTo(QSizeF(0, 0))).toRect());
}

void KDAlphabetLine::setDoubleLine(bool doubleLine)
{
    if (m_doubleLine == doubleLine)
        return;
    m_doubleLine = doubleLine;
    // A repaint is enough: the cached metrics carry the mode they were made for, so the next
    // metrics() call notices the change.
    update();
}

double KDAlphabetLine::currentCharacterHeight() const
{
    return metrics().characterHeight;
}

double KDAlphabetLine::currentGroupHeight() const
{
    return metrics().groupHeight;
}

bool KDAlphabetLine::isIndexVisible() const
{
    return metrics().visible;
}

QStringList KDAlphabetLine::currentLabels() const
{
    const Metrics& m = metrics();
    if (!m.visible)
        return {};
    return QStringList{searchLabel()} + m.labels;
}

// The cache key is the size and the mode; the alphabet can be left out because only the
// constructor fills it. The initial size of -1 by -1 matches no widget, so the first call
// computes. The returned reference points into the cache, and its contents change with the next
// recomputation.
const KDAlphabetLine::Metrics& KDAlphabetLine::metrics() const
{
    const QSizeF size(width(), height());
    if (m_metrics.size != size || m_metrics.doubleLine != m_doubleLine)
        m_metrics = computeMetrics(size, m_doubleLine, m_alphabet);
    return m_metrics;
}

KDAlphabetLine::Metrics KDAlphabetLine::computeMetrics(const QSizeF& size, bool doubleLine,
                                                       const QStringList& alphabet)
{
    Metrics m;
    m.size = size;
    m.doubleLine = doubleLine;
    // A view that has not been laid out yet may be empty; never work with a
    // negative height.
    const double h = std::max<double>(0, size.height());
    auto letterAt = [&alphabet](int index) {
        return index >= 0 && index < alphabet.size() ? alphabet.at(index) : QString();
    };

    if (!doubleLine) {
        m.visible = true;
        // The 27 slots and the magnifier share the height, so the full alphabet is shown from a
        // height of 420 up, where 420 / 28 = 15.
        double ch = h / (kSlotsPerGroup + 1);
        m.labels.append(QStringLiteral("#"));
        if (ch >= kMinimumCharacterHeight) {
            m.labels += alphabet;
        } else {
            // Room for k labels of 30 points below the magnifier: every k-1th
            // letter with a dot between, then "Z".
            const int k = std::max(0, int((h - kMinimumCharacterHeight) / 30));
            // k - 1 is a divisor below, so k must be at least 2; a shorter strip shows just "#"
            // and "Z". A height of 200 gives k = 6 and a step of 5.2, hence A, F, K, P and U, each
            // followed by a dot.
            if (k >= 2) {
                for (int g = 0; g <= k - 2; ++g) {
                    m.labels.append(letterAt(int(26.0f / float(k - 1) * float(g))));
                    m.labels.append(dotLabel());
                }
            }
            m.labels.append(QStringLiteral("Z"));
            // The shortened set is spread over the whole height again: at 200, 12 labels and the
            // magnifier get 200 / 13, about 15.4 each.
            ch = h / (m.labels.size() + 1);
        }
        m.characterHeight = ch;
        m.groupHeight = h - ch;
        return m;
    }

    if (h < kMinimumDoubleLineHeight) {
        m.visible = false;
        return m;
    }
    m.visible = true;
    // A height of 400 gives 365 / 2, cut to 182.
    const int e = int((h - 15 - 20) * 0.5); // height of one group
    m.labels.append(QStringLiteral("#"));
    // From 60 up n is at least 2, which keeps the divisor n - 1 above zero. With e = 182, n is 6
    // and the group gets 12 labels; below 60 it has just "#" and "Z".
    if (e >= 60) {
        const int n = e / 30;
        for (int g = 0; g <= n - 2; ++g) {
            m.labels.append(letterAt(int(26.0f / float(n - 1) * float(g))));
            m.labels.append(dotLabel());
        }
    }
    m.labels.append(QStringLiteral("Z"));
    // Integer division makes the label height whole, and the group height is rebuilt from it, so a
    // group can be a little shorter than e: 182 / 12 is 15 and the group is 180 high.
    const int ch = e / int(m.labels.size());
    m.characterHeight = ch;
    m.groupHeight = double(ch) * double(m.labels.size());
    return m;
}

void KDAlphabetLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_painter = &painter;
    if (m_doubleLine)
        drawDoubleLine();
    else
        drawSingleLine();
    // The painter dies with this function, so the pointer must not outlive it.
    m_painter = nullptr;
}

void KDAlphabetLine::drawSingleLine()
{
    const Metrics& m = metrics();
    const double ch = m.characterHeight;
    const double x = width() * 0.5;
    const QStringList labels = QStringList{searchLabel()} + m.labels;
    for (int i = 0; i < labels.size(); ++i)
        drawText(labels.at(i), m_font, QPointF(x, i * ch + ch * 0.5));
}

void KDAlphabetLine::drawDoubleLine()
{
    const Metrics& m = metrics();
    if (!m.visible)
        return;
    const double ch = m.characterHeight;
    const double x = width() * 0.5;
    // The lower group is anchored to the bottom edge: at height 400, 12 labels of 15 start at 220.
    // updateCurrentIndex() uses the same start, h - gh, so the two must change together.
    const double lowerTop = height() - double(m.labels.size()) * ch;
    drawText(searchLabel(), m_font, QPointF(x, ch * 0.5));
    for (int i = 0; i < m.labels.size(); ++i)
        drawText(m.labels.at(i), m_font, QPointF(x, i * ch + ch * 0.5 + ch));
    for (int i = 0; i < m.labels.size(); ++i)
        drawText(m.labels.at(i), m_font, QPointF(x, i * ch + ch * 0.5 + lowerTop));
}

void KDAlphabetLine::drawText(const QString& text, const QFont& font, const QPointF& point)
{
    if (!m_painter)
        return;
    const QFontMetricsF fm(font);
    const QColor color = QColor::fromRgbF(2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0);
    if (text == searchLabel() && !fm.inFontUcs4(kMagnifierCodePoint)) {
        // No font here can show the magnifier: draw the symbol instead, as
        // high as a label.
        if (m_magnifier.isNull())
            m_magnifier = ui::Symbols::image(QStringLiteral("magnifyingglass"), color, fm.height() * 0.8);
        // If the symbol gave no image, the code falls through and draws the magnifier character as
        // text.
        if (!m_magnifier.isNull()) {
            const QSizeF size = m_magnifier.deviceIndependentSize();
            m_painter->drawImage(QRectF(point.x() - size.width() * 0.5, point.y() - size.height() * 0.5,
                                        size.width(), size.height()),
                                 m_magnifier);
            return;
        }
    }
    const QString shown = text == searchLabel() ? kMagnifierText : text;
    const QSizeF size(fm.horizontalAdvance(shown), fm.height());
    const QRectF rect(point.x() - size.width() * 0.5, point.y() - size.height() * 0.5, size.width(),
                      size.height());
    m_painter->setFont(font);
    m_painter->setPen(color);
    m_painter->drawText(rect, Qt::AlignCenter | Qt::TextDontClip, shown);
}

void KDAlphabetLine::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

void KDAlphabetLine::updateCurrentIndex(const QPointF& point)
{
    const Metrics& m = metrics();
    const double h = std::max(0, height());
    const double ch = m.characterHeight;
    const double gh = m.groupHeight;
    // The cut to a whole number goes towards zero, so a press at -0.5 counts as 0 and still hits
    // the magnifier.
    const double y = double(qint64(point.y()));

    if (y < 0 || y >= h)
        return;
    qint64 group = -1;
    qint64 index = 0;
    if (y < ch) {
        group = -1;
        index = 0;
    } else if (y < gh + ch) {
        if (gh <= 0)
            return;
        group = 0;
        // At height 448, ch is 16 and gh is 432, so y = 100 gives 84 * 27 / 432 = 5.25, slot 5,
        // the letter "e". As y - ch is below gh here, the index stays below 27.
        index = qint64((y - ch) * kSlotsPerGroup / gh);
    } else if (m.doubleLine && gh > 0 && y >= h - gh) {
        group = 1;
        index = qint64((y - (h - gh)) * kSlotsPerGroup / gh);
    } else {
        return; // between the groups, or below the only one
    }

    if (group == m_currentGroup && index == m_currentIndex)
        return;
    // Stored before the delegate is called, so a nested call for the same slot stops at the check
    // above. It is stored without a delegate too, so one set later does not hear of this slot
    // until another has been touched.
    m_currentGroup = group;
    m_currentIndex = index;
    if (!m_delegate)
        return;
    if (group == -1)
        m_delegate->alphabetLineSearchIconPressed();
    else if (index == 0)
        m_delegate->alphabetLineNumberIconPressedForGroup(group);
    else if (index <= 26)
        m_delegate->alphabetLineCharIconPressed(char16_t(u'a' + (index - 1)), group);
}

void KDAlphabetLine::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isIndexVisible()) {
        event->accept();
        updateCurrentIndex(event->position());
        return;
    }
    QWidget::mousePressEvent(event);
}

void KDAlphabetLine::mouseMoveEvent(QMouseEvent* event)
{
    // In a move event button() is NoButton, so the held button has to be read from buttons().
    if ((event->buttons() & Qt::LeftButton) && isIndexVisible()) {
        event->accept();
        updateCurrentIndex(event->position());
        return;
    }
    QWidget::mouseMoveEvent(event);
}

// Accepting a touch keeps Qt from also turning it into mouse events. Of several touch points the
// first one is followed. The end of a touch is consumed without a report, so the last slot stays
// current.
bool KDAlphabetLine::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (isIndexVisible() && !touch->points().isEmpty()) {
            event->accept();
            updateCurrentIndex(touch->points().first().position());
            return true;
        }
        break;
    }
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (isIndexVisible()) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}
