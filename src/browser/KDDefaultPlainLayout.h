#pragma once

#include "browser/KDCollectionViewLayout.h"

#include <QPointF>

// The layout of every plain list: section 0 holds the listed rows, section 1
// at most one loader-state row (loading or error), which always takes the
// place directly after the last row. alphabetLineDelta keeps a band free at
// the right edge for the alphabet index.
class KDDefaultPlainLayout : public KDCollectionViewLayout {
public:
    explicit KDDefaultPlainLayout(QObject* parent = nullptr);

    // The loader-state row fades where it stands: no final attributes.
    ui::LayoutAttributesPtr finalLayoutAttributesForDisappearingItemAtIndexPath(
        const ui::IndexPath& indexPath) const override;
};

// Shared by the plain formatters: the flat index of a row (section 0: its
// row; section 1: after the last row of section 0), -1 for other sections.
//
// The error row is the exception, in the icons, tiles and list modes: while
// the formatter is told its height (errorRowHeight()), the row of section 1
// is not counted with the others but takes a line of its own below them, as
// wide as the list (less the alphabet index) and as tall as its whole text
// needs, never less than the mode's usual row.
class KDDefaultPlainFormatterBase : public KDCollectionViewLayoutFormatter {
protected:
    void countItems();
    int flatIndex(const ui::IndexPath& indexPath) const;
    // Decides m_errorRowFrame's size for the mode; call after countItems().
    void measureErrorRow(int viewMode, qreal minimumHeight);
    // The error row's line: the space it adds to the content's height.
    qreal errorRowExtent(qreal gap) const { return m_hasErrorRow ? m_errorRowFrame.height() + gap : 0; }
    bool isErrorRow(const ui::IndexPath& indexPath) const { return m_hasErrorRow && indexPath.section == 1; }
    int m_sectionZeroCount = 0;
    int m_itemsCount = 0; // the rows laid out in the grid (the error row is not one of them)
    QSizeF m_bounds; // the bounds size at prepareLayout()
    bool m_hasErrorRow = false;
    QRectF m_errorRowFrame;
};

class KDDefaultPlainIconsLayout : public KDDefaultPlainFormatterBase {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }
    // Rows fill the grid row by row from the top.
    bool framesFollowItemOrder() const override { return true; }

    int columnsCount() const { return m_columnsCount; }
    int rowsCount() const { return m_rowsCount; }
    int itemsCount() const { return m_itemsCount; }
    int size() const { return m_size; }
    QPointF delta() const { return m_delta; }
    QSizeF contentSize() const { return m_contentSize; }

private:
    int m_columnsCount = 1;
    int m_rowsCount = 0;
    int m_size = 0;
    QPointF m_delta;
    QSizeF m_contentSize;
};

class KDDefaultPlainTilesLayout : public KDDefaultPlainFormatterBase {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }
    // Rows fill the grid row by row from the top.
    bool framesFollowItemOrder() const override { return true; }

    int columnsCount() const { return m_columnsCount; }
    int rowsCount() const { return m_rowsCount; }
    int itemsCount() const { return m_itemsCount; }
    int size() const { return m_size; }
    QPointF delta() const { return m_delta; }
    QSizeF contentSize() const { return m_contentSize; }

private:
    int m_columnsCount = 1;
    int m_rowsCount = 0;
    int m_size = 0;
    QPointF m_delta;
    QSizeF m_contentSize;
};

class KDDefaultPlainColumnsLayout : public KDDefaultPlainFormatterBase {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }
    // Rows fill the grid row by row from the top.
    bool framesFollowItemOrder() const override { return true; }

    int columnsCount() const { return m_columnsCount; }
    int rowsCount() const { return m_rowsCount; }
    int itemsCount() const { return m_itemsCount; }
    int size() const { return m_size; }
    int deltaY() const { return m_deltaY; }
    QSizeF contentSize() const { return m_contentSize; }

private:
    int m_columnsCount = 1;
    int m_rowsCount = 0;
    int m_size = 0;
    int m_deltaY = 0;
    QSizeF m_contentSize;
};

class KDDefaultPlainMinimizedLayout : public KDDefaultPlainFormatterBase {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_bounds; }

    int minimizedSize() const { return m_minimizedSize; }
    int minimizedSmallSize() const { return m_minimizedSmallSize; }
    int itemsCount() const { return m_itemsCount; }

private:
    int m_minimizedSize = 0;
    int m_minimizedSmallSize = 0;
};
