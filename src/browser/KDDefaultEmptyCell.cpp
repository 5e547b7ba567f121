/*
 * Draws the large icon and title of an empty list and keeps them centred as one block. The mode
 * layouts choose an icon side and a font, and layoutForSize applies them through
 * kdPlaceEmptyStateViews. Later resizes and new items go through layoutSubviews, which reuses the
 * side and font currently on the views.
 */
#include "browser/KDDefaultEmptyCell.h"

#include "browser/KDListViewElement.h"
#include "browser/KDSimpleImageView.h"
#include "browser/KDSystemFont.h"
#include "platform/ui/Label.h"

#include <algorithm>

namespace {

constexpr qreal kTitleFontSize = 25;

} // namespace

// Scales by the smaller side of the cell. For 300 the offset is 100, so the icon side is 128 *
// 0.85, cut to 108, and the font factor is 0.8. At 400 both formulas reach the defaults returned
// early, so there is no jump.
KDEmptyCellMetrics KDEmptyCellMetrics::forSize(const QSizeF& size)
{
    KDEmptyCellMetrics metrics;
    const int m = std::max(0, int(std::min(size.width(), size.height())));
    if (m >= 400)
        return metrics;
    const float offset = float(m - 200);
    metrics.side = std::max(0, int(128.0f * (0.7f + 0.3f * offset / 200.0f)));
    // Fonts keep at least a tenth of their size however small the list.
    metrics.fontFactor = std::max(0.1f, 0.6f + 0.4f * offset / 200.0f);
    return metrics;
}

void kdPlaceEmptyStateViews(QWidget* image, ui::Label* title, const QSizeF& size, int imageSize)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const int a = std::max(0, imageSize);
    const int tw = std::max(0, int(0.9 * w));
    // A zero width would measure the title on one unbounded line.
    const int th = std::max(0, int(title->sizeThatFits(QSizeF(std::max(1, tw), h)).height()));
    // The halves of th and a are integer divisions. With h = 400, a = 128 and th = 30, the icon
    // runs from 119 to 247 and the title from 251 to 281, a block centred on 200.
    image->setGeometry(QRectF(w / 2 - a / 2.0, h / 2 - (th + 5) / 2 - a / 2.0, a, a).toRect());
    title->setGeometry(QRectF(0.05 * w, h / 2 + 2 - th / 2 + a / 2, tw, th).toRect());
}

KDDefaultEmptyCell::KDDefaultEmptyCell(QWidget* parent)
    : KDCollectionViewCell(parent)
{
    setBackgroundView(nullptr);
    setSelectedBackgroundView(nullptr);
    m_image = new KDSimpleImageView(contentView());
    m_image->setGeometry(0, 0, 128, 128);
    m_title = new ui::Label(contentView());
    m_title->setGeometry(0, 0, 128, 100);
    m_title->setTextAlignment(Qt::AlignHCenter);
    m_title->setTextColor(Qt::white);
    m_title->setShadowColor(Qt::black);
    m_title->setShadowOffset(QPointF(1, 1));
    m_title->setFont(kdSystemFont(kTitleFontSize));
    m_title->setAdjustsFontSizeToFitWidth(true);
    m_title->setMinimumScaleFactor(0.5);
}

void KDDefaultEmptyCell::setItem(const std::shared_ptr<KDListViewElement>& item, bool)
{
    if (!item)
        return;
    m_title->setText(item->name());
    m_image->setIcon(item->icon());
    // The title's height depends on its text, so a new item needs a new placement even when the
    // size is unchanged.
    layoutSubviews();
    setAccessibleName(item->name());
}

void KDDefaultEmptyCell::resizeEvent(QResizeEvent* event)
{
    KDCollectionViewCell::resizeEvent(event);
    layoutSubviews();
}

void KDDefaultEmptyCell::layoutSubviews()
{
    // The content view fills the cell; the cell's own size is current even
    // before a hidden cell has processed its resize.
    layoutForSize(size(), m_image->width(), m_title->font());
}

void KDDefaultEmptyCell::layoutForSize(const QSizeF& size, int imageSize, const QFont& textFont)
{
    // The font must be set first, because the placement measures the title with it.
    m_title->setFont(textFont);
    kdPlaceEmptyStateViews(m_image, m_title, size, imageSize);
}

void KDDefaultEmptyCell::iconsView_applyLayoutWithSize(const QSizeF& size)
{
    layoutForSize(size, 128, kdSystemFont(kTitleFontSize));
}

void KDDefaultEmptyCell::tilesView_applyLayoutWithSize(const QSizeF& size)
{
    const KDEmptyCellMetrics metrics = KDEmptyCellMetrics::forSize(size);
    // For a smaller side of 300 this gives a 108 icon and a title font of 25 * 0.8 = 20.
    layoutForSize(size, metrics.side, kdSystemFont(kTitleFontSize * metrics.fontFactor));
}

void KDDefaultEmptyCell::columnsView_applyLayoutWithSize(const QSizeF& size)
{
    tilesView_applyLayoutWithSize(size);
}
