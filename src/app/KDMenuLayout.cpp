/*
 * Computes where the home menu's tiles go. One layout object hands the same big-tile formatter
 * class to three view modes and a separate strip formatter to the minimized mode. In both
 * formatters prepareLayout measures the bounds and stores the results that frameForItemAtIndexPath
 * reads later, so it has to run first and again after a resize.
 */
#include "app/KDMenuLayout.h"

#include <algorithm>

KDMenuLayout::KDMenuLayout(QObject* parent)
    : KDCollectionViewLayout(parent)
{
    setIconsViewFormatter(formatterClass<KDMenuNormalLayout>());
    setTilesViewFormatter(formatterClass<KDMenuNormalLayout>());
    setColumnsViewFormatter(formatterClass<KDMenuNormalLayout>());
    setMinimizedViewFormatter(formatterClass<KDMenuMinimizedLayout>());
}

// ---------------------------------------------------------------------------
// KDMenuNormalLayout

void KDMenuNormalLayout::prepareLayout()
{
    m_bounds = boundsSize();
    const qreal w = m_bounds.width();
    const qreal h = m_bounds.height();
    m_tall = h > w;
    if (m_tall) {
        // The 15 and 20 reserve three and four gaps of 5 points. For 320 by 480 the candidates are
        // 152.5, 153.3 and 256, giving a side of 152 and gaps of about 5.3 across and 6 down.
        m_size = kdlayout::clampSide(kdlayout::truncated(std::min({(w - 15) * 0.5, (h - 20) / 3, 256.0})));
        m_padding = QSizeF(kdlayout::clampGap((w - 2 * m_size) / 3), kdlayout::clampGap((h - 3 * m_size) * 0.25));
    } else {
        m_size = kdlayout::clampSide(kdlayout::truncated(std::min({(w - 20) / 3, (h - 15) * 0.5, 256.0})));
        m_padding = QSizeF(kdlayout::clampGap((w - 3 * m_size) * 0.25), kdlayout::clampGap((h - 2 * m_size) / 3));
    }
}

QRectF KDMenuNormalLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    const int i = indexPath.item;
    if (i < 0 || m_size <= 0)
        return QRectF();
    const qreal px = m_padding.width();
    const qreal py = m_padding.height();
    // A tall view fills the left column first, a wide one the top row.
    const int column = m_tall ? i / 3 : i % 3;
    // Item 2 lands at the bottom of the left column in a tall view and at the right end of the top
    // row in a wide one.
    const int row = m_tall ? i % 3 : i / 3;
    return QRectF(px + (px + m_size) * column, py + (py + m_size) * row, m_size, m_size);
}

// ---------------------------------------------------------------------------
// KDMenuMinimizedLayout

void KDMenuMinimizedLayout::prepareLayout()
{
    m_bounds = boundsSize();
    m_strip.prepare(m_bounds);
}

int KDMenuMinimizedLayout::flatIndex(const ui::IndexPath& indexPath) const
{
    // Item 1 of section 2, after sections of 3 and 4 rows, gives 1 + 3 + 4 = 8.
    int index = indexPath.item;
    for (int section = 0; section < indexPath.section; ++section)
        index += numberOfItemsInSection(section);
    return index;
}

QRectF KDMenuMinimizedLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    if (indexPath.item < 0 || indexPath.section < 0)
        return QRectF();
    const std::optional<ui::IndexPath> sel = selected();
    const int index = flatIndex(indexPath);
    // With nothing selected the strip is arranged around index 0, but isSelected stays false for
    // that row too.
    const int selectedIndex = sel ? flatIndex(*sel) : 0;
    const bool isSelected = sel && index == selectedIndex;
    const QRectF frame = m_strip.frame(m_bounds, index, selectedIndex, isSelected);
    return frame.isEmpty() ? QRectF() : frame;
}
