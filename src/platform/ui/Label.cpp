#include "platform/ui/Label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace ui {

struct Label::Layout {
    QSizeF size;
};

Label::Label(QWidget* parent)
    : QWidget(parent)
{
    QFont f = font();
    f.setPixelSize(17);
    setFont(f);
}

Label::Label(const QString& text, QWidget* parent)
    : Label(parent)
{
    setText(text);
}

QString Label::text() const { return m_text.string(); }

void Label::setText(const QString& text)
{
    m_text = AttributedString(text);
    updateGeometry();
    update();
}

void Label::setAttributedText(const AttributedString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

void Label::setTextColor(const QColor& color) { m_textColor = color; update(); }
void Label::setShadowColor(const QColor& color) { m_shadowColor = color; update(); }
void Label::setShadowOffset(const QPointF& offset) { m_shadowOffset = offset; update(); }
void Label::setTextAlignment(Qt::Alignment alignment) { m_alignment = alignment & Qt::AlignHorizontal_Mask; update(); }
void Label::setNumberOfLines(int lines) { m_numberOfLines = qMax(0, lines); updateGeometry(); update(); }
void Label::setLineBreakMode(LineBreakMode mode) { m_lineBreakMode = mode; updateGeometry(); update(); }
void Label::setAdjustsFontSizeToFitWidth(bool adjusts) { m_adjustsFontSize = adjusts; update(); }
void Label::setMinimumScaleFactor(qreal factor) { m_minimumScaleFactor = qBound<qreal>(0, factor, 1); update(); }
void Label::setClipsToBounds(bool clips) { m_clipsToBounds = clips; update(); }

qreal Label::actualScaleFactor() const { return actualScaleFactor(width()); }
qreal Label::actualScaleFactor(qreal) const { return 1; }

Label::Layout Label::layoutText(qreal, qreal) const
{
    QFontMetricsF fm(font());
    return Layout { QSizeF(fm.horizontalAdvance(text()), fm.height()) };
}

QSizeF Label::sizeThatFits(const QSizeF&) const
{
    const QSizeF s = layoutText(0, 1).size;
    return QSizeF(std::ceil(s.width()), std::ceil(s.height()));
}

void Label::sizeToFit() { resize(sizeThatFits(QSizeF()).toSize()); }
QSize Label::sizeHint() const { return sizeThatFits(QSizeF()).toSize(); }
QSize Label::minimumSizeHint() const { return QSize(0, 0); }
int Label::heightForWidth(int width) const { return int(sizeThatFits(QSizeF(width, 0)).height()); }

void Label::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(m_textColor);
    p.drawText(rect(), int(m_alignment | Qt::AlignVCenter), text());
}

void Label::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace ui
