/*
 * Gives the tests a layout, views and a data source whose answers are easy to predict and which
 * keep count of how the view uses them. In a layout pass the grid asks the view for its sections
 * and items, which the view gets from the data source, and stores one set of attributes per
 * element; the view then queries these by rectangle or index path. For elements to be shown the
 * data source dequeues a view, made by the registered factories or reused, and labels it with its
 * place. The public fields are switches and counters that tests set and read directly.
 */
#pragma once

// A small grid layout, a counting cell and a counting data source shared by
// the collection view tests.

#include "platform/ui/CollectionView.h"

#include <QSet>

#include <functional>
#include <memory>

namespace cvtest {

// Fixed columns of fixed-size cells, row after row, one section after the
// other; optional section headers above each section.
class GridLayout : public ui::CollectionViewLayout {
public:
    // The frames and the total height are computed in prepareLayout(), so a change to these
    // settings needs invalidateLayout() to take effect. At least one column is required, since the
    // code divides by this number.
    int columns = 3;
    QSizeF itemSize{100, 50};
    qreal headerHeight = 0;
    int prepareCount = 0;
    QSet<int> hiddenItems;    // item numbers (section 0) laid out hidden
    QSet<int> zeroSizedItems; // item numbers (section 0) with an empty frame

    // Walks down the sections with y as the top of the next free row. Everything is built anew, so
    // attributes from an earlier pass are never changed in place.
    void prepareLayout() override
    {
        ++prepareCount;
        m_attributes.clear();
        m_headers.clear();
        qreal y = 0;
        ui::CollectionView* cv = collectionView();
        for (int s = 0; s < cv->numberOfSections(); ++s) {
            if (headerHeight > 0) {
                auto header = ui::CollectionViewLayoutAttributes::forSupplementaryView(ui::kElementKindSectionHeader,
                                                                                      ui::IndexPath{s, 0});
                header->frame = QRectF(0, y, columns * itemSize.width(), headerHeight);
                m_headers.append(header);
                y += headerHeight;
            }
            const int count = cv->numberOfItemsInSection(s);
            for (int i = 0; i < count; ++i) {
                auto a = ui::CollectionViewLayoutAttributes::forCell(ui::IndexPath{s, i});
                // Item 7 of a section whose rows start at y = 30 is in row 7 / 3 = 2, column 7 % 3
                // = 1, so its frame starts at (100, 130).
                a->frame = QRectF((i % columns) * itemSize.width(), y + (i / columns) * itemSize.height(),
                                  itemSize.width(), itemSize.height());
                if (s == 0 && hiddenItems.contains(i))
                    a->hidden = true;
                // Only the size is taken away; the place in the grid stays reserved and the items
                // after it do not move up.
                if (s == 0 && zeroSizedItems.contains(i))
                    a->frame.setSize(QSizeF(0, 0));
                m_attributes.append(a);
            }
            // Rounds up to whole rows: 20 items in 3 columns give 22 / 3 = 7 rows, and an empty
            // section gives 2 / 3 = 0.
            y += ((count + columns - 1) / columns) * itemSize.height();
        }
        m_height = y;
    }

    QList<ui::LayoutAttributesPtr> layoutAttributesForElementsInRect(const QRectF& rect) const override
    {
        QList<ui::LayoutAttributesPtr> result;
        for (const auto& a : m_headers)
            if (a->frame.intersects(rect))
                result.append(a);
        // An empty rectangle intersects nothing, so those items are added to each answer on
        // purpose, as are hidden ones in reach: the view has to filter them itself.
        for (const auto& a : m_attributes)
            if (a->frame.intersects(rect) || a->frame.isEmpty())
                result.append(a);
        return result;
    }

    // Hands out the same attributes as the query by rectangle, or null for an index path the last
    // pass did not lay out.
    ui::LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const ui::IndexPath& ip) const override
    {
        for (const auto& a : m_attributes)
            if (a->indexPath == ip)
                return a;
        return nullptr;
    }

    QSizeF collectionViewContentSize() const override { return QSizeF(columns * itemSize.width(), m_height); }

private:
    QList<ui::LayoutAttributesPtr> m_attributes;
    QList<ui::LayoutAttributesPtr> m_headers;
    qreal m_height = 0;
};

class TestCell : public ui::CollectionViewCell {
public:
    // Counts constructions and never goes down, so comparing it with the cells still alive shows
    // whether any were destroyed.
    static inline int created = 0;
    int reuses = 0;
    int applied = 0; // applyLayoutAttributes() calls
    int hides = 0;   // times it went from shown to hidden
    QString label;

    TestCell() { ++created; }
    void prepareForReuse() override
    {
        ++reuses;
        // Cleared so that a reused cell the data source failed to fill shows an empty label and
        // not that of its former item.
        label.clear();
    }
    void applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) override
    {
        // Counts the call and passes it on, since the base class does the real work.
        ++applied;
        ui::CollectionViewCell::applyLayoutAttributes(attributes);
    }

protected:
    // Qt also sends this event when a parent is hidden, so hiding the whole view counts as well.
    void hideEvent(QHideEvent* event) override
    {
        ++hides;
        ui::CollectionViewCell::hideEvent(event);
    }
};

class TestHeader : public ui::CollectionReusableView {
public:
    QString label;
    int hides = 0;

protected:
    void hideEvent(QHideEvent* event) override
    {
        ++hides;
        ui::CollectionReusableView::hideEvent(event);
    }
};

// Answers counts from a list; every cell is a dequeued TestCell labelled
// "section-item".
class CountsDataSource : public ui::CollectionViewDataSource {
public:
    // One empty section until a test sets its own counts.
    QList<int> counts{0};
    // In the order of asking, with repeats kept, so a test can see an item asked for twice.
    QList<ui::IndexPath> asked;
    std::function<QString(const ui::IndexPath&)> labelFor = [](const ui::IndexPath& ip) {
        return QStringLiteral("%1-%2").arg(ip.section).arg(ip.item);
    };
    // The cell class of an item ("cell" unless set).
    std::function<QString(const ui::IndexPath&)> identifierFor;
    // Cells dequeued and thrown away before the one given (a data source
    // that measures with a spare cell, say).
    int sparesPerCell = 0;

    int numberOfSectionsInCollectionView(ui::CollectionView*) override { return int(counts.size()); }
    // value() answers 0 for a section outside the list.
    int numberOfItemsInSection(ui::CollectionView*, int section) override { return counts.value(section); }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* cv, const ui::IndexPath& ip) override
    {
        asked.append(ip);
        const QString identifier = identifierFor ? identifierFor(ip) : QStringLiteral("cell");
        // The results are dropped without being given back, which leaves it to the view to deal
        // with cells that were dequeued but never returned.
        for (int i = 0; i < sparesPerCell; ++i)
            cv->dequeueReusableCell(identifier, ip);
        // The identifier must be registered with a factory that makes a TestCell or a class
        // derived from it, as the cast and the label below rely on it.
        auto* cell = static_cast<TestCell*>(cv->dequeueReusableCell(identifier, ip));
        cell->label = labelFor(ip);
        return cell;
    }
    ui::CollectionReusableView* viewForSupplementaryElementOfKind(ui::CollectionView* cv, const QString& kind,
                                                                  const ui::IndexPath& ip) override
    {
        auto* header = static_cast<TestHeader*>(cv->dequeueReusableSupplementaryView(kind, QStringLiteral("header"), ip));
        // A kind without a registered class may give no view; the null is then passed on.
        if (header)
            header->label = QStringLiteral("header %1").arg(ip.section);
        return header;
    }
};

inline void registerTestClasses(ui::CollectionView* cv)
{
    cv->registerCellClass(QStringLiteral("cell"), [] { return new TestCell; });
    // Makes the same C++ class as "cell", so the two differ by identifier alone and a mix-up in
    // the reuse queues shows in the identity of the cell.
    cv->registerCellClass(QStringLiteral("other"), [] { return new TestCell; });
    cv->registerSupplementaryViewClass(ui::kElementKindSectionHeader, QStringLiteral("header"),
                                       [] { return new TestHeader; });
}

// A null cell gives an empty string, so a missing cell fails a label comparison instead of
// crashing the test.
inline QString labelOf(ui::CollectionViewCell* cell)
{
    auto* c = dynamic_cast<TestCell*>(cell);
    return c ? c->label : QString();
}

} // namespace cvtest
