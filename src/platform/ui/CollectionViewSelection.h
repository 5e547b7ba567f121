#pragma once

#include "platform/ui/CollectionViewCellReuse.h"

#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QString>

#include <optional>

class QEvent;
class QFocusEvent;
class QKeyEvent;

namespace ui {

class CollectionViewLayoutDriver;
class CollectionViewScrolling;
class FocusRing;

// The selection side of a collection view: the selected items, the item
// highlighted under a press and the click that selects it, and the keyboard:
// the item with the keyboard focus and its ring, the keys that move it (by
// row, page, to either end, by typed letters), act on it as a click or open
// its commands as a right-click does.
//
// The ring shows only while the view has the focus and the user works the
// lists from the keyboard (a key or Tab since the last click, across all
// collection views).
//
// Main thread only. Owned by the collection view's private part, like the
// layout driver and scrolling it is given; the ring is a child of the
// content widget. Cells are looked up among the shown views, never kept.
class CollectionViewSelection {
public:
    CollectionViewSelection(CollectionView* view, const ShownViews& shown, CollectionViewLayoutDriver& layout,
                            CollectionViewScrolling& scrolling)
        : q(view)
        , m_shown(shown)
        , m_layout(layout)
        , m_scrolling(scrolling)
    {
    }

    // Makes the focus ring in the content widget.
    void setUp();

    QList<IndexPath> selected;
    // The item a press highlighted, while the press lasts.
    std::optional<IndexPath> pressed;

    // Keyboard.
    std::optional<IndexPath> focused;
    // The focus was put on an item by a key, a click or the owner; otherwise
    // the list placed it where the keyboard starts, and it goes on following
    // that place while rows come and go (a folder still loading).
    bool focusChosen = false;
    // The ring's widget (in the content).
    QWidget* ringWidget() const;

    // CollectionView::selectItemAtIndexPath, deselectItemAtIndexPath and
    // setFocusedIndexPath.
    void select(const std::optional<IndexPath>& indexPath, bool animated, CollectionView::ScrollPosition position);
    void deselect(const IndexPath& indexPath);
    void setFocused(const std::optional<IndexPath>& indexPath);

    // After a pass: the focus stays in the list (or starts in it).
    void keepFocusAfterPass();
    void updateRing();
    // The scroll step: the distance from the first row of items to the next
    // one, or the first item's height.
    int rowStep() const;

    // Events of the collection view; true when used up here.
    bool keyboardContextMenu(QEvent* event);
    void keyPress(QKeyEvent* event);
    void focusIn(QFocusEvent* event);
    bool pointerEvent(QEvent* event);

private:
    enum class Move { Up, Down, Left, Right, PageUp, PageDown };

    LayoutAttributesPtr usableAttributes(const IndexPath& ip) const;
    std::optional<IndexPath> neighbour(const IndexPath& ip, int direction) const;
    std::optional<IndexPath> usableFrom(std::optional<IndexPath> from, int direction) const;
    std::optional<IndexPath> firstItem() const;
    std::optional<IndexPath> lastItem() const;
    std::optional<IndexPath> startingItem() const;
    void clampFocus();
    void focusItem(const IndexPath& ip);
    std::optional<IndexPath> target(const IndexPath& from, Move move) const;
    bool openFocusedCommands();
    bool typeAhead(const QString& text);
    void setHighlightedItem(const std::optional<IndexPath>& ip, bool on);
    void setCellSelected(const IndexPath& ip, bool on);
    void userSelect(const IndexPath& ip);

    CollectionView* q;
    const ShownViews& m_shown;
    CollectionViewLayoutDriver& m_layout;
    CollectionViewScrolling& m_scrolling;
    FocusRing* m_ring = nullptr;

    // A keyboard context-menu request opened the focused item's commands;
    // the Menu key's own press, which follows it, has nothing left to do.
    bool m_contextMenuOpened = false;
    QString m_typed;
    QElapsedTimer m_typedAt;

    // Pointer press tracking.
    bool m_pressActive = false;
    bool m_dragging = false;
    QPoint m_pressPos;
    QPointF m_pressOffset;
};

} // namespace ui
