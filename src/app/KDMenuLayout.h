#pragma once

#include "browser/KDCollectionViewLayout.h"

// The home menu's layout: big square tiles in every view mode (the view-mode
// setting makes no difference to the menu), and the narrow strip while the
// home column is shrunk behind an opened entry.
class KDMenuLayout : public KDCollectionViewLayout {
public:
    explicit KDMenuLayout(QObject* parent = nullptr);
};

// Six square tiles: two columns of three in a tall view, three columns of two
// otherwise, spread with equal gaps. The content is the view's bounds.
// Sides and gaps never go below zero, so a view of no size (before its first
// layout, or squeezed) gives empty tiles rather than negative ones.
class KDMenuNormalLayout : public KDCollectionViewLayoutFormatter {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_bounds; }

    // Side of every tile.
    int size() const { return m_size; }
    void setSize(int size) { m_size = size; }
    // Horizontal and vertical gap between tiles and around them.
    QSizeF padding() const { return m_padding; }
    void setPadding(const QSizeF& padding) { m_padding = padding; }

private:
    QSizeF m_bounds;
    bool m_tall = false;
    int m_size = 0;
    QSizeF m_padding;
};

// The shrunk home column: the opened entry as a big square centred in the
// strip, the others as smaller squares stacked above and below it with
// 10-point gaps. The content is the view's bounds.
class KDMenuMinimizedLayout : public KDCollectionViewLayoutFormatter {
public:
    void prepareLayout() override;
    QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override { return m_bounds; }

    // Side of the opened entry's tile (the strip's width less 4, at least 0).
    int minimizedSize() const { return m_strip.minimizedSize; }
    void setMinimizedSize(int size) { m_strip.minimizedSize = size; }
    // Side of the other tiles (0.8 of minimizedSize).
    int minimizedSmallSize() const { return m_strip.minimizedSmallSize; }
    void setMinimizedSmallSize(int size) { m_strip.minimizedSmallSize = size; }

private:
    // Position of the row among all rows of the list, section by section.
    int flatIndex(const ui::IndexPath& indexPath) const;

    QSizeF m_bounds;
    kdlayout::MinimizedStrip m_strip;
};
