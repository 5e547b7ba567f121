/*
 * Computes the frames of a sectioned server list in four styles: icons, tiles, columns and a
 * minimized strip. Each prepareLayout() starts with beginPass(), walks the sections from top to
 * bottom with a running y, and stores item and header frames by section. The first three styles
 * end with finishPass(), which sets the content size and a vertical offset that centres short
 * content; the strip sets both itself. The offset is added only when a frame is looked up, so
 * stored frames are always without it.
 */
#include "browser/KDServersLayout.h"

#include "settings/KDGeneralSettings.h"

using kdlayout::clampGap;
using kdlayout::clampSide;
using kdlayout::truncated;

KDServersLayout::KDServersLayout(QObject* parent)
    : KDCollectionViewLayout(parent)
{
    setIconsViewFormatter(formatterClass<KDServersIconsLayout>());
    setTilesViewFormatter(formatterClass<KDServersTilesLayout>());
    setColumnsViewFormatter(formatterClass<KDServersColumnsLayout>());
    setMinimizedViewFormatter(formatterClass<KDServersMinimizedLayout>());
}

KDServersNoNetworkLayout::KDServersNoNetworkLayout(QObject* parent)
    : KDCollectionViewLayout(parent)
{
    setIconsViewFormatter(formatterClass<KDServersIconsNoNetworkLayout>());
    setTilesViewFormatter(formatterClass<KDServersTilesNoNetworkLayout>());
    setColumnsViewFormatter(formatterClass<KDServersColumnsNoNetworkLayout>());
    setMinimizedViewFormatter(formatterClass<KDServersMinimizedNoNetworkLayout>());
}

// ---------------------------------------------------------------------------
// Shared

bool KDServersFormatterBase::isSectionHidden(int section)
{
    const KDGeneralSettings& settings = KDGeneralSettings::shared();
    switch (section) {
    case 0:
        return settings.hideAutoServers();
    case 1:
        return settings.hideManualServers();
    case 2:
        return settings.hideOtherServers();
    default:
        return false;
    }
}

// Must open every pass: it drops the frames of the previous one, resets the offset and gives each
// section an empty item list, over which the layouts then loop.
void KDServersFormatterBase::beginPass()
{
    m_bounds = boundsSize();
    m_deltaY = 0;
    m_itemsFrames.clear();
    m_supplementaryFrames.clear();
    const int sections = numberOfSections();
    m_itemsFrames.resize(sections);
}

void KDServersFormatterBase::setItemFrame(const ui::IndexPath& indexPath, const QRectF& frame)
{
    if (indexPath.section < 0 || indexPath.section >= m_itemsFrames.size() || indexPath.item < 0)
        return;
    QList<QRectF>& frames = m_itemsFrames[indexPath.section];
    // Grows the list on demand; any slots skipped on the way hold null rectangles, which the
    // lookup treats as having no frame.
    if (frames.size() <= indexPath.item)
        frames.resize(indexPath.item + 1);
    frames[indexPath.item] = frame;
}

void KDServersFormatterBase::finishPass(qreal y)
{
    m_contentSize = QSizeF(m_bounds.width(), y);
    // Content 300 high in bounds of 800 moves down by 250. Content that fills the bounds or
    // exceeds them stays at the top and scrolls.
    m_deltaY = y < m_bounds.height() ? truncated((m_bounds.height() - y) / 2) : 0;
}

QRectF KDServersFormatterBase::frameForItemAtIndexPath(const ui::IndexPath& indexPath) const
{
    if (indexPath.section < 0 || indexPath.section >= m_itemsFrames.size() || indexPath.item < 0)
        return QRectF();
    const QList<QRectF>& frames = m_itemsFrames[indexPath.section];
    // Items of a hidden section end here too, since no frame was stored for them, and get an empty
    // rectangle without the offset.
    if (indexPath.item >= frames.size() || frames[indexPath.item].isNull())
        return QRectF();
    return frames[indexPath.item].translated(0, m_deltaY);
}

QRectF KDServersFormatterBase::frameForSupplementaryViewAtIndexPath(const ui::IndexPath& indexPath) const
{
    // Headers are found by section alone. The minimized strip stores none, so there each lookup
    // answers an empty rectangle.
    if (indexPath.section < 0 || indexPath.section >= m_supplementaryFrames.size())
        return QRectF();
    return m_supplementaryFrames[indexPath.section].translated(0, m_deltaY);
}

// ---------------------------------------------------------------------------
// Icons

void KDServersIconsLayout::prepareLayout()
{
    beginPass();
    const qreal w = m_bounds.width();
    const qreal wide = clampGap(w - 10);
    // Each column needs 200 plus a gap of 5, with 5 more at the edge. A width of 415 gives (415 -
    // 5) / 205 = 2 columns.
    int columns = truncated((w - 5) / 205);
    int size = 200;
    // Below a width of 210 not even one full icon fits, so a single column shrinks to the width
    // less 10; this also keeps the divisor and the modulo below from being zero.
    if (columns <= 0) {
        columns = 1;
        size = clampSide(truncated(w - 10));
    }
    // The space left over is shared among the columns and both edges: at width 415 the remaining
    // 15 makes three gaps of 5, placing icons at x = 5 and x = 210.
    const int dx = clampSide(truncated((w - columns * size) / (columns + 1)));
    qreal y = 5;
    for (int s = 0; s < m_itemsFrames.size(); ++s) {
        // Appended before the hidden check, so a hidden section keeps its header and the list
        // index stays equal to the section number.
        m_supplementaryFrames.append(QRectF(5, y, wide, 50));
        y += 55;
        if (isSectionHidden(s))
            continue;
        // In the no-network layout the first section holds one wide item instead of its servers;
        // at icon size 200 it is 300 high.
        if (s == 0 && m_noNetworkLayout) {
            setItemFrame({s, 0}, QRectF(5, y, wide, 1.5 * size));
            y = truncated(y + 1.5 * size + 5);
            continue;
        }
        const int rows = numberOfItemsInSection(s);
        for (int j = 0; j < rows; ++j) {
            // Moves down before the first item of each further row: with 2 columns, before items 2
            // and 4. The last row is closed after the loop.
            if (j != 0 && j % columns == 0)
                y += size + 5;
            setItemFrame({s, j}, QRectF((j % columns) * (size + dx) + dx, y, size, size));
        }
        y += size + 5;
    }
    finishPass(y);
}

// ---------------------------------------------------------------------------
// Tiles

void KDServersTilesLayout::prepareLayout()
{
    beginPass();
    const qreal wide = clampGap(m_bounds.width() - 10);
    qreal y = 5;
    for (int s = 0; s < m_itemsFrames.size(); ++s) {
        m_supplementaryFrames.append(QRectF(5, y, wide, 45));
        y += 50;
        if (isSectionHidden(s))
            continue;
        if (s == 0 && m_noNetworkLayout) {
            setItemFrame({s, 0}, QRectF(5, y, wide, 160));
            y += 165;
            continue;
        }
        const int rows = numberOfItemsInSection(s);
        for (int j = 0; j < rows; ++j) {
            setItemFrame({s, j}, QRectF(5, y, wide, 80));
            // Each tile advances y itself, so an empty section takes up only its header, with no
            // row to close afterwards.
            y += 85;
        }
    }
    finishPass(y);
}

// ---------------------------------------------------------------------------
// List

void KDServersColumnsLayout::prepareLayout()
{
    beginPass();
    const qreal w = m_bounds.width();
    const qreal wide = clampGap(w - 10);
    const int columns = w > 600 ? 2 : 1;
    // One gap of 5 per column plus one at the edge is taken off first: width 615 has 2 columns of
    // (615 - 15) / 2 = 300, at x = 5 and x = 310.
    const int width = clampSide(truncated((w - (5 * columns + 5)) / columns));
    qreal y = 5;
    for (int s = 0; s < m_itemsFrames.size(); ++s) {
        m_supplementaryFrames.append(QRectF(5, y, wide, 40));
        y += 45;
        if (isSectionHidden(s))
            continue;
        if (s == 0 && m_noNetworkLayout) {
            setItemFrame({s, 0}, QRectF(5, y, wide, 120));
            y += 125;
            continue;
        }
        const int rows = numberOfItemsInSection(s);
        for (int j = 0; j < rows; ++j) {
            if (j != 0 && j % columns == 0)
                y += 60;
            setItemFrame({s, j}, QRectF(5 + (j % columns) * (width + 5), y, width, 60));
        }
        // Rows follow each other every 60 without a gap; the final step of 65 closes the last row
        // and adds 5 before the next header.
        y += 65;
    }
    finishPass(y);
}

// ---------------------------------------------------------------------------
// Minimized

void KDServersMinimizedLayout::prepareLayout()
{
    beginPass();
    kdlayout::MinimizedStrip strip;
    strip.prepare(m_bounds);
    m_minimizedSize = strip.minimizedSize;
    m_minimizedSmallSize = strip.minimizedSmallSize;
    const std::optional<ui::IndexPath> sel = selected();
    const qreal w = m_bounds.width();
    qreal y = 10;
    for (int s = 0; s < m_itemsFrames.size(); ++s) {
        // Hidden sections take no room at all here, as the strip has no headers to keep.
        if (isSectionHidden(s))
            continue;
        const int rows = numberOfItemsInSection(s);
        for (int j = 0; j < rows; ++j) {
            // With no selection every item gets the small size and the offset stays 0 from
            // beginPass(), leaving the strip at the top.
            const bool isSelected = sel && *sel == ui::IndexPath{s, j};
            const int side = isSelected ? m_minimizedSize : m_minimizedSmallSize;
            setItemFrame({s, j}, QRectF(w / 2 - side / 2, y, side, side));
            // Shifts the whole strip so that the selected item sits in the middle: at y = 210 with
            // size 100 in bounds 800 high, the offset is 400 - (50 + 210) = 140, which puts its
            // centre at 400. The offset is negative for items further down.
            if (isSelected)
                m_deltaY = truncated(m_bounds.height() / 2 - (m_minimizedSize / 2 + y));
            y += side + 10;
        }
    }
    // finishPass() is not called, as it would replace the offset just computed. The content size
    // equals the bounds however long the strip is; the offset brings the selected item into view.
    m_contentSize = m_bounds;
}
