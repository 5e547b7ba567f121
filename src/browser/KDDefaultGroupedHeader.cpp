/*
 * Builds a header strip with a background, a square icon and a shadowed title, and keeps the three
 * placed by one geometry routine. The constructor, each resize and each application of layout
 * attributes end in layoutSubviews(), so positions depend only on the current width and height.
 * Changing the text or icon moves nothing.
 */
#include "browser/KDDefaultGroupedHeader.h"

#include "browser/KDSimpleImageView.h"
#include "browser/KDSystemFont.h"
#include "platform/ui/Label.h"

#include <algorithm>

KDDefaultGroupedHeader::KDDefaultGroupedHeader(QWidget* parent)
    : KDCollectionViewHeader(parent)
{
    m_background = new KDHeaderBackgroundView(this);
    m_icon = new KDSimpleImageView(this);
    m_icon->setUsesTrilinearFilter(true);
    m_label = new ui::Label(this);
    m_label->setTextAlignment(Qt::AlignLeft);
    m_label->setTextColor(Qt::white);
    m_label->setShadowColor(Qt::black);
    m_label->setShadowOffset(QPointF(1, 1));
    m_label->setFont(kdSystemFont(18));
    layoutSubviews();
}

void KDDefaultGroupedHeader::setText(const QString& text, const QString&, const QString& icon)
{
    m_label->setText(text);
    m_icon->setIcon(icon);
}

void KDDefaultGroupedHeader::applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes)
{
    KDCollectionViewHeader::applyLayoutAttributes(attributes);
    const int mode = viewMode();
    // Modes 1, 2 and 3 set a font here; in another mode the label keeps the one it had.
    if (mode == 1 || mode == 2)
        m_label->setFont(kdSystemFont(18));
    else if (mode == 3)
        m_label->setFont(kdSystemFont(16));
    layoutSubviews();
}

void KDDefaultGroupedHeader::resizeEvent(QResizeEvent* event)
{
    KDCollectionViewHeader::resizeEvent(event);
    layoutSubviews();
}

void KDDefaultGroupedHeader::layoutSubviews()
{
    const qreal w = width();
    const qreal h = height();
    m_background->setGeometry(rect());
    const int g = w < 500 ? 25 : 40;
    // The icon is as tall as the header less 8 above and below. At 320 by 56 the margin is 25, the
    // side 40, and the label runs from x 75 to 310, leaving 10 at the right.
    const int l = std::max(0, int(h - 16));
    m_icon->setGeometry(g, 8, l, l);
    m_label->setGeometry(QRectF(l + g + 10, 0, std::max<qreal>(0, w - 20 - l - g), h).toRect());
}
