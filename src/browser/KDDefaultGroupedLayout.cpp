/*
 * Places the items of all sections as one run, with one formatter for each view mode. Each
 * prepareLayout() first calls calculateCount(), which records the bounds and the number of items
 * before each section, and then derives the cell size, columns and offsets.
 * frameForItemAtIndexPath() turns an index path into a flat index and computes the frame from
 * those stored values, so it depends on a prepareLayout() made for the current counts and bounds.
 */
#include "browser/KDDefaultGroupedLayout.h"

using kdlayout::clampGap;
using kdlayout::clampSide;
using kdlayout::rowsFor;
using kdlayout::truncated;

KDDefaultGroupedLayout::KDDefaultGroupedLayout(QObject* parent)
    : KDCollectionViewLayout(parent)
{
    setIconsViewFormatter(formatterClass<KDDefaultGroupedIconsLayout>());
    setTilesViewFormatter(formatterClass<KDDefaultGroupedTilesLayout>());
    setColumnsViewFormatter(formatterClass<KDDefaultGroupedColumnsLayout>());
    setMinimizedViewFormatter(formatterClass<KDDefaultGroupedMinimizedLayout>());
}

// ---------------------------------------------------------------------------
// Shared counting

void KDDefaultGroupedFormatterBase::calculateCount()
{
    const int sections = numberOfSections();
    m_prevCount.clear();
    m_prevCount.reserve(sections);
    int total = 0;
    for (int section = 0; section < sections; ++section) {
        // Sections of 3, 0 and 4 items give the offsets 0, 3, 3 and a total of 7, so item 1 of
        // section 2 has flat index 4. An empty section simply repeats the offset.
        m_prevCount.append(total);
        total += numberOfItemsInSection(section);
    }
    m_itemsCount = total;
    m_bounds = boundsSize();
}

int KDDefaultGroupedFormatterBase::flatIndex(const ui::IndexPath& indexPath) const
{
    // The range is checked against the offsets saved by calculateCount(), so before the first
    // preparation every path gives -1 and the frames come out empty.
    if (indexPath.section < 0 || indexPath.section >= m_prevCount.size() || indexPath.item < 0)
        return -1;
    return m_prevCount[indexPath.section] + indexPath.item;
}

// ---------------------------------------------------------------------------
// Icons

void KDDefaultGroupedIconsLayout::prepareLayout()
{
    calculateCount();
    const qreal w = m_bounds.width();
    const qreal h = m_bounds.height();
    // n columns need 205 * n + 5 of width, which keeps gaps of at least 5. A width of 1000 gives 4
    // columns and gaps of (1000 - 800) / 5 = 40.
    m_columnsCount = truncated((w - 5) / 205);
    m_size = 200;
    if (m_columnsCount < 1) {
        // Below a width of 210 one column remains and its cell shrinks to the width less 10. The
        // count must not stay 0, because the frame code divides by it.
        m_columnsCount = 1;
        m_size = clampSide(truncated(w - 10));
    }
    m_rowsCount = rowsFor(m_itemsCount, m_columnsCount);
    const qreal contentHeight = qreal(m_size + 5) * m_rowsCount + 5;
    const qreal dx = clampGap((w - qreal(m_size) * m_columnsCount) / (m_columnsCount + 1));
    // Content shorter than the view is centred vertically; taller content starts at the top.
    const qreal dy = contentHeight < h ? (h - contentHeight) / 2 : 0;
    m_delta = QPointF(dx, dy);
    m_contentSize = QSizeF(w, contentHeight);
}

QRectF KDDefaultGroupedIconsLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    const int k = flatIndex(indexPath);
    if (k < 0)
        return QRectF();
    const qreal dx = m_delta.x();
    return QRectF(dx + (dx + m_size) * (k % m_columnsCount),
                  m_delta.y() + 5 + qreal(k / m_columnsCount) * (m_size + 5), m_size, m_size);
}

// ---------------------------------------------------------------------------
// Tiles

void KDDefaultGroupedTilesLayout::prepareLayout()
{
    calculateCount();
    const qreal h = m_bounds.height();
    m_columnsCount = 1;
    m_rowsCount = m_itemsCount;
    m_size = 80;
    const qreal contentHeight = 85.0 * m_itemsCount + 5;
    m_delta = QPointF(0, contentHeight < h ? (h - contentHeight) / 2 : 0);
    m_contentSize = QSizeF(m_bounds.width(), contentHeight);
}

QRectF KDDefaultGroupedTilesLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    const int k = flatIndex(indexPath);
    if (k < 0)
        return QRectF();
    return QRectF(5, m_delta.y() + 5 + 85.0 * k, clampGap(m_bounds.width() - 10), 80);
}

// ---------------------------------------------------------------------------
// List

void KDDefaultGroupedColumnsLayout::prepareLayout()
{
    calculateCount();
    const qreal w = m_bounds.width();
    const qreal h = m_bounds.height();
    m_columnsCount = w > 600 ? 2 : 1;
    // The margins and the gap between columns are 5 each. A width of 800 gives two cells of 392,
    // at x 5 and 402.
    m_size = clampSide(truncated((w - 5 * m_columnsCount - 5) / m_columnsCount));
    // Rows are 60 high and touch each other; the 10 is 5 above the first and 5 below the last.
    const qreal contentHeight = 60.0 * rowsFor(m_itemsCount, m_columnsCount) + 10;
    m_deltaY = contentHeight < h ? truncated((h - contentHeight) / 2) : 0;
    m_contentSize = QSizeF(w, contentHeight);
}

QRectF KDDefaultGroupedColumnsLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    const int k = flatIndex(indexPath);
    if (k < 0)
        return QRectF();
    return QRectF(5 + (m_size + 5) * (k % m_columnsCount), m_deltaY + 5 + 60 * (k / m_columnsCount), m_size, 60);
}

// ---------------------------------------------------------------------------
// Minimized

void KDDefaultGroupedMinimizedLayout::prepareLayout()
{
    calculateCount();
    kdlayout::MinimizedStrip strip;
    strip.prepare(m_bounds);
    m_minimizedSize = strip.minimizedSize;
    m_minimizedSmallSize = strip.minimizedSmallSize;
}

QRectF KDDefaultGroupedMinimizedLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    const int k = flatIndex(indexPath);
    if (k < 0)
        return QRectF();
    const std::optional<ui::IndexPath> sel = selected();
    // With no selection, or one whose section is gone, the strip is arranged around index 0. The
    // last argument below still compares index paths, so item 0 is not passed as selected merely
    // because of this fallback.
    const int c = sel ? qMax(flatIndex(*sel), 0) : 0;
    const kdlayout::MinimizedStrip strip{m_minimizedSize, m_minimizedSmallSize};
    return strip.frame(m_bounds, k, c, sel && *sel == indexPath);
}
