/*
 * Computes the frames of headers and items for the four ways the Favorites screen can be shown. In
 * each formatter prepareLayout must run first: it builds a running table of the items, and for
 * grids the rows, that precede each section, then derives sizes and offsets from the bounds. The
 * frame methods only read that state, so a position is found without walking the earlier sections.
 * The three scrolling formatters centre content shorter than the view, while the minimized one
 * ignores section breaks and numbers all items in one sequence. The constants in a content height
 * and in its frame methods describe the same spacing and must change together.
 */
#include "browser/KDFavoritesLayout.h"

using kdlayout::clampGap;
using kdlayout::clampSide;
using kdlayout::rowsFor;
using kdlayout::truncated;

KDFavoritesLayout::KDFavoritesLayout(QObject* parent)
    : KDCollectionViewLayout(parent)
{
    // Hands the base class one formatter class for each view mode; this class computes no frames
    // itself.
    setIconsViewFormatter(formatterClass<KDFavoritesIconsLayout>());
    setTilesViewFormatter(formatterClass<KDFavoritesTilesLayout>());
    setColumnsViewFormatter(formatterClass<KDFavoritesColumnsLayout>());
    setMinimizedViewFormatter(formatterClass<KDFavoritesMinimizedLayout>());
}

// ---------------------------------------------------------------------------
// Section table

void KDFavoritesGridFormatterBase::prepareSectionsInfo(int columns)
{
    // Captures the bounds along with the table, so callers may read m_bounds only after this call.
    m_bounds = boundsSize();
    const int sections = numberOfSections();
    m_sectionsInfo.clear();
    m_sectionsInfo.reserve(sections + 1);
    int items = 0;
    int rows = 0;
    // The leading zero entry gives section 0 its start and keeps last() valid when there are no
    // sections. Sections of 6 and 3 items in 3 columns give (0, 0), (6, 2), (9, 3).
    m_sectionsInfo.append(KDFavoritesSectionInfo_Icons::sectionInfoWithItemsCount(0, 0));
    for (int section = 0; section < sections; ++section) {
        const int count = numberOfItemsInSection(section);
        items += count;
        // Rows are counted section by section, not from the running item total, because each
        // section starts on a new row.
        rows += rowsFor(count, columns);
        m_sectionsInfo.append(KDFavoritesSectionInfo_Icons::sectionInfoWithItemsCount(items, rows));
    }
}

// ---------------------------------------------------------------------------
// Icons

void KDFavoritesIconsLayout::prepareLayout()
{
    const qreal w = boundsSize().width();
    // Each column needs 200 plus a gap of 5, with one more 5 at the edge. A width of 640 gives 635
    // / 205, so 3 columns.
    m_columnsCount = truncated((w - 5) / 205);
    m_size = 200;
    // Below 205 wide no full icon fits, so a single column shrinks to the width less 10. This also
    // keeps the divisor in the item frames above zero.
    if (m_columnsCount < 1) {
        m_columnsCount = 1;
        m_size = clampSide(truncated(w - 10));
    }
    prepareSectionsInfo(m_columnsCount);
    const int totalRows = m_sectionsInfo.last().prevRowsCount;
    const int sections = sectionsCount();
    const qreal h = m_bounds.height();
    // Each section adds a 50 high header and a gap of 5. One section with two rows of 200 gives
    // 410 + 110 - 50 = 470: the last row ends at 465, leaving 5 below.
    const qreal contentHeight = qreal(m_size + 5) * totalRows + 55.0 * (sections + 1) - 50;
    // Spare width is shared equally between the outer edges and the columns: 640 with 3 columns
    // leaves 40 over 4 gaps, so icons start at 10, 220 and 430.
    const qreal dx = clampGap((w - qreal(m_size) * m_columnsCount) / (m_columnsCount + 1));
    const qreal dy = contentHeight < h ? (h - contentHeight) / 2 : 0;
    m_delta = QPointF(dx, dy);
    m_contentSize = QSizeF(w, contentHeight);
}

QRectF KDFavoritesIconsLayout::frameForSupplementaryViewAtIndexPath(const ui::IndexPath& indexPath) const
{
    const int s = indexPath.section;
    if (!hasSection(s))
        return QRectF();
    // Rows above this section add their height and each earlier section adds 55 for its header, so
    // the first header sits at 5 below the centring offset.
    return QRectF(5, m_delta.y() + 5 + qreal(m_size + 5) * m_sectionsInfo[s].prevRowsCount + 55.0 * s,
                  clampGap(m_bounds.width() - 10), 50);
}

QRectF KDFavoritesIconsLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    const int s = indexPath.section;
    const int r = indexPath.item;
    if (!hasSection(s) || r < 0)
        return QRectF();
    const qreal dx = m_delta.x();
    // The row counts from the top of the whole grid, while the column below depends only on the
    // position within the section.
    const int row = r / m_columnsCount + m_sectionsInfo[s].prevRowsCount;
    return QRectF(dx + (dx + m_size) * (r % m_columnsCount),
                  m_delta.y() + 5 + qreal(m_size + 5) * row + 55.0 * s + 55, m_size, m_size);
}

// ---------------------------------------------------------------------------
// Tiles

void KDFavoritesTilesLayout::prepareLayout()
{
    // With one column only the item totals matter here; the row totals go unread.
    prepareSectionsInfo(1);
    const int totalItems = m_sectionsInfo.last().prevItemsCount;
    const int sections = sectionsCount();
    const qreal h = m_bounds.height();
    // A tile takes 80 plus a gap of 5, a header 45 plus 5. One section of two tiles gives 170 +
    // 100 - 45 = 225, which is 5 below the second tile's end at 220.
    const qreal contentHeight = 85.0 * totalItems + 50.0 * (sections + 1) - 45;
    m_delta = QPointF(0, contentHeight < h ? (h - contentHeight) / 2 : 0);
    m_contentSize = QSizeF(m_bounds.width(), contentHeight);
}

QRectF KDFavoritesTilesLayout::frameForSupplementaryViewAtIndexPath(const ui::IndexPath& indexPath) const
{
    const int s = indexPath.section;
    if (!hasSection(s))
        return QRectF();
    return QRectF(5, m_delta.y() + 5 + 85.0 * m_sectionsInfo[s].prevItemsCount + 50.0 * s,
                  clampGap(m_bounds.width() - 10), 45);
}

QRectF KDFavoritesTilesLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    const int s = indexPath.section;
    const int r = indexPath.item;
    if (!hasSection(s) || r < 0)
        return QRectF();
    // The final 50 steps over this section's own header; 50 * s covers those of the earlier
    // sections.
    return QRectF(5, m_delta.y() + 5 + 85.0 * (r + m_sectionsInfo[s].prevItemsCount) + 50.0 * s + 50,
                  clampGap(m_bounds.width() - 10), 80);
}

// ---------------------------------------------------------------------------
// List

void KDFavoritesColumnsLayout::prepareLayout()
{
    const qreal w = boundsSize().width();
    // Two columns need more than 600, so exactly 600 still gives one.
    m_columnsCount = w > 600 ? 2 : 1;
    // Takes off a gap of 5 at each edge and between columns before dividing. A width of 800 gives
    // 785 / 2, truncated to 392, with columns at 5 and 402.
    m_size = clampSide(truncated((w - (5 * m_columnsCount + 5)) / m_columnsCount));
    prepareSectionsInfo(m_columnsCount);
    const int totalRows = m_sectionsInfo.last().prevRowsCount;
    const int sections = sectionsCount();
    const qreal h = m_bounds.height();
    // Rows are 60 high with no gap between them. One section with one row gives 60 + 100 - 45 =
    // 115, exactly where that row ends.
    const qreal contentHeight = 60.0 * totalRows + 50.0 * (sections + 1) - 45;
    m_deltaY = contentHeight < h ? truncated((h - contentHeight) / 2) : 0;
    m_contentSize = QSizeF(w, contentHeight);
}

QRectF KDFavoritesColumnsLayout::frameForSupplementaryViewAtIndexPath(const ui::IndexPath& indexPath) const
{
    const int s = indexPath.section;
    if (!hasSection(s))
        return QRectF();
    // The 40 high header starts at 10 and ends at 50, leaving 5 before the first row at 55.
    return QRectF(5, m_deltaY + 10 + 60 * m_sectionsInfo[s].prevRowsCount + 50 * s, clampGap(m_bounds.width() - 10),
                  40);
}

QRectF KDFavoritesColumnsLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    const int s = indexPath.section;
    const int r = indexPath.item;
    if (!hasSection(s) || r < 0)
        return QRectF();
    return QRectF(5 + (m_size + 5) * (r % m_columnsCount),
                  m_deltaY + 55 + 60 * (m_sectionsInfo[s].prevRowsCount + r / m_columnsCount) + 50 * s, m_size, 60);
}

// ---------------------------------------------------------------------------
// Minimized

void KDFavoritesMinimizedLayout::prepareSectionsInfo()
{
    const int sections = numberOfSections();
    m_sectionsInfo.clear();
    m_sectionsInfo.reserve(sections + 1);
    int items = 0;
    m_sectionsInfo.append(KDFavoritesSectionInfo_Minimized::sectionInfoWithItemsCount(0));
    for (int section = 0; section < sections; ++section) {
        // No row counts are kept, since the strip needs only the flat position of an item.
        items += numberOfItemsInSection(section);
        m_sectionsInfo.append(KDFavoritesSectionInfo_Minimized::sectionInfoWithItemsCount(items));
    }
}

void KDFavoritesMinimizedLayout::prepareLayout()
{
    m_bounds = boundsSize();
    prepareSectionsInfo();
    kdlayout::MinimizedStrip strip;
    strip.prepare(m_bounds);
    // Only the two sizes are kept; frameForItemAtIndexPath rebuilds an equal strip from them.
    m_minimizedSize = strip.minimizedSize;
    m_minimizedSmallSize = strip.minimizedSmallSize;
}

// Turns a section and item into one position across all sections, or -1 for an unknown section or
// a negative item. With 3 items in section 0, item 1 of section 1 becomes 4. The table has one
// entry more than there are sections, hence the upper limit of size less one.
int KDFavoritesMinimizedLayout::flatIndex(const ui::IndexPath& indexPath) const
{
    if (indexPath.section < 0 || indexPath.section >= int(m_sectionsInfo.size()) - 1 || indexPath.item < 0)
        return -1;
    return m_sectionsInfo[indexPath.section].prevItemsCount + indexPath.item;
}

QRectF KDFavoritesMinimizedLayout::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    const int i = flatIndex(indexPath);
    if (i < 0)
        return QRectF();
    const std::optional<ui::IndexPath> sel = selected();
    // The strip is arranged around position c. With nothing selected, or a selected path that
    // flatIndex rejects, position 0 takes that role.
    const int c = sel ? qMax(flatIndex(*sel), 0) : 0;
    const kdlayout::MinimizedStrip strip{m_minimizedSize, m_minimizedSmallSize};
    // The last argument is true only for the selected item itself, so standing in at position 0
    // does not mark an item as selected.
    return strip.frame(m_bounds, i, c, sel && *sel == indexPath);
}
