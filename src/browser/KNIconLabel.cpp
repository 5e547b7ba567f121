/*
 * Places two child labels side by side: the mark at its natural width on the left, the text in
 * whatever width remains. Setters that can change the arrangement end in layoutSubviews(), as does
 * a resize, so the child geometry follows the state without a deferred layout pass. Measuring and
 * layout both take the mark's width from iconSize(), which keeps a fitted size in step with what
 * is laid out.
 */
#include "browser/KNIconLabel.h"

#include "platform/ui/Label.h"

#include <algorithm>

KNIconLabel::KNIconLabel(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_iconLabel = new ui::Label(this);
    m_iconLabel->setClipsToBounds(true);
    m_iconLabel->setLineBreakMode(ui::Label::LineBreakMode::Clip);
    m_iconLabel->hide();
    m_textLabel = new ui::Label(this);
    m_textLabel->setLineBreakMode(ui::Label::LineBreakMode::TruncateTail);
    layoutSubviews();
}

void KNIconLabel::setIcon(const std::optional<ui::AttributedString>& icon)
{
    // An empty string counts as no icon, just like no value, so the text then starts at the left
    // edge.
    m_hasIcon = icon.has_value() && !icon->isEmpty();
    m_iconLabel->setAttributedText(m_hasIcon ? *icon : ui::AttributedString());
    m_iconLabel->setVisible(m_hasIcon);
    layoutSubviews();
}

void KNIconLabel::setText(const QString& text)
{
    m_textLabel->setText(text);
    layoutSubviews();
}

QString KNIconLabel::text() const
{
    return m_textLabel->text();
}

void KNIconLabel::setNumberOfLines(int lines)
{
    m_textLabel->setNumberOfLines(lines);
    layoutSubviews();
}

void KNIconLabel::setTextAlignment(Qt::Alignment alignment)
{
    m_textLabel->setTextAlignment(alignment);
    layoutSubviews();
}

void KNIconLabel::setTextColor(const QColor& color)
{
    // Both labels take the colour even while the icon is hidden. Sizes do not depend on it, so no
    // layout follows.
    m_iconLabel->setTextColor(color);
    m_textLabel->setTextColor(color);
}

void KNIconLabel::setShadowColor(const QColor& color)
{
    m_iconLabel->setShadowColor(color);
    m_textLabel->setShadowColor(color);
}

void KNIconLabel::setShadowOffset(const QPointF& offset)
{
    m_iconLabel->setShadowOffset(offset);
    m_textLabel->setShadowOffset(offset);
}

void KNIconLabel::setFont(const QFont& font)
{
    m_iconLabel->setFont(font);
    m_textLabel->setFont(font);
    layoutSubviews();
}

QFont KNIconLabel::font() const
{
    return m_textLabel->font();
}

QSizeF KNIconLabel::iconSize() const
{
    // Without an icon this is a default QSizeF, whose width and height are -1 rather than 0. Test
    // m_hasIcon before using the result in arithmetic, as the callers here do.
    return m_hasIcon ? m_iconLabel->sizeThatFits(QSizeF()) : QSizeF();
}

QSizeF KNIconLabel::sizeThatFits(const QSizeF& size) const
{
    if (!m_hasIcon)
        return m_textLabel->sizeThatFits(size);
    const qreal iconWidth = iconSize().width();
    // A width that the icon uses up entirely still measures the text in a
    // narrow box, never in an unbounded one.
    const qreal textWidth = size.width() > 0 ? std::max<qreal>(1, size.width() - iconWidth) : 0;
    // With a 16 wide icon, an offered width of 100 measures the text in 84 and adds the 16 back;
    // an offered 10 measures it in 1. The height returned is the text's alone.
    const QSizeF text = m_textLabel->sizeThatFits(QSizeF(textWidth, size.height()));
    return QSizeF(text.width() + iconWidth, text.height());
}

void KNIconLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void KNIconLabel::layoutSubviews()
{
    const qreal w = width();
    const qreal h = height();
    if (!m_hasIcon) {
        m_textLabel->setGeometry(rect());
        return;
    }
    const QSizeF icon = iconSize();
    // The icon is centred vertically: 12 high in a height of 20, it starts at 4. The text takes
    // the full height beside it, and its width stops at 0 when the icon is wider than the view.
    m_iconLabel->setGeometry(QRectF(0, h / 2 - icon.height() / 2, icon.width(), icon.height()).toRect());
    m_textLabel->setGeometry(QRectF(icon.width(), 0, std::max<qreal>(0, w - icon.width()), h).toRect());
}
