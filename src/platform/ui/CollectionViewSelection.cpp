/*
 * Turns mouse and key events into the selection, the pressed item and the keyboard focus of a
 * collection view. A left press and release on one item, or Space or Return on the focused one,
 * ends in userSelect(), which asks and tells the delegate; select() and deselect() change the same
 * list without telling it. Focus moves are worked out by target() and typeAhead() from the
 * layout's frames, not from cells, and carried out by focusItem(), which scrolls and places the
 * ring. Handlers that look items up call layoutIfNeeded() first, since counts and frames are those
 * of the last pass.
 */
#include "platform/ui/CollectionViewSelection.h"

#include "platform/ui/CollectionViewLayoutDriver.h"
#include "platform/ui/CollectionViewScrolling.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/KeyboardFocus.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ui {

// The keyboard focus ring drawn around the focused item, over its cell.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* parent)
        : QWidget(parent)
    {
        // The ring lies over the cell, so clicks have to go through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("CollectionViewFocusRing"));
        hide();
    }

    static constexpr int Thickness = 2;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        drawFocusRing(p, this, QRectF(rect()));
    }
};

namespace {

// Letters compared without case and accents.
QString searchFolded(const QString& text)
{
    // Form KD splits an accented letter into the letter and its mark, and the loop drops the mark:
    // "É" becomes "E" and at last "e". Text of spaces alone comes out empty.
    const QString decomposed = text.trimmed().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (!c.isMark())
            folded.append(c);
    }
    return folded.toCaseFolded();
}

} // namespace

// The attributes of an item that is laid out in sight (not hidden, not
// empty); nullptr otherwise.
LayoutAttributesPtr CollectionViewSelection::usableAttributes(const IndexPath& ip) const
{
    // The path is checked against the counts first, so the layout is not asked about an item that
    // is gone, such as an old focus or selection.
    if (!q->collectionViewLayout() || !m_layout.isValid(ip))
        return nullptr;
    LayoutAttributesPtr a = q->collectionViewLayout()->layoutAttributesForItemAtIndexPath(ip);
    if (!a || a->hidden || a->frame.isEmpty())
        return nullptr;
    return a;
}

// The item after (before) `ip` in section order, sections without items
// skipped.
std::optional<IndexPath> CollectionViewSelection::neighbour(const IndexPath& ip, int direction) const
{
    // `direction` is 1 or -1. With counts 3, 0, 2 the item after (0, 2) is (2, 0): item 3 is past
    // section 0, and item 0 does not exist in section 1. Going back, the empty section gives item
    // -1, which fails the same test. There is no wrapping at the ends.
    int section = ip.section;
    int item = ip.item + direction;
    while (section >= 0 && section < m_layout.counts.size()) {
        if (item >= 0 && item < m_layout.counts.at(section))
            return IndexPath{section, item};
        section += direction;
        if (section < 0 || section >= m_layout.counts.size())
            break;
        item = direction > 0 ? 0 : m_layout.counts.at(section) - 1;
    }
    return std::nullopt;
}

// The first (last) usable item from `from` on in that direction.
std::optional<IndexPath> CollectionViewSelection::usableFrom(std::optional<IndexPath> from, int direction) const
{
    // `from` itself is tested too. It may be nullopt, so the result of neighbour() can be passed
    // straight in.
    for (; from; from = neighbour(*from, direction)) {
        if (usableAttributes(*from))
            return from;
    }
    return std::nullopt;
}
std::optional<IndexPath> CollectionViewSelection::firstItem() const
{
    for (int s = 0; s < m_layout.counts.size(); ++s) {
        // Looking in the first section with items is enough, as usableFrom() goes on into the
        // later ones when all of its items are hidden or empty.
        if (m_layout.counts.at(s) > 0)
            return usableFrom(IndexPath{s, 0}, 1);
    }
    return std::nullopt;
}
std::optional<IndexPath> CollectionViewSelection::lastItem() const
{
    // The mirror of firstItem(): from the last section with items backwards.
    for (int s = int(m_layout.counts.size()) - 1; s >= 0; --s) {
        if (m_layout.counts.at(s) > 0)
            return usableFrom(IndexPath{s, m_layout.counts.at(s) - 1}, -1);
    }
    return std::nullopt;
}

// The scroll step: the distance from the first row of items to the next
// one, or the first item's height.
int CollectionViewSelection::rowStep() const
{
    const std::optional<IndexPath> first = firstItem();
    const LayoutAttributesPtr a = first ? usableAttributes(*first) : nullptr;
    // Nothing is laid out yet, or nothing is usable; the scroll bar still needs a step.
    if (!a)
        return 20;
    std::optional<IndexPath> ip = neighbour(*first, 1);
    // Items beside the first one are passed over until one starts below it. With rows 100 high and
    // 10 apart, the first item ends at 100 and the next row starts at 110, so the step is 110. The
    // walk stops after 256 items to stay cheap in a long list, and a single row gives its own
    // height.
    for (int looked = 0; ip && looked < 256; ip = neighbour(*ip, 1), ++looked) {
        const LayoutAttributesPtr b = usableAttributes(*ip);
        if (b && b->frame.top() >= a->frame.bottom() - 0.5)
            return std::max(1, qRound(b->frame.top() - a->frame.top()));
    }
    return std::max(1, qRound(a->frame.height()));
}

// Where the keyboard starts when no item has the focus yet: the selected
// item, else the first item in sight, else the first one.
std::optional<IndexPath> CollectionViewSelection::startingItem() const
{
    // The selected items are tried in the order of the list, to which a newly selected one is
    // appended.
    for (const IndexPath& ip : selected) {
        if (usableAttributes(ip))
            return ip;
    }
    const QRectF b = q->bounds();
    std::optional<IndexPath> best;
    // Cells are also shown in a margin outside the bounds, hence the test against them. An item
    // cut off by the upper edge is passed over, with half a pixel of tolerance for fractions.
    for (const auto& [ip, shown] : m_shown.cells) {
        const LayoutAttributesPtr a = usableAttributes(ip);
        if (a && a->frame.intersects(b) && a->frame.top() >= b.top() - 0.5) {
            best = ip;
            break;
        }
    }
    return best ? best : firstItem();
}

// After the counts changed: the focus stays at its place, or at the last
// item when that place is gone.
void CollectionViewSelection::clampFocus()
{
    if (!focused || m_layout.isValid(*focused))
        return;
    // With the focus on (1, 4) and section 1 cut to 3 items, it moves to (1, 2). If the section is
    // empty or gone it moves to the last usable item of the list, or to none.
    if (focused->section >= 0 && focused->section < m_layout.counts.size()
        && m_layout.counts.at(focused->section) > 0) {
        focused = IndexPath{focused->section, m_layout.counts.at(focused->section) - 1};
        return;
    }
    focused = lastItem();
}

void CollectionViewSelection::updateRing()
{
    // There is no ring before setUp().
    if (!m_ring)
        return;
    // Four things are needed for a ring: a focused item, the widget focus, the keyboard as the
    // last input used, and a frame in sight of the layout.
    const LayoutAttributesPtr a = focused && q->hasFocus() && keyboardInUse() ? usableAttributes(*focused) : nullptr;
    if (!a) {
        m_ring->hide();
        return;
    }
    // Frame and ring are both in the content widget's coordinates, so the ring scrolls along
    // without being placed again.
    m_ring->setGeometry(CollectionViewLayoutDriver::roundedFrame(a->frame));
    m_ring->show();
    // Cells placed or raised since the last time may lie above it.
    m_ring->raise();
}

void CollectionViewSelection::focusItem(const IndexPath& ip)
{
    focused = ip;
    // Marks the focus as chosen, so that keepFocusAfterPass() keeps it. Callers that merely show a
    // starting place set the flag back afterwards.
    focusChosen = true;
    q->scrollToItemAtIndexPath(ip, CollectionView::ScrollPosition::None, false);
    updateRing();
}

// The item a key moves the focus to from `from` (nullopt: none).
std::optional<IndexPath> CollectionViewSelection::target(const IndexPath& from, Move move) const
{
    // Without a frame there is nothing to measure from; keyPress() goes to startingItem() in that
    // case.
    const LayoutAttributesPtr here = usableAttributes(from);
    if (!here)
        return std::nullopt;
    const QRectF f = here->frame;
    const qreal x = f.center().x();
    switch (move) {
    case Move::Left:
    case Move::Right: {
        // Only to an item beside this one, on the same row.
        const std::optional<IndexPath> next = usableFrom(neighbour(from, move == Move::Right ? 1 : -1),
                                                         move == Move::Right ? 1 : -1);
        const LayoutAttributesPtr a = next ? usableAttributes(*next) : nullptr;
        // The two must overlap in height by more than half a pixel. From an item at 0 to 100, a
        // next one at 110 to 210 starts the following row, and the key leads nowhere.
        if (!a || a->frame.bottom() <= f.top() + 0.5 || a->frame.top() >= f.bottom() - 0.5)
            return std::nullopt;
        return next;
    }
    case Move::Down:
    case Move::Up: {
        // The nearest item across of the next row in that direction.
        const int direction = move == Move::Down ? 1 : -1;
        std::optional<IndexPath> best;
        qreal bestDistance = 0;
        std::optional<QRectF> row;
        // Walks in item order. Items not wholly beyond the present one are skipped, the first that
        // is beyond sets the row, and the first beyond that row ends the walk.
        for (std::optional<IndexPath> ip = neighbour(from, direction); ip; ip = neighbour(*ip, direction)) {
            const LayoutAttributesPtr a = usableAttributes(*ip);
            if (!a)
                continue;
            const QRectF r = a->frame;
            if (!row) {
                const bool beyond = direction > 0 ? r.top() >= f.bottom() - 0.5 : r.bottom() <= f.top() + 0.5;
                if (!beyond)
                    continue;
                row = r;
            } else if (direction > 0 ? r.top() >= row->bottom() - 0.5 : r.bottom() <= row->top() + 0.5) {
                break;
            }
            // From a centre at x = 160, a row with centres at 50, 160 and 270 gives distances 110,
            // 0 and 110, so the middle one is taken. On a tie the item met first stays.
            const qreal distance = std::abs(r.center().x() - x);
            if (!best || distance < bestDistance) {
                best = ip;
                bestDistance = distance;
            }
        }
        return best;
    }
    case Move::PageDown:
    case Move::PageUp: {
        // The item a page further, in the same column where there is one;
        // the last (first) item when the list ends before.
        const int direction = move == Move::PageDown ? 1 : -1;
        // The goal is one viewport less the item's height away, so that some of the old page stays
        // in sight. In a view 600 high, an item at 0 to 100 gives 50 + 500 = 550: a row starting
        // at 550 is still taken, one at 660 ends the walk. At least 1 keeps the goal moving for
        // items taller than the view.
        const qreal goal = f.center().y() + direction * std::max<qreal>(1.0, m_layout.boundsSize.height() - f.height());
        std::optional<IndexPath> best;
        QRectF bestFrame;
        for (std::optional<IndexPath> ip = neighbour(from, direction); ip; ip = neighbour(*ip, direction)) {
            const LayoutAttributesPtr a = usableAttributes(*ip);
            if (!a)
                continue;
            const QRectF r = a->frame;
            if (direction > 0 ? r.top() > goal : r.bottom() < goal)
                break;
            // An item of a further row replaces the best one even if it lies less well across;
            // within that row the nearer ones then take over.
            const bool laterRow = !best || (direction > 0 ? r.top() > bestFrame.top() + 0.5
                                                          : r.bottom() < bestFrame.bottom() - 0.5);
            const bool nearer = best && std::abs(r.center().x() - x) < std::abs(bestFrame.center().x() - x);
            if (laterRow || nearer) {
                best = ip;
                bestFrame = r;
            }
        }
        return best;
    }
    }
    return std::nullopt;
}

// Opens the focused item's commands as a right-click on it does.
bool CollectionViewSelection::openFocusedCommands()
{
    if (!focused || !m_layout.isValid(*focused))
        return false;
    // The item may be out of sight and have no cell. Scrolling to it and laying out come first, so
    // that there is one to click on.
    q->scrollToItemAtIndexPath(*focused, CollectionView::ScrollPosition::None, false);
    q->layoutIfNeeded();
    CollectionViewCell* cell = q->cellForItemAtIndexPath(*focused);
    if (!cell || !cell->isVisible())
        return false;
    return GestureRecognizer::secondaryClick(cell, cell->mapToGlobal(QRectF(cell->rect()).center()));
}

// Letters typed in a row look for the next item whose search text starts
// with them; the same letter again goes on to the next one with it.
bool CollectionViewSelection::typeAhead(const QString& text)
{
    if (!q->delegate())
        return false;
    const int interval = QApplication::keyboardInputInterval();
    // Keys closer together than the system's input interval make one word; after a longer pause
    // the text starts anew.
    if (m_typedAt.isValid() && m_typedAt.elapsed() < interval)
        m_typed += text;
    else
        m_typed = text;
    m_typedAt.restart();
    QString wanted = searchFolded(m_typed);
    // "bb" is looked for as "b", which steps through the items with that letter, while "ba" is
    // looked for whole.
    const bool repeated = wanted.size() > 1 && wanted.count(wanted.at(0)) == wanted.size();
    if (repeated)
        wanted = wanted.left(1);
    // Spaces or lone accents leave nothing to look for.
    if (wanted.isEmpty())
        return false;
    // A new search starts after the focused item; a longer one may still
    // be the focused item.
    const bool fresh = m_typed.size() == 1 || repeated;
    // With the focus on "Anna", typing "a" starts at the item after it, but an "n" typed soon
    // after makes "an", and "Anna" may keep the focus.
    std::optional<IndexPath> start = focused && m_layout.isValid(*focused)
        ? (fresh ? neighbour(*focused, 1) : focused)
        : firstItem();
    // The focused item was the last one, so the search starts at the top.
    if (!start)
        start = firstItem();
    std::optional<IndexPath> ip = start;
    while (ip) {
        const QString itemText = q->delegate()->keyboardSearchTextForItemAtIndexPath(q, *ip);
        // The layout is asked last, only for an item whose text matches. An item without a search
        // text is never found.
        if (!itemText.isEmpty() && searchFolded(itemText).startsWith(wanted) && usableAttributes(*ip)) {
            focusItem(*ip);
            return true;
        }
        ip = neighbour(*ip, 1);
        // Past the last item the search goes on from the first one.
        if (!ip)
            ip = firstItem();
        if (!ip || *ip == *start)
            break;
    }
    return false;
}

void CollectionViewSelection::setHighlightedItem(const std::optional<IndexPath>& ip, bool on)
{
    // Nullopt is allowed, so that `pressed` can be passed without a test.
    if (!ip)
        return;
    auto found = m_shown.cells.find(*ip);
    // The item may have scrolled out of sight and have no cell; the delegate is told all the same.
    if (found != m_shown.cells.end())
        static_cast<CollectionViewCell*>(found->second.view)->setHighlighted(on);
    if (q->delegate()) {
        if (on)
            q->delegate()->didHighlightItemAtIndexPath(q, *ip);
        else
            q->delegate()->didUnhighlightItemAtIndexPath(q, *ip);
    }
}

void CollectionViewSelection::setCellSelected(const IndexPath& ip, bool on)
{
    // Only changes how a shown cell looks. What counts is the `selected` list, which the callers
    // change themselves.
    auto found = m_shown.cells.find(ip);
    if (found != m_shown.cells.end())
        static_cast<CollectionViewCell*>(found->second.view)->setSelected(on);
}

void CollectionViewSelection::userSelect(const IndexPath& ip)
{
    CollectionViewDelegate* delegate = q->delegate();
    // With multiple selection, a second click takes the item out again, and
    // shouldSelectItemAtIndexPath() is not asked for that.
    if (q->allowsMultipleSelection() && selected.contains(ip)) {
        selected.removeAll(ip);
        setCellSelected(ip, false);
        if (delegate)
            delegate->didDeselectItemAtIndexPath(q, ip);
        return;
    }
    // Asked before anything is changed, so a refusal leaves the old selection as it was.
    if (delegate && !delegate->shouldSelectItemAtIndexPath(q, ip))
        return;
    if (!q->allowsMultipleSelection()) {
        // A copy, since the loop removes items from `selected` and the delegate is called in
        // between.
        const QList<IndexPath> previous = selected;
        for (const IndexPath& old : previous) {
            if (old == ip)
                continue;
            selected.removeAll(old);
            setCellSelected(old, false);
            if (delegate)
                delegate->didDeselectItemAtIndexPath(q, old);
        }
    }
    // An item already selected in single selection is not added twice, but the delegate hears of
    // the selection again.
    if (!selected.contains(ip))
        selected.append(ip);
    setCellSelected(ip, true);
    if (delegate)
        delegate->didSelectItemAtIndexPath(q, ip);
}

QWidget* CollectionViewSelection::ringWidget() const
{
    return m_ring;
}

void CollectionViewSelection::setUp()
{
    // A child of the content widget, which therefore has to exist already and which deletes the
    // ring.
    m_ring = new FocusRing(q->contentWidget());
}

void CollectionViewSelection::keepFocusAfterPass()
{
    // A focus that was only a suggestion is worked out again, as a better start may have appeared
    // or the old one moved. A chosen one stays at its place and is only clamped.
    if (focused && !focusChosen)
        focused = startingItem();
    else
        clampFocus();
    // A list holding the keyboard shows where it is as soon as it has items.
    if (!focused && q->hasFocus()) {
        focused = startingItem();
        focusChosen = false;
    }
    updateRing();
}

void CollectionViewSelection::select(const std::optional<IndexPath>& indexPath, bool animated,
                                     CollectionView::ScrollPosition position)
{
    // Nullopt clears the whole selection.
    if (!indexPath) {
        for (const IndexPath& ip : std::as_const(selected))
            setCellSelected(ip, false);
        selected.clear();
        return;
    }
    // The cell of the wanted item is left out here, so it is not switched off and on again when it
    // was selected before.
    if (!q->allowsMultipleSelection()) {
        for (const IndexPath& ip : std::as_const(selected)) {
            if (!(ip == *indexPath))
                setCellSelected(ip, false);
        }
        selected.clear();
    }
    if (!selected.contains(*indexPath))
        selected.append(*indexPath);
    setCellSelected(*indexPath, true);
    // None means no scrolling here, while focusItem() uses it to scroll just as far as needed.
    if (position != CollectionView::ScrollPosition::None)
        q->scrollToItemAtIndexPath(*indexPath, position, animated);
}

void CollectionViewSelection::deselect(const IndexPath& indexPath)
{
    selected.removeAll(indexPath);
    setCellSelected(indexPath, false);
}

void CollectionViewSelection::setFocused(const std::optional<IndexPath>& indexPath)
{
    // Brings the counts up to date, against which the path is checked below. A path outside them
    // is ignored and the old focus stays.
    q->layoutIfNeeded();
    if (!indexPath) {
        focused.reset();
        updateRing();
        return;
    }
    if (m_layout.isValid(*indexPath))
        focusItem(*indexPath);
}

bool CollectionViewSelection::keyboardContextMenu(QEvent* event)
{
    // Requests made with the mouse are not handled here.
    if (event->type() != QEvent::ContextMenu
        || static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Keyboard)
        return false;
    // The Menu key on X11: this request first, then the key's own press.
    setKeyboardInUse(true);
    q->layoutIfNeeded();
    if (!openFocusedCommands())
        return false;
    // Tells keyPress() to swallow the Menu key press that follows, which would open the commands a
    // second time.
    m_contextMenuOpened = true;
    const QPointer<CollectionView> self(q);
    // Clears the mark from the event loop, so that it does not swallow a later, separate press.
    // This object lives as long as the view, hence the guard on it.
    QTimer::singleShot(0, q, [self, this] {
        if (self)
            m_contextMenuOpened = false;
    });
    event->accept();
    return true;
}

void CollectionViewSelection::keyPress(QKeyEvent* event)
{
    q->layoutIfNeeded();
    // Arrow and Enter keys of the number pad carry the keypad modifier; without it they count as
    // plain keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    const int key = event->key();
    // Read before the next line sets it, as the revealing below depends on the state before this
    // key.
    const bool keyboardWasInUse = keyboardInUse();
    setKeyboardInUse(true);
    const bool menuKey = key == Qt::Key_Menu && (plain || modifiers == Qt::ShiftModifier);
    const bool shiftF10 = key == Qt::Key_F10 && modifiers == Qt::ShiftModifier;
    if (menuKey || shiftF10) {
        if (menuKey && m_contextMenuOpened) {
            m_contextMenuOpened = false;
            event->accept();
            return;
        }
        if (!focused)
            focused = startingItem();
        if (openFocusedCommands())
            event->accept();
        else
            event->ignore();
        return;
    }
    // Any other key shows that the awaited Menu press did not come.
    m_contextMenuOpened = false;

    // The first key after the mouse shows where the keyboard is.
    const bool revealing = !keyboardWasInUse && focused && usableAttributes(*focused)
        && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right
            || key == Qt::Key_PageUp || key == Qt::Key_PageDown);
    // The key is spent on scrolling to the item and showing the ring, and the focus does not move.
    // focusItem() would mark the focus as chosen, so the old flag is put back.
    if (revealing && plain) {
        const bool chosen = focusChosen;
        focusItem(*focused);
        focusChosen = chosen;
        event->accept();
        return;
    }

    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        // Ignored, so the key goes on to the parent, which may have a use for it.
        if (!q->allowsSelection()) {
            event->ignore();
            return;
        }
        if (!focused || !m_layout.isValid(*focused)) {
            // A first Space or Return only shows where the keyboard is.
            focused = startingItem();
            if (focused) {
                focusItem(*focused);
                // The item was proposed, not chosen, so the next pass may propose another.
                focusChosen = false;
            }
            event->setAccepted(focused.has_value());
            return;
        }
        event->accept();
        // As a click: the delegate may rebuild the screen around this view,
        // which then goes once this event is over.
        userSelect(*focused);
        return;
    }

    std::optional<Move> move;
    // With Shift, Control and the like the arrow keys do not move the focus and end up ignored
    // below.
    if (plain) {
        switch (key) {
        case Qt::Key_Up: move = Move::Up; break;
        case Qt::Key_Down: move = Move::Down; break;
        case Qt::Key_Left: move = Move::Left; break;
        case Qt::Key_Right: move = Move::Right; break;
        case Qt::Key_PageUp: move = Move::PageUp; break;
        case Qt::Key_PageDown: move = Move::PageDown; break;
        default: break;
        }
    }
    // Home and End have no Move of their own. In the chain below, target() is reached only when
    // `move` is set, so reading it there is sound.
    if (move || (plain && (key == Qt::Key_Home || key == Qt::Key_End))) {
        std::optional<IndexPath> to;
        if (key == Qt::Key_Home)
            to = firstItem();
        else if (key == Qt::Key_End)
            to = lastItem();
        else if (!focused || !usableAttributes(*focused))
            to = startingItem();   // the first key shows where the keyboard is
        else
            to = target(*focused, *move);
        if (!to) {
            // Nothing further that way: the keys stay here in a list with
            // items; Left and Right go on to the parents.
            const bool sideways = key == Qt::Key_Left || key == Qt::Key_Right;
            event->setAccepted(focused.has_value() && !sideways);
            return;
        }
        focusItem(*to);
        event->accept();
        return;
    }

    const QString text = event->text();
    // Space is left out since it selects, and so are shortcuts with Control, Alt or Meta. Shift is
    // allowed, for capitals.
    const bool typing = !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace()
        && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typing && typeAhead(text)) {
        event->accept();
        return;
    }
    // Escape, BackSpace, Tab and the rest belong to the screen around.
    event->ignore();
}

void CollectionViewSelection::focusIn(QFocusEvent* event)
{
    // Arriving by Tab counts as use of the keyboard, so the ring shows at once. Other reasons
    // leave that state alone.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        setKeyboardInUse(true);
    // A click sets the focus itself on release, so no start is proposed for it.
    if (!focused && event->reason() != Qt::MouseFocusReason) {
        q->layoutIfNeeded();
        focused = startingItem();
    }
    updateRing();
}

bool CollectionViewSelection::pointerEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press; treated as a press, it makes the
    // second of two quick clicks count too.
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        q->layoutIfNeeded();
        // Takes the ring away as long as the mouse is in use; the next key press brings it back.
        setKeyboardInUse(false);
        updateRing();
        if ((q->focusPolicy() & Qt::ClickFocus) && !q->hasFocus())
            q->setFocus(Qt::MouseFocusReason);
        m_pressActive = true;
        m_dragging = false;
        m_pressPos = e->position().toPoint();
        m_pressOffset = m_scrolling.offset;
        pressed.reset();
        if (q->allowsSelection()) {
            // Event positions are in the viewport, items in the content: a press at y = 30 with an
            // offset of 200 looks at y = 230.
            pressed = q->indexPathForItemAtPoint(e->position() + m_scrolling.offset);
            setHighlightedItem(pressed, true);
        }
        e->accept();
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!m_pressActive || !(e->buttons() & Qt::LeftButton))
            return false;
        const QPoint delta = e->position().toPoint() - m_pressPos;
        // Smaller moves still count as a click. From here on the press is a drag: the highlight
        // goes, and the release selects nothing, even with scrolling disabled.
        if (!m_dragging && delta.manhattanLength() >= QApplication::startDragDistance()) {
            m_dragging = true;
            setHighlightedItem(pressed, false);
            pressed.reset();
            if (q->isScrollEnabled())
                m_scrolling.beginUserScroll();
        }
        // Reckoned from the press, so nothing adds up on the way: with the press at offset 200, a
        // pointer 40 pixels lower asks for 160.
        if (m_dragging && q->isScrollEnabled())
            q->setContentOffset(m_pressOffset - QPointF(delta));
        e->accept();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!m_pressActive || e->button() != Qt::LeftButton)
            return false;
        m_pressActive = false;
        // Copied and cleared first, so that the delegate calls below run with no item pressed.
        const std::optional<IndexPath> wasPressed = pressed;
        pressed.reset();
        if (!m_dragging && wasPressed) {
            setHighlightedItem(wasPressed, false);
            // Uses the present offset, since the content may have moved under a pointer that
            // stayed in place.
            const std::optional<IndexPath> under = q->indexPathForItemAtPoint(e->position() + m_scrolling.offset);
            // Only a release over the pressed item selects it; moving off it cancels the click.
            if (under && *under == *wasPressed && q->allowsSelection()) {
                // The keyboard goes on from the clicked item.
                focused = *wasPressed;
                focusChosen = true;
                updateRing();
                userSelect(*wasPressed);
            }
        }
        m_dragging = false;
        e->accept();
        return true;
    }
    default:
        return false;
    }
}

} // namespace ui
