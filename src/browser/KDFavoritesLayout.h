/*
 * Declares the layout with its four formatters and the prefix tables they work from. The grid
 * formatters share one base that holds the section table and the bounds, while the minimized
 * formatter has a simpler table of its own. Each formatter fills its fields in prepareLayout, and
 * its frame methods and getters then report the result of that last pass.
 */
#pragma once

#include "browser/KDCollectionViewLayout.h"

#include <QList>
#include <QPointF>

// The layout of the Favorites screen: one section per server or place, each
// under its header (no headers while minimized).
class KDFavoritesLayout : public KDCollectionViewLayout {
public:
    explicit KDFavoritesLayout(QObject* parent = nullptr);
};

// Entry s of a favourites formatter's sectionsInfo: the items and grid rows of
// sections 0 to s - 1 (entry 0 is (0, 0); the last entry holds the totals).
struct KDFavoritesSectionInfo_Icons {
    int prevItemsCount = 0;
    // Counted for the column count given to prepareSectionsInfo, so the value goes stale when the
    // number of columns changes.
    int prevRowsCount = 0;
    static KDFavoritesSectionInfo_Icons sectionInfoWithItemsCount(int itemsCount, int rowsCount)
    {
        return KDFavoritesSectionInfo_Icons{itemsCount, rowsCount};
    }
};
using KDFavoritesSectionInfo_Tiles = KDFavoritesSectionInfo_Icons;
using KDFavoritesSectionInfo_Columns = KDFavoritesSectionInfo_Icons;

// Carries no row count because the minimized strip places items by flat index alone.
struct KDFavoritesSectionInfo_Minimized {
    int prevItemsCount = 0;
    static KDFavoritesSectionInfo_Minimized sectionInfoWithItemsCount(int itemsCount)
    {
        return KDFavoritesSectionInfo_Minimized{itemsCount};
    }
};

// Shared by the icons, tiles and list members: the section table for a grid
// of `columns`, and the bounds size of the pass.
class KDFavoritesGridFormatterBase : public KDCollectionViewLayoutFormatter {
public:
    QList<KDFavoritesSectionInfo_Icons> sectionsInfo() const { return m_sectionsInfo; }

protected:
    // Call it from prepareLayout once the column count is known and before reading m_bounds or the
    // table.
    void prepareSectionsInfo(int columns);
    // The table has one entry more than there are sections. Before the first pass it is empty and
    // this gives -1, so hasSection rejects everything.
    int sectionsCount() const { return int(m_sectionsInfo.size()) - 1; }
    bool hasSection(int section) const { return section >= 0 && section < sectionsCount(); }
    QList<KDFavoritesSectionInfo_Icons> m_sectionsInfo;
    // Kept so that the frames use the same size as the offsets computed in that pass.
    QSizeF m_bounds;
};

// Square icons in as many columns as fit, with the spare width spread between them.
class KDFavoritesIconsLayout : public KDFavoritesGridFormatterBase {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QRectF frameForSupplementaryViewAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }

    int columnsCount() const { return m_columnsCount; }
    int size() const { return m_size; }
    QPointF delta() const { return m_delta; }
    QSizeF contentSize() const { return m_contentSize; }

private:
    // Starts at 1 and prepareLayout never sets it lower, since item frames divide by it.
    int m_columnsCount = 1;
    // Side of an icon: 200, or less when not even one column of that size fits.
    int m_size = 0;
    // x is the gap at the edges and between columns, y the shift that centres short content; a
    // frame adds y once but x once for each column.
    QPointF m_delta;
    QSizeF m_contentSize;
};

// One full-width tile for each item, so the table's item counts serve as row numbers.
class KDFavoritesTilesLayout : public KDFavoritesGridFormatterBase {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QRectF frameForSupplementaryViewAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }

    int columnsCount() const { return 1; }
    QPointF delta() const { return m_delta; }
    QSizeF contentSize() const { return m_contentSize; }

private:
    // x stays 0; only y is used, to centre short content vertically.
    QPointF m_delta;
    QSizeF m_contentSize;
};

// Rows 60 high in one or two columns, depending on whether the view is wider than 600.
class KDFavoritesColumnsLayout : public KDFavoritesGridFormatterBase {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QRectF frameForSupplementaryViewAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }

    int columnsCount() const { return m_columnsCount; }
    int size() const { return m_size; }
    int deltaY() const { return m_deltaY; }
    QSizeF contentSize() const { return m_contentSize; }

private:
    int m_columnsCount = 1;
    // Column width, truncated to a whole number, so a pixel may be left over at the right.
    int m_size = 0;
    // A whole number, unlike the offsets of the other grids, so the centring shift may drop half a
    // unit.
    int m_deltaY = 0;
    QSizeF m_contentSize;
};

// Lays all sections out as a single strip around the selected item. It stands apart from the grid
// base because it has neither rows nor header frames of its own.
class KDFavoritesMinimizedLayout : public KDCollectionViewLayoutFormatter {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    // The content is as large as the view itself, whatever the number of items.
    QSizeF collectionViewContentSize() const override { return m_bounds; }

    QList<KDFavoritesSectionInfo_Minimized> sectionsInfo() const { return m_sectionsInfo; }
    int minimizedSize() const { return m_minimizedSize; }
    int minimizedSmallSize() const { return m_minimizedSmallSize; }

protected:
    void prepareSectionsInfo();

private:
    // Returns -1 for a path outside the table, which callers must check before using it as a
    // position.
    int flatIndex(const ui::IndexPath& indexPath) const;
    QList<KDFavoritesSectionInfo_Minimized> m_sectionsInfo;
    int m_minimizedSize = 0;
    int m_minimizedSmallSize = 0;
    QSizeF m_bounds;
};
