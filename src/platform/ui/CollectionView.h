#pragma once

#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/IndexPath.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace ui {

class CollectionView;

// A view the collection view places and reuses: cells and supplementary
// (header) views. The collection view sets its geometry from the layout
// attributes and calls applyLayoutAttributes() whenever they change, except
// when they only moved (another origin or index path, the same size and all
// else equal): then the view is just moved.
class CollectionReusableView : public QWidget {
    Q_OBJECT
public:
    explicit CollectionReusableView(QWidget* parent = nullptr);

    QString reuseIdentifier() const { return m_reuseIdentifier; }

    // Called before a view is handed out again by a dequeue call.
    virtual void prepareForReuse() {}
    // The default sets the geometry (frame relative to the content), hidden
    // state and opacity.
    virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);

private:
    friend class CollectionView;
    friend class TableViewCell;
    QString m_reuseIdentifier;
};

// A cell: a content view filling it, an optional background view and a
// selected-background view shown while the cell is highlighted or selected.
class CollectionViewCell : public CollectionReusableView {
    Q_OBJECT
public:
    explicit CollectionViewCell(QWidget* parent = nullptr);

    QWidget* contentView() const { return m_contentView; }

    QWidget* backgroundView() const { return m_backgroundView; }
    void setBackgroundView(QWidget* view);          // takes ownership
    QWidget* selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(QWidget* view);  // takes ownership

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateBackgrounds();

    QWidget* m_contentView = nullptr;
    QPointer<QWidget> m_backgroundView;
    QPointer<QWidget> m_selectedBackgroundView;
    bool m_selected = false;
    bool m_highlighted = false;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView*) { return 1; }
    virtual int numberOfItemsInSection(CollectionView* collectionView, int section) = 0;
    // Usually a dequeued cell; never nullptr.
    virtual CollectionViewCell* cellForItemAtIndexPath(CollectionView* collectionView, const IndexPath& indexPath) = 0;
    // Usually a dequeued view; nullptr leaves the place empty.
    virtual CollectionReusableView* viewForSupplementaryElementOfKind(CollectionView*, const QString& /*kind*/,
                                                                      const IndexPath&)
    {
        return nullptr;
    }
};

class CollectionViewDelegate {
public:
    virtual ~CollectionViewDelegate() = default;
    virtual bool shouldSelectItemAtIndexPath(CollectionView*, const IndexPath&) { return true; }
    virtual void didSelectItemAtIndexPath(CollectionView*, const IndexPath&) {}
    virtual void didDeselectItemAtIndexPath(CollectionView*, const IndexPath&) {}
    virtual void didHighlightItemAtIndexPath(CollectionView*, const IndexPath&) {}
    virtual void didUnhighlightItemAtIndexPath(CollectionView*, const IndexPath&) {}
    // Scrolling: any change of the content offset, and the start of a drag
    // by the user (mouse drag, wheel or touch; not programmatic scrolling).
    virtual void scrollViewDidScroll(CollectionView*) {}
    virtual void scrollViewWillBeginDragging(CollectionView*) {}
    // The text letters typed on the list look for (the row's name, say); an
    // empty string leaves the item out.
    virtual QString keyboardSearchTextForItemAtIndexPath(CollectionView*, const IndexPath&) { return QString(); }
};

// A scrolling list of cells placed by a layout object. Cells are reused:
// only the items whose frames meet the visible area (plus a margin) have a
// cell; cells scrolled away go back to their reuse queue. A click (press and
// release without dragging) selects the item under the pointer and tells the
// delegate; a press highlights it.
//
// From the keyboard: one item holds the keyboard focus, drawn as a ring
// while the view has the focus. The arrow keys move it to the next item in
// that direction (Left and Right only where items stand side by side), Home
// and End to the first and last item, Page Up and Page Down a page; the view
// scrolls it into sight. Return, Enter and Space act as a click on it; the
// Menu key and Shift+F10 as a right-click on it; letters typed in a row jump
// to the next item whose search text starts with them. Keys it leaves go on
// to the parents. A wheel notch scrolls three rows, and the scroll indicator
// can be dragged.
class CollectionView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Takes ownership of the layout (may be nullptr until one is set).
    explicit CollectionView(CollectionViewLayout* layout, QWidget* parent = nullptr);
    ~CollectionView() override;

    CollectionViewLayout* collectionViewLayout() const { return m_layout; }
    // Takes ownership of the new layout; the old one is deleted; a pass runs.
    void setCollectionViewLayout(CollectionViewLayout* layout);

    // Neither is owned.
    CollectionViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(CollectionViewDataSource* dataSource);
    CollectionViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(CollectionViewDelegate* delegate) { m_delegate = delegate; }

    using CellFactory = std::function<CollectionViewCell*()>;
    using ReusableViewFactory = std::function<CollectionReusableView*()>;
    void registerCellClass(const QString& reuseIdentifier, CellFactory factory);
    void registerSupplementaryViewClass(const QString& kind, const QString& reuseIdentifier,
                                        ReusableViewFactory factory);
    bool isCellClassRegistered(const QString& reuseIdentifier) const;
    // A reused or new cell of that identifier; nullptr for an unregistered
    // identifier (a warning is logged).
    CollectionViewCell* dequeueReusableCell(const QString& reuseIdentifier, const IndexPath& indexPath);
    CollectionReusableView* dequeueReusableSupplementaryView(const QString& kind, const QString& reuseIdentifier,
                                                             const IndexPath& indexPath);

    // Counts as of the last reload or update (what the layout must use).
    int numberOfSections() const;
    int numberOfItemsInSection(int section) const;

    // Re-reads the counts and runs a pass at once that asks the data source
    // again for every item and header in sight. The first dequeue of the
    // identifier a place was shown with hands back that place's view (made
    // ready for reuse), still shown; the views of places not asked for again
    // are queued.
    void reloadData();
    // Runs a pending pass now (also the first one).
    void layoutIfNeeded();

    // Batch changes: the data source already answers the new counts when
    // they are called; each call runs one pass (inside performBatchUpdates,
    // one pass at the end). Items keep their cells where they still exist.
    void performBatchUpdates(const std::function<void()>& updates,
                             const std::function<void(bool finished)>& completion = {});
    void insertItemsAtIndexPaths(const QList<IndexPath>& indexPaths);
    void deleteItemsAtIndexPaths(const QList<IndexPath>& indexPaths);
    void reloadItemsAtIndexPaths(const QList<IndexPath>& indexPaths);
    void insertSections(const QList<int>& sections);
    void deleteSections(const QList<int>& sections);
    void reloadSections(const QList<int>& sections);

    // Shown cells and views.
    CollectionViewCell* cellForItemAtIndexPath(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell* cell) const;
    QList<CollectionViewCell*> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleItems() const;
    CollectionReusableView* supplementaryViewForElementKind(const QString& kind, const IndexPath& indexPath) const;
    // The item whose (shown) frame contains the point in content coordinates.
    std::optional<IndexPath> indexPathForItemAtPoint(const QPointF& point) const;
    LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) const;

    // Scrolling. bounds() is the visible rectangle in content coordinates:
    // (contentOffset, viewport size).
    QRectF bounds() const;
    QSizeF contentSize() const;
    QPointF contentOffset() const;
    // Clamped to the content (0 when the content is smaller than the view).
    void setContentOffset(const QPointF& offset, bool animated = false);
    enum class ScrollPosition { None, Top, CenteredVertically, Bottom, CenteredHorizontally,
                                CenteredBoth };
    void scrollToItemAtIndexPath(const IndexPath& indexPath, ScrollPosition position, bool animated = false);
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool on) { m_alwaysBounceVertical = on; }
    bool showsVerticalScrollIndicator() const;
    void setShowsVerticalScrollIndicator(bool on);
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool on) { m_scrollEnabled = on; }

    // Selection.
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool on) { m_allowsSelection = on; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool on) { m_allowsMultipleSelection = on; }
    QList<IndexPath> indexPathsForSelectedItems() const;
    // Selects without telling the delegate; nullopt clears the selection.
    void selectItemAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                               ScrollPosition position = ScrollPosition::None);
    void deselectItemAtIndexPath(const IndexPath& indexPath, bool animated);

    // The item with the keyboard focus (nullopt: none yet; the first key
    // that moves starts at the selected item or the first one in sight).
    std::optional<IndexPath> focusedIndexPath() const;
    // Moves the keyboard focus ring, scrolling the item into sight.
    void setFocusedIndexPath(const std::optional<IndexPath>& indexPath);
    // The ring's widget (in the content), shown while the view has the focus.
    QWidget* focusRing() const;
    // The vertical scroll indicator (over the viewport's right edge).
    QWidget* scrollIndicator() const;

    // The widget that holds cells and views in content coordinates; other
    // views added to it scroll with the content.
    QWidget* contentWidget() const;

    // Background colour of the viewport (transparent by default).
    void setBackgroundColor(const QColor& color);

signals:
    void didScroll();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class Private;
    Private* d;

    CollectionViewLayout* m_layout = nullptr;
    CollectionViewDataSource* m_dataSource = nullptr;
    CollectionViewDelegate* m_delegate = nullptr;
    bool m_alwaysBounceVertical = false;
    bool m_scrollEnabled = true;
    bool m_allowsSelection = true;
    bool m_allowsMultipleSelection = false;

    friend class CollectionViewLayout;
    friend class CollectionViewDiffableDataSource;
    friend class TableView;
    void setNeedsLayout();
    // A queued cell of that identifier made ready for reuse, or nullptr.
    CollectionViewCell* takeQueuedCell(const QString& reuseIdentifier);
};

// Item identifiers of a diffable data source are opaque 64-bit values (the
// owner's element pointers, for instance); section identifiers are strings.
using ItemIdentifier = quint64;

class DiffableSnapshot {
public:
    void appendSections(const QStringList& sections);
    // Appends to `section`, or to the last section when it is empty.
    void appendItems(const QList<ItemIdentifier>& items, const QString& section = QString());
    // Inserts into `section` (or the last section when it is empty) so that
    // items[i] stands at positions[i] afterwards; `positions` must ascend
    // within the section's new length and have one entry per item (otherwise
    // a warning is logged and nothing changes).
    void insertItems(const QList<ItemIdentifier>& items, const QList<int>& positions,
                     const QString& section = QString());
    void reconfigureItems(const QList<ItemIdentifier>& items);

    QStringList sectionIdentifiers() const { return m_sections; }
    QList<ItemIdentifier> itemIdentifiersInSection(const QString& section) const;
    int numberOfSections() const { return int(m_sections.size()); }
    int numberOfItems() const;
    QList<ItemIdentifier> reconfiguredItemIdentifiers() const { return m_reconfigured; }

private:
    friend class CollectionViewDiffableDataSource;
    QString targetSection(const QString& section) const;
    void noteInserted(const QString& section, const QList<int>& positions);

    QStringList m_sections;
    QHash<QString, QList<ItemIdentifier>> m_items;
    QList<ItemIdentifier> m_reconfigured;

    // What was inserted since the snapshot was taken from a data source
    // (`m_base` names that data source's state; 0 for a snapshot built from
    // nothing): each section's inserted positions, ascending, in the current
    // order. A data source applies such a snapshot without comparing the
    // whole lists, as long as nothing else changed (`m_onlyInsertions`).
    quint64 m_base = 0;
    bool m_onlyInsertions = true;
    QHash<QString, QList<int>> m_inserted;
};

// Where each item identifier of a snapshot stands: a flat table with open
// addressing, kept from one snapshot to the next. A diffable data source
// rebuilds it when a snapshot is compared as a whole (a pass over plain
// slots, not a node per row) and adds to it when items are only inserted.
class DiffableItemIndex {
public:
    // Empties the index, with room for `expected` identifiers.
    void reset(qsizetype expected);
    // Records `item` at `at`; false (and nothing changes) when it is there already.
    bool insert(ItemIdentifier item, const IndexPath& at);
    std::optional<IndexPath> find(ItemIdentifier item) const;

private:
    // A slot is taken when it carries the current generation, so emptying
    // the table is one increment.
    struct Slot {
        ItemIdentifier item = 0;
        IndexPath at;
        quint32 generation = 0;
    };
    size_t slotOf(ItemIdentifier item) const;
    void grow();

    std::vector<Slot> m_slots;
    quint32 m_generation = 1;
    int m_shift = 64;
    qsizetype m_count = 0;
};

// A data source fed with snapshots: applying one works out what was inserted,
// deleted and moved against the current one and updates the collection view
// in one batch (cells of items that stay are kept; reconfigured items get
// their cell provider called again on their existing cells' places). A
// snapshot taken from snapshot() that only had items inserted or appended is
// applied from those insertions alone, at a cost that follows their number
// rather than the length of the lists.
class CollectionViewDiffableDataSource : public CollectionViewDataSource {
public:
    using CellProvider = std::function<CollectionViewCell*(CollectionView*, const IndexPath&, ItemIdentifier)>;
    using SupplementaryViewProvider =
        std::function<CollectionReusableView*(CollectionView*, const QString& kind, const IndexPath&)>;

    // Installs itself as the collection view's data source.
    CollectionViewDiffableDataSource(CollectionView* collectionView, CellProvider cellProvider);
    ~CollectionViewDiffableDataSource() override;

    void setSupplementaryViewProvider(SupplementaryViewProvider provider) { m_supplementary = std::move(provider); }

    void applySnapshot(const DiffableSnapshot& snapshot, bool animatingDifferences,
                       const std::function<void()>& completion = {});
    DiffableSnapshot snapshot() const;
    std::optional<ItemIdentifier> itemIdentifierForIndexPath(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForItemIdentifier(ItemIdentifier item) const;

    int numberOfSectionsInCollectionView(CollectionView*) override;
    int numberOfItemsInSection(CollectionView*, int section) override;
    CollectionViewCell* cellForItemAtIndexPath(CollectionView*, const IndexPath& indexPath) override;
    CollectionReusableView* viewForSupplementaryElementOfKind(CollectionView*, const QString& kind,
                                                              const IndexPath& indexPath) override;

private:
    using Mapping = std::function<std::optional<IndexPath>(const IndexPath&)>;

    void applyAll(const DiffableSnapshot& snapshot);
    bool applyInsertions(const DiffableSnapshot& snapshot);
    void store(const DiffableSnapshot& snapshot);
    void updateView(const Mapping& map, const QList<ItemIdentifier>& reconfigured);
    void rebuildIndex() const;

    QPointer<CollectionView> m_collectionView;
    CellProvider m_cellProvider;
    SupplementaryViewProvider m_supplementary;
    DiffableSnapshot m_snapshot;
    QList<QList<ItemIdentifier>> m_sectionItems;  // by section index
    quint64 m_state = 0;                           // changes with every applied snapshot
    // Every listed identifier is in the index; their places are rebuilt on
    // the first look-up after insertions moved items along.
    mutable DiffableItemIndex m_indexOf;
    mutable bool m_placesStale = false;
};

} // namespace ui
