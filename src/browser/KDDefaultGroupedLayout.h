#pragma once

#include "browser/KDCollectionViewLayout.h"

#include <QList>
#include <QPointF>

// The layout of grouped lists without section headers (the History screen's
// result): every section's rows are laid out as one continuous sequence.
class KDDefaultGroupedLayout : public KDCollectionViewLayout {
public:
    explicit KDDefaultGroupedLayout(QObject* parent = nullptr);
};

// Shared by the grouped formatters: prevCount[s] is the number of items in
// all sections before s; the flat index of an item is prevCount[section] + row.
class KDDefaultGroupedFormatterBase : public KDCollectionViewLayoutFormatter {
public:
    void calculateCount();
    QList<int> prevCount() const { return m_prevCount; }
    int itemsCount() const { return m_itemsCount; }

protected:
    // -1 for a section the collection view does not have.
    int flatIndex(const ui::IndexPath& indexPath) const;
    QList<int> m_prevCount;
    int m_itemsCount = 0;
    QSizeF m_bounds; // the bounds size at calculateCount()
};

class KDDefaultGroupedIconsLayout : public KDDefaultGroupedFormatterBase {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }

    int columnsCount() const { return m_columnsCount; }
    int rowsCount() const { return m_rowsCount; }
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

class KDDefaultGroupedTilesLayout : public KDDefaultGroupedFormatterBase {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }

    int columnsCount() const { return m_columnsCount; }
    int rowsCount() const { return m_rowsCount; }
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

class KDDefaultGroupedColumnsLayout : public KDDefaultGroupedFormatterBase {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }

    int columnsCount() const { return m_columnsCount; }
    int size() const { return m_size; }
    int deltaY() const { return m_deltaY; }
    QSizeF contentSize() const { return m_contentSize; }

private:
    int m_columnsCount = 1;
    int m_size = 0;
    int m_deltaY = 0;
    QSizeF m_contentSize;
};

class KDDefaultGroupedMinimizedLayout : public KDDefaultGroupedFormatterBase {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_bounds; }

    int minimizedSize() const { return m_minimizedSize; }
    int minimizedSmallSize() const { return m_minimizedSmallSize; }

private:
    int m_minimizedSize = 0;
    int m_minimizedSmallSize = 0;
};
