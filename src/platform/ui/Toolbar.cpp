/*
 * Arranges widgets and flexible spaces in a row, paints the bar behind them and draws the built-in
 * symbols for bar buttons. setItems stores the entries in two parallel lists, and layoutItems
 * reads both to place the widgets, after a new item list and after a resize. The two lists must
 * keep the same length and order, because layoutItems and items() index them together. Symbols
 * pass from outline to image to button and use no state of a bar.
 */
#include "platform/ui/Toolbar.h"

#include "platform/ui/Button.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace ui {

namespace {

constexpr int kEdge = 12;
constexpr int kGap = 8;
constexpr qreal kSymbolHeight = 22;
const QColor kTint(0, 122, 255);

qreal screenDensity()
{
    // Without a screen the density is 1, so an image still gets a usable size.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? std::max<qreal>(1, screen->devicePixelRatio()) : 1;
}

// The symbol's outline on a 22 x 22 grid.
void drawSymbol(QPainter& p, Toolbar::SystemItem item)
{
    switch (item) {
    case Toolbar::SystemItem::Add:
        p.drawLine(QPointF(11, 2), QPointF(11, 20));
        p.drawLine(QPointF(2, 11), QPointF(20, 11));
        break;
    case Toolbar::SystemItem::Organize: {
        // A folder with a downward arrow on it.
        QPainterPath folder;
        folder.moveTo(1.5, 5);
        folder.lineTo(8, 5);
        folder.lineTo(10, 7.5);
        folder.lineTo(20.5, 7.5);
        folder.lineTo(20.5, 19.5);
        folder.lineTo(1.5, 19.5);
        folder.closeSubpath();
        p.drawPath(folder);
        p.drawLine(QPointF(11, 10), QPointF(11, 17));
        p.drawLine(QPointF(8, 14), QPointF(11, 17));
        p.drawLine(QPointF(14, 14), QPointF(11, 17));
        break;
    }
    case Toolbar::SystemItem::Trash: {
        p.drawLine(QPointF(2, 5), QPointF(20, 5));
        QPainterPath lid;
        lid.moveTo(8, 5);
        lid.lineTo(8, 2.5);
        lid.lineTo(14, 2.5);
        lid.lineTo(14, 5);
        p.drawPath(lid);
        QPainterPath can;
        can.moveTo(4, 5);
        can.lineTo(5.5, 20.5);
        can.lineTo(16.5, 20.5);
        can.lineTo(18, 5);
        p.drawPath(can);
        p.drawLine(QPointF(9, 9), QPointF(9, 17));
        p.drawLine(QPointF(13, 9), QPointF(13, 17));
        break;
    }
    }
}

} // namespace

Toolbar::Toolbar(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Toolbar::setItems(const QList<QWidget*>& items)
{
    // A screen swaps items in and out (play and pause) and keeps the one
    // off the bar for the next swap: it is hidden, not deleted.
    for (const QPointer<QWidget>& old : std::as_const(m_items)) {
        if (old && !items.contains(old.data()))
            old->hide();
    }
    m_items.clear();
    m_flexible.clear();
    for (QWidget* item : items) {
        m_items.append(item);
        // A widget deleted elsewhere also leaves a null pointer in m_items, so this flag is what
        // tells a space from a vanished widget.
        m_flexible.append(item == nullptr);
        if (item) {
            // Moving to a new parent hides a widget, hence the show() after it; that also brings
            // back one hidden by an earlier swap.
            item->setParent(this);
            item->show();
        }
    }
    layoutItems();
}

QList<QWidget*> Toolbar::items() const
{
    QList<QWidget*> list;
    for (int i = 0; i < m_items.size(); ++i)
        list.append(m_flexible.at(i) ? nullptr : m_items.at(i).data());
    return list;
}

QImage Toolbar::systemImage(SystemItem item, const QColor& tint)
{
    const qreal dpr = screenDensity();
    // At density 2 the image is 44 pixels a side; setDevicePixelRatio then lets the painter work
    // in 22 units, matching the grid of drawSymbol.
    const int side = qRound(kSymbolHeight * dpr);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tint.isValid() ? tint : kTint, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    drawSymbol(p, item);
    return image;
}

Button* Toolbar::systemButton(SystemItem item, QWidget* parent)
{
    auto* button = new Button(parent);
    button->setImage(systemImage(item, button->tintColor()));
    button->resize(44, int(Height));
    return button;
}

QSize Toolbar::sizeHint() const
{
    return QSize(320, int(Height));
}

void Toolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutItems();
}

void Toolbar::setBarStyle(BarStyle style)
{
    m_barStyle = style;
    setAttribute(Qt::WA_TranslucentBackground, style == BarStyle::BlackTranslucent);
    update();
}

void Toolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_barStyle == BarStyle::BlackTranslucent) {
        p.fillRect(rect(), QColor(0, 0, 0, 160));
        return;
    }
    p.fillRect(rect(), QColor(247, 247, 247));
    p.fillRect(QRectF(0, 0, width(), 0.5), QColor(0, 0, 0, 76));
}

// The first pass measures the widgets and counts the spaces, the second places them. With a width
// of 320 and two 44-wide widgets around one space, 320 - 24 - 88 - 8 leaves 200: the widgets land
// at x = 12 and x = 264, the second ending at 308, 12 short of the edge.
void Toolbar::layoutItems()
{
    const int h = height();
    int fixed = 0;
    int widgets = 0;
    int spaces = 0;
    QList<int> widths;
    for (int i = 0; i < m_items.size(); ++i) {
        QWidget* item = m_flexible.at(i) ? nullptr : m_items.at(i).data();
        int w = 0;
        if (item) {
            w = std::max(item->sizeHint().width(), 44);
            fixed += w;
            ++widgets;
        } else if (m_flexible.at(i)) {
            ++spaces;
        }
        widths.append(w);
    }
    const int gaps = std::max(0, widgets - 1) * kGap;
    // When the widgets need more than the width, the spaces shrink to 0 and the row runs past the
    // right edge.
    const int free = std::max(0, width() - 2 * kEdge - fixed - gaps);
    // Integer division: 200 over three spaces gives 66 each, and the 2 pixels left over stay at
    // the right.
    const int space = spaces > 0 ? free / spaces : 0;
    int x = kEdge;
    bool first = true;
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_flexible.at(i)) {
            x += space;
            continue;
        }
        QWidget* item = m_items.at(i).data();
        // A widget deleted since setItems takes neither width nor gap.
        if (!item)
            continue;
        if (!first)
            x += kGap;
        first = false;
        item->setGeometry(x, 0, widths.at(i), h);
        x += widths.at(i);
    }
}

} // namespace ui
