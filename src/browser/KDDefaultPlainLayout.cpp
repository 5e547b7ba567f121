/*
 * Lays out a plain list in four view modes, with the section 1 row following the rows of section
 * 0. In the icons, tiles and list modes prepareLayout() works in a fixed order: count the items,
 * choose the cell size, measure the error row, sum the content height, choose the vertical offset,
 * and only then position the error row. Each of these steps uses results of the earlier ones.
 * Frame lookups read the stored results and measure nothing again.
 */
#include "browser/KDDefaultPlainLayout.h"

#include <algorithm>
#include <cmath>

using kdlayout::clampGap;
using kdlayout::clampSide;
using kdlayout::rowsFor;
using kdlayout::truncated;

// ---------------------------------------------------------------------------
// KDDefaultPlainLayout

KDDefaultPlainLayout::KDDefaultPlainLayout(QObject* parent)
    : KDCollectionViewLayout(parent)
{
    setIconsViewFormatter(formatterClass<KDDefaultPlainIconsLayout>());
    setTilesViewFormatter(formatterClass<KDDefaultPlainTilesLayout>());
    setColumnsViewFormatter(formatterClass<KDDefaultPlainColumnsLayout>());
    setMinimizedViewFormatter(formatterClass<KDDefaultPlainMinimizedLayout>());
}

ui::LayoutAttributesPtr KDDefaultPlainLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(
    const ui::IndexPath& indexPath) const
{
    if (indexPath.section == 1)
        return nullptr;
    return KDCollectionViewLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(indexPath);
}

// ---------------------------------------------------------------------------
// Shared counting

void KDDefaultPlainFormatterBase::countItems()
{
    const int sections = numberOfSections();
    m_sectionZeroCount = sections > 0 ? numberOfItemsInSection(0) : 0;
    const int sectionOneCount = sections > 1 ? numberOfItemsInSection(1) : 0;
    // Both a row in section 1 and a height function are needed. With 10 rows and one loader row
    // the grid holds 11 items; once the height function is set it holds 10, and the extra row is
    // placed separately.
    m_hasErrorRow = sectionOneCount > 0 && errorRowHeight();
    m_itemsCount = m_sectionZeroCount + (m_hasErrorRow ? 0 : sectionOneCount);
    m_bounds = boundsSize();
}

void KDDefaultPlainFormatterBase::measureErrorRow(int viewMode, qreal minimumHeight)
{
    if (!m_hasErrorRow)
        return;
    // The width has to be settled first, since the height function receives it to work out how
    // tall the row must be.
    const qreal width = clampGap(m_bounds.width() - 10 - alphabetLineDelta());
    // The top stays 0 for now: the final position depends on the content height, which itself
    // includes this row's height. The caller moves the frame afterwards.
    m_errorRowFrame = QRectF(5, 0, width, std::max(minimumHeight, std::ceil(errorRowHeight()(width, viewMode))));
}

int KDDefaultPlainFormatterBase::flatIndex(const ui::IndexPath& indexPath) const
{
    if (indexPath.item < 0)
        return -1;
    if (indexPath.section == 0)
        return indexPath.item;
    // With 10 rows in section 0, item 0 of section 1 gets index 10, the first place after them.
    if (indexPath.section == 1)
        return m_sectionZeroCount + indexPath.item;
    return -1;
}

// ---------------------------------------------------------------------------
// Icons

void KDDefaultPlainIconsLayout::prepareLayout()
{
    countItems();
    const QSizeF bounds = m_bounds;
    const qreal w = bounds.width();
    const qreal h = bounds.height();
    const int a = alphabetLineDelta();

    // The band for the alphabet index is taken off before columns are counted. A width of 1000
    // with a band of 30 gives 4 columns and gaps of 34, so the last gap ends at 970, where the
    // band begins.
    m_columnsCount = truncated((w - 5 - a) / 205);
    m_size = 200;
    if (m_columnsCount < 1) {
        m_columnsCount = 1;
        m_size = clampSide(truncated(w - 10 - a));
    }
    m_rowsCount = rowsFor(m_itemsCount, m_columnsCount);
    // This must follow the narrow-width fallback above, because the final cell size is the row's
    // minimum height.
    measureErrorRow(1, m_size);
    qreal contentHeight = qreal(m_size + 5) * m_rowsCount + 5 + errorRowExtent(5);
    const qreal dx = clampGap((w - qreal(m_size) * m_columnsCount - a) / (m_columnsCount + 1));
    qreal dy;
    // The content needs 49 free above and below to be centred. In a height of 600, two rows of 200
    // take 415 and start at 92.5; three rows take 620, so they start at 49 and the content height
    // becomes 669.
    if (contentHeight + 98 > h) {
        dy = 49;
        contentHeight += 49;
        m_contentSize = QSizeF(w, contentHeight);
    } else {
        // Here at least 98 is left over, so the offset is never less than 49 and does not jump
        // when the content outgrows the view.
        dy = (h - contentHeight) / 2;
        m_contentSize = bounds;
    }
    m_delta = QPointF(dx, dy);
    // The row goes directly below the grid. Without an error row this moves a frame that is not
    // read, since both its height and its position are used only after checking m_hasErrorRow.
    m_errorRowFrame.moveTop(dy + 5 + qreal(m_rowsCount) * (m_size + 5));
}

QRectF KDDefaultPlainIconsLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    if (isErrorRow(indexPath))
        return m_errorRowFrame;
    const int i = flatIndex(indexPath);
    if (i < 0)
        return QRectF();
    const qreal dx = m_delta.x();
    return QRectF(dx + (dx + m_size) * (i % m_columnsCount),
                  m_delta.y() + 5 + qreal(i / m_columnsCount) * (m_size + 5), m_size, m_size);
}

// ---------------------------------------------------------------------------
// Tiles

void KDDefaultPlainTilesLayout::prepareLayout()
{
    countItems();
    const QSizeF bounds = m_bounds;
    const qreal h = bounds.height();
    m_columnsCount = 1;
    m_rowsCount = m_itemsCount;
    m_size = 80;
    measureErrorRow(2, m_size);
    // Each tile takes 80 plus a gap of 5, and the error row brings its own gap of 5.
    qreal contentHeight = 85.0 * m_itemsCount + 5 + errorRowExtent(5);
    qreal dy;
    if (contentHeight + 98 > h) {
        dy = 49;
        contentHeight += 49;
        m_contentSize = QSizeF(bounds.width(), contentHeight);
    } else {
        dy = (h - contentHeight) / 2;
        m_contentSize = bounds;
    }
    m_delta = QPointF(0, dy);
    m_errorRowFrame.moveTop(dy + 5 + 85.0 * m_itemsCount);
}

QRectF KDDefaultPlainTilesLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    if (isErrorRow(indexPath))
        return m_errorRowFrame;
    const int i = flatIndex(indexPath);
    if (i < 0)
        return QRectF();
    const qreal width = clampGap(m_bounds.width() - 10 - alphabetLineDelta());
    return QRectF(5, m_delta.y() + 5 + 85.0 * i, width, 80);
}

// ---------------------------------------------------------------------------
// List

void KDDefaultPlainColumnsLayout::prepareLayout()
{
    countItems();
    const QSizeF bounds = m_bounds;
    const qreal w = bounds.width();
    const qreal h = bounds.height();
    const int a = alphabetLineDelta();

    // The alphabet band does not count towards the 600 limit: a width of 620 with a band of 30
    // leaves 590, hence one column of 580.
    m_columnsCount = w - a > 600 ? 2 : 1;
    m_size = clampSide(truncated((w - 5 * m_columnsCount - 5 - a) / m_columnsCount));
    m_rowsCount = rowsFor(m_itemsCount, m_columnsCount);
    measureErrorRow(3, 60);
    // List rows have no gap between them, so the error row adds only its height.
    qreal contentHeight = 60.0 * m_rowsCount + 10 + errorRowExtent(0);
    if (contentHeight + 98 > h) {
        m_deltaY = 49;
        contentHeight += 49;
        m_contentSize = QSizeF(w, contentHeight);
    } else {
        // Truncated because m_deltaY is an integer; centred rows therefore start on a whole
        // coordinate.
        m_deltaY = truncated((h - contentHeight) / 2);
        m_contentSize = bounds;
    }
    m_errorRowFrame.moveTop(m_deltaY + 5 + 60.0 * m_rowsCount);
}

QRectF KDDefaultPlainColumnsLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    if (isErrorRow(indexPath))
        return m_errorRowFrame;
    const int i = flatIndex(indexPath);
    if (i < 0)
        return QRectF();
    return QRectF(5 + (m_size + 5) * (i % m_columnsCount), m_deltaY + 5 + 60 * (i / m_columnsCount), m_size, 60);
}

// ---------------------------------------------------------------------------
// Minimized

void KDDefaultPlainMinimizedLayout::prepareLayout()
{
    countItems();
    kdlayout::MinimizedStrip strip;
    strip.prepare(m_bounds);
    m_minimizedSize = strip.minimizedSize;
    m_minimizedSmallSize = strip.minimizedSmallSize;
}

QRectF KDDefaultPlainMinimizedLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    // There is no error row exception in this mode: the section 1 row takes its flat index in the
    // strip whether or not a height function is set.
    const int i = flatIndex(indexPath);
    if (i < 0)
        return QRectF();
    const std::optional<ui::IndexPath> sel = selected();
    // Index 0 stands in when nothing is selected or the selected path has no flat index.
    const int c = sel ? qMax(flatIndex(*sel), 0) : 0;
    kdlayout::MinimizedStrip strip{m_minimizedSize, m_minimizedSmallSize};
    return strip.frame(m_bounds, i, c, sel && *sel == indexPath);
}
