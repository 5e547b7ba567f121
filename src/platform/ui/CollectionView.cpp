#include "platform/ui/CollectionView.h"

#include "platform/ui/GestureRecognizer.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QWheelEvent>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace ui {

namespace {

const char* const kOwnOpacityEffect = "vtCollectionOpacityEffect";

QRect roundedFrame(const QRectF& frame)
{
    const int left = qRound(frame.left());
    const int top = qRound(frame.top());
    const int right = qRound(frame.right());
    const int bottom = qRound(frame.bottom());
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// The vertical scroll indicator: a thin rounded bar drawn over the content's
// right edge while the content moves, that fades from view when it rests.
// It takes no room, and only the bar itself takes clicks: dragging it scrolls
// the content, while the controls beside and under the rest of the strip
// (index letters, row buttons) get every other press.
class ScrollIndicator : public QWidget {
public:
    static constexpr int Width = 7;     // the strip it is drawn in
    static constexpr int BarWidth = 3;  // the bar itself
    static constexpr int ShowMs = 900;  // shown this long after the last move

    // Called when a drag of the bar starts, and with each content offset it
    // asks for.
    std::function<void()> dragStarted;
    std::function<void(qreal)> draggedTo;

    explicit ScrollIndicator(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        m_hide.setSingleShot(true);
        m_hide.setInterval(ShowMs);
        QObject::connect(&m_hide, &QTimer::timeout, this, [this] {
            if (!m_dragging)
                hide();
        });
        hide();
        updateMask();
    }

    void setMetrics(qreal offset, qreal maximum, qreal page)
    {
        if (offset == m_offset && maximum == m_maximum && page == m_page)
            return;
        m_offset = offset;
        m_maximum = maximum;
        m_page = page;
        updateMask();
        update();
    }
    // Shows the bar for a while, as a move of the content does.
    void flash()
    {
        show();
        raise();
        m_hide.start();
    }
    void rest()
    {
        m_hide.stop();
        m_dragging = false;
        hide();
    }
    bool isDragging() const { return m_dragging; }

    // The bar's rectangle in this strip.
    QRectF barRect() const
    {
        const qreal track = height() - 4;
        const qreal total = m_maximum + m_page;
        const qreal length = total > 0 ? std::max<qreal>(24.0, track * m_page / total) : track;
        const qreal travel = std::max<qreal>(0.0, track - length);
        const qreal y = 2 + (m_maximum > 0 ? travel * std::clamp(m_offset / m_maximum, 0.0, 1.0) : 0.0);
        return QRectF(width() - BarWidth - 2, y, BarWidth, std::min(length, track));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, m_dragging ? 140 : 90));
        p.drawRoundedRect(barRect(), BarWidth / 2.0, BarWidth / 2.0);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        updateMask();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        m_dragging = true;
        m_pressY = event->position().y();
        m_pressOffset = m_offset;
        m_hide.stop();
        update();
        if (dragStarted)
            dragStarted();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_dragging)
            return;
        // The bar travels the track less its own length while the content
        // travels its whole scrollable height.
        const QRectF bar = barRect();
        const qreal travel = height() - 4 - bar.height();
        if (travel > 0 && draggedTo)
            draggedTo(m_pressOffset + (event->position().y() - m_pressY) * m_maximum / travel);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_dragging || event->button() != Qt::LeftButton)
            return;
        m_dragging = false;
        update();
        m_hide.start();
        event->accept();
    }

private:
    // Presses reach this widget over the bar only (the whole strip's width,
    // to give the thin bar room for a pointer).
    void updateMask()
    {
        const QRectF bar = barRect();
        const QRect grab = QRectF(0, bar.top(), width(), bar.height()).toAlignedRect() & rect();
        // An empty mask would mean no mask at all.
        setAttribute(Qt::WA_TransparentForMouseEvents, grab.isEmpty());
        if (!grab.isEmpty())
            setMask(QRegion(grab));
    }

    QTimer m_hide;
    qreal m_offset = 0;
    qreal m_maximum = 0;
    qreal m_page = 0;
    bool m_dragging = false;
    qreal m_pressY = 0;
    qreal m_pressOffset = 0;
};

// The keyboard focus ring drawn around the focused item, over its cell.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* parent)
        : QWidget(parent)
    {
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
        p.setRenderHint(QPainter::Antialiasing);
        QColor color = palette().color(QPalette::Active, QPalette::Highlight);
        color.setAlpha(230);
        p.setPen(QPen(color, Thickness));
        p.setBrush(Qt::NoBrush);
        const qreal inset = Thickness / 2.0;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
    }
};

// Whether the user works the lists from the keyboard: set by keys and Tab,
// cleared by clicks. Focus rings show only then, so a mouse user sees the
// lists as before. Main thread only.
bool g_keyboardInUse = false;

// Letters compared without case and accents.
QString searchFolded(const QString& text)
{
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

// ---------------------------------------------------------------------------
// Reusable views and cells

CollectionReusableView::CollectionReusableView(QWidget* parent)
    : QWidget(parent)
{
}

void CollectionReusableView::applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes)
{
    setGeometry(roundedFrame(attributes.frame));
    setVisible(!attributes.hidden);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (attributes.alpha < 1.0) {
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            effect->setProperty(kOwnOpacityEffect, true);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(std::max<qreal>(0.0, attributes.alpha));
    } else if (effect && effect->property(kOwnOpacityEffect).toBool()) {
        setGraphicsEffect(nullptr);
    }
}

CollectionViewCell::CollectionViewCell(QWidget* parent)
    : CollectionReusableView(parent)
    , m_contentView(new QWidget(this))
{
    m_contentView->setGeometry(rect());
}

void CollectionViewCell::setBackgroundView(QWidget* view)
{
    if (m_backgroundView == view)
        return;
    delete m_backgroundView.data();
    m_backgroundView = view;
    if (view) {
        // A background is drawn in its palette's window colour; left alone it
        // would take the scroll area's base role (white) from its parents.
        view->setBackgroundRole(QPalette::Window);
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
    updateBackgrounds();
}

void CollectionViewCell::setSelectedBackgroundView(QWidget* view)
{
    if (m_selectedBackgroundView == view)
        return;
    delete m_selectedBackgroundView.data();
    m_selectedBackgroundView = view;
    if (view) {
        view->setBackgroundRole(QPalette::Window);
        view->setParent(this);
        view->setGeometry(rect());
    }
    updateBackgrounds();
}

void CollectionViewCell::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    updateBackgrounds();
}

void CollectionViewCell::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    updateBackgrounds();
}

void CollectionViewCell::resizeEvent(QResizeEvent* event)
{
    CollectionReusableView::resizeEvent(event);
    const QRect r = rect();
    m_contentView->setGeometry(r);
    if (m_backgroundView)
        m_backgroundView->setGeometry(r);
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setGeometry(r);
}

void CollectionViewCell::updateBackgrounds()
{
    // Bottom to top: background, selected background, content.
    if (m_selectedBackgroundView) {
        m_selectedBackgroundView->setVisible(m_selected || m_highlighted);
        m_selectedBackgroundView->lower();
    }
    if (m_backgroundView)
        m_backgroundView->lower();
    m_contentView->raise();
}

// ---------------------------------------------------------------------------
// Collection view internals

namespace {

struct ShownView {
    CollectionReusableView* view = nullptr;
    LayoutAttributesPtr attributes; // nullptr: geometry still to be applied
};

using SupplementaryKey = std::pair<QString, IndexPath>;

struct PendingUpdates {
    QList<int> deletedSections;
    QList<int> insertedSections;
    QList<int> reloadedSections;
    QList<IndexPath> deletedItems;
    QList<IndexPath> insertedItems;
    QList<IndexPath> reloadedItems;
    bool any = false;
};

} // namespace

class CollectionView::Private {
public:
    explicit Private(CollectionView* owner)
        : q(owner)
    {
    }

    CollectionView* q;
    QWidget* content = nullptr;
    ScrollIndicator* indicator = nullptr;
    bool showsIndicator = true;
    FocusRing* ring = nullptr;

    // Keyboard.
    std::optional<IndexPath> focused;
    // The focus was put on an item by a key, a click or the owner; otherwise
    // the list placed it where the keyboard starts, and it goes on following
    // that place while rows come and go (a folder still loading).
    bool focusChosen = false;
    // A keyboard context-menu request opened the focused item's commands;
    // the Menu key's own press, which follows it, has nothing left to do.
    bool contextMenuOpened = false;
    QString typed;
    QElapsedTimer typedAt;

    QList<int> counts;
    bool countsValid = false;

    QPointF offset;
    QSizeF boundsSize;
    QSizeF contentSize;
    bool passPending = false;
    bool passScheduled = false;
    bool everLaidOut = false;
    bool inPass = false;
    bool settingOffset = false;
    int offsetChanges = 0;

    QHash<QString, CellFactory> cellFactories;
    QHash<QString, ReusableViewFactory> supplementaryFactories; // kind + '\n' + identifier
    QHash<QString, QList<CollectionReusableView*>> queues;     // cell identifier, or kind + '\n' + identifier
    std::map<IndexPath, ShownView> cells;
    std::map<SupplementaryKey, ShownView> supplementaries;
    CollectionViewCell* reconfigureCandidate = nullptr;
    bool restackPending = false;

    // During a reload, the views shown before it, by place and still shown.
    // When the pass asks the data source for a place again, the view kept
    // there is offered to the next dequeue of its identifier
    // (placeCandidate, under its queue key), so that a rebuilt list keeps
    // its shown views instead of hiding each one and showing another; views
    // that no place takes back are queued.
    std::map<IndexPath, ShownView> reloadCells;
    std::map<SupplementaryKey, ShownView> reloadSupplementaries;
    CollectionReusableView* placeCandidate = nullptr;
    QString placeCandidateKey;

    QList<IndexPath> selected;

    // Pointer press tracking.
    bool pressActive = false;
    bool dragging = false;
    std::optional<IndexPath> pressed;
    QPoint pressPos;
    QPointF pressOffset;

    bool wheelGesture = false;
    QTimer wheelTimer;

    int batchDepth = 0;
    PendingUpdates pending;

    static QString supplementaryQueueKey(const QString& kind, const QString& identifier)
    {
        return kind + QLatin1Char('\n') + identifier;
    }

    void loadCounts()
    {
        counts.clear();
        countsValid = true;
        if (!q->m_dataSource)
            return;
        const int sections = std::max(0, q->m_dataSource->numberOfSectionsInCollectionView(q));
        counts.reserve(sections);
        for (int s = 0; s < sections; ++s)
            counts.append(std::max(0, q->m_dataSource->numberOfItemsInSection(q, s)));
    }

    bool isValid(const IndexPath& ip) const
    {
        return ip.section >= 0 && ip.section < counts.size() && ip.item >= 0 && ip.item < counts.at(ip.section);
    }

    void enqueue(CollectionReusableView* view, const QString& kind)
    {
        if (!view)
            return;
        view->hide();
        if (auto* cell = qobject_cast<CollectionViewCell*>(view)) {
            cell->setHighlighted(false);
            queues[view->reuseIdentifier()].append(view);
        } else {
            queues[supplementaryQueueKey(kind, view->reuseIdentifier())].append(view);
        }
    }

    void enqueueAllCells()
    {
        for (auto& [ip, shown] : cells)
            enqueue(shown.view, QString());
        cells.clear();
    }

    void enqueueAllSupplementaries()
    {
        for (auto& [key, shown] : supplementaries)
            enqueue(shown.view, key.first);
        supplementaries.clear();
    }

    // A reload begins: the shown views wait at their places, still shown.
    void keepShownForReload()
    {
        enqueueReloadLeftovers();
        reloadCells = std::exchange(cells, {});
        reloadSupplementaries = std::exchange(supplementaries, {});
    }

    void enqueueReloadLeftovers()
    {
        for (auto& [ip, shown] : reloadCells)
            enqueue(shown.view, QString());
        reloadCells.clear();
        for (auto& [key, shown] : reloadSupplementaries)
            enqueue(shown.view, key.first);
        reloadSupplementaries.clear();
    }

    // Queues the kept views whose places are no longer wanted.
    template<typename Key>
    void enqueueUnwanted(std::map<Key, ShownView>& kept, const std::map<Key, LayoutAttributesPtr>& wanted,
                         const std::function<QString(const Key&)>& kindOf)
    {
        for (auto it = kept.begin(); it != kept.end();) {
            if (!wanted.count(it->first)) {
                enqueue(it->second.view, kindOf(it->first));
                it = kept.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Takes the view kept at `key` out of `kept` and offers it to the next
    // dequeue of its queue key; an empty ShownView when none is kept there.
    template<typename Key>
    ShownView offerKept(std::map<Key, ShownView>& kept, const Key& key, const QString& kind)
    {
        auto found = kept.find(key);
        if (found == kept.end())
            return {};
        ShownView shown = std::move(found->second);
        kept.erase(found);
        placeCandidate = shown.view;
        placeCandidateKey = queueKeyOf(shown.view, kind);
        return shown;
    }

    // The offered view, if not taken under its queue key; nullptr otherwise.
    CollectionReusableView* takeCandidate(const QString& queueKey)
    {
        if (!placeCandidate || placeCandidateKey != queueKey)
            return nullptr;
        return std::exchange(placeCandidate, nullptr);
    }

    // After the data source answered with `given`: whether it is the view
    // offered. An offered view that is not shown now is queued.
    bool settleOffer(const ShownView& offered, CollectionReusableView* given, const QString& kind)
    {
        placeCandidate = nullptr;
        if (!offered.view || offered.view == given)
            return offered.view != nullptr;
        if (!isShown(offered.view) && !queues.value(queueKeyOf(offered.view, kind)).contains(offered.view))
            enqueue(offered.view, kind);
        return false;
    }

    bool isShown(const CollectionReusableView* view) const
    {
        for (const auto& [ip, shown] : cells) {
            if (shown.view == view)
                return true;
        }
        for (const auto& [key, shown] : supplementaries) {
            if (shown.view == view)
                return true;
        }
        return false;
    }

    static QString queueKeyOf(const CollectionReusableView* view, const QString& kind)
    {
        return kind.isEmpty() ? view->reuseIdentifier() : supplementaryQueueKey(kind, view->reuseIdentifier());
    }

    void adopt(CollectionReusableView* view)
    {
        if (view->parentWidget() != content)
            view->setParent(content);
    }

    void showCell(const IndexPath& ip, CollectionViewCell* cell, const LayoutAttributesPtr& attributes)
    {
        adopt(cell);
        cell->setHighlighted(false);
        cell->setSelected(selected.contains(ip));
        cells[ip] = ShownView{cell, nullptr};
        if (attributes) {
            cell->applyLayoutAttributes(*attributes);
            cells[ip].attributes = attributes->copy();
            cell->setVisible(!attributes->hidden);
        }
    }

    void updateContentGeometry()
    {
        const QSize viewportSize = q->viewport()->size();
        const qreal maxX = std::max<qreal>(0.0, contentSize.width() - viewportSize.width());
        const qreal maxY = std::max<qreal>(0.0, contentSize.height() - viewportSize.height());
        content->resize(std::max(int(std::ceil(contentSize.width())), viewportSize.width()),
                        std::max(int(std::ceil(contentSize.height())), viewportSize.height()));
        QScrollBar* h = q->horizontalScrollBar();
        QScrollBar* v = q->verticalScrollBar();
        const QPointF clamped(std::clamp(offset.x(), 0.0, maxX), std::clamp(offset.y(), 0.0, maxY));
        settingOffset = true;
        const int before = offsetChanges;
        offset = clamped;
        h->setRange(0, int(std::ceil(maxX)));
        h->setPageStep(std::max(1, viewportSize.width()));
        h->setSingleStep(20);
        v->setRange(0, int(std::ceil(maxY)));
        v->setPageStep(std::max(1, viewportSize.height()));
        // A wheel notch scrolls QApplication::wheelScrollLines() steps: rows.
        v->setSingleStep(rowStep());
        h->setValue(qRound(offset.x()));
        v->setValue(qRound(offset.y()));
        settingOffset = false;
        content->move(-qRound(offset.x()), -qRound(offset.y()));
        if (offsetChanges == before)
            positionIndicator();
    }

    // Places the indicator over the viewport's right edge; `moved` (the
    // content scrolled) shows it for a while.
    void positionIndicator(bool moved = false)
    {
        QScrollBar* v = q->verticalScrollBar();
        const bool needed = showsIndicator && v->maximum() > 0;
        if (!needed) {
            indicator->rest();
            return;
        }
        const QRect vp = q->viewport()->geometry();
        indicator->setGeometry(vp.right() - ScrollIndicator::Width + 1, vp.top(), ScrollIndicator::Width, vp.height());
        indicator->setMetrics(offset.y(), v->maximum(), vp.height());
        if (moved)
            indicator->flash();
    }

    void pass()
    {
        passPending = false;
        everLaidOut = true;
        inPass = true;
        if (!countsValid)
            loadCounts();
        boundsSize = q->viewport()->size();
        if (q->m_layout) {
            q->m_layout->prepareLayout();
            contentSize = q->m_layout->collectionViewContentSize();
        } else {
            contentSize = QSizeF();
        }
        updateContentGeometry();
        inPass = false;
        updateVisible();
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

    // -- Keyboard focus ------------------------------------------------------

    // The attributes of an item that is laid out in sight (not hidden, not
    // empty); nullptr otherwise.
    LayoutAttributesPtr usableAttributes(const IndexPath& ip) const
    {
        if (!q->m_layout || !isValid(ip))
            return nullptr;
        LayoutAttributesPtr a = q->m_layout->layoutAttributesForItemAtIndexPath(ip);
        if (!a || a->hidden || a->frame.isEmpty())
            return nullptr;
        return a;
    }

    // The item after (before) `ip` in section order, sections without items
    // skipped.
    std::optional<IndexPath> neighbour(const IndexPath& ip, int direction) const
    {
        int section = ip.section;
        int item = ip.item + direction;
        while (section >= 0 && section < counts.size()) {
            if (item >= 0 && item < counts.at(section))
                return IndexPath{section, item};
            section += direction;
            if (section < 0 || section >= counts.size())
                break;
            item = direction > 0 ? 0 : counts.at(section) - 1;
        }
        return std::nullopt;
    }

    // The first (last) usable item from `from` on in that direction.
    std::optional<IndexPath> usableFrom(std::optional<IndexPath> from, int direction) const
    {
        for (; from; from = neighbour(*from, direction)) {
            if (usableAttributes(*from))
                return from;
        }
        return std::nullopt;
    }
    std::optional<IndexPath> firstItem() const
    {
        for (int s = 0; s < counts.size(); ++s) {
            if (counts.at(s) > 0)
                return usableFrom(IndexPath{s, 0}, 1);
        }
        return std::nullopt;
    }
    std::optional<IndexPath> lastItem() const
    {
        for (int s = int(counts.size()) - 1; s >= 0; --s) {
            if (counts.at(s) > 0)
                return usableFrom(IndexPath{s, counts.at(s) - 1}, -1);
        }
        return std::nullopt;
    }

    // The scroll step: the distance from the first row of items to the next
    // one, or the first item's height.
    int rowStep() const
    {
        const std::optional<IndexPath> first = firstItem();
        const LayoutAttributesPtr a = first ? usableAttributes(*first) : nullptr;
        if (!a)
            return 20;
        std::optional<IndexPath> ip = neighbour(*first, 1);
        for (int looked = 0; ip && looked < 256; ip = neighbour(*ip, 1), ++looked) {
            const LayoutAttributesPtr b = usableAttributes(*ip);
            if (b && b->frame.top() >= a->frame.bottom() - 0.5)
                return std::max(1, qRound(b->frame.top() - a->frame.top()));
        }
        return std::max(1, qRound(a->frame.height()));
    }

    // Where the keyboard starts when no item has the focus yet: the selected
    // item, else the first item in sight, else the first one.
    std::optional<IndexPath> startingItem() const
    {
        for (const IndexPath& ip : selected) {
            if (usableAttributes(ip))
                return ip;
        }
        const QRectF b = q->bounds();
        std::optional<IndexPath> best;
        for (const auto& [ip, shown] : cells) {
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
    void clampFocus()
    {
        if (!focused || isValid(*focused))
            return;
        if (focused->section >= 0 && focused->section < counts.size() && counts.at(focused->section) > 0) {
            focused = IndexPath{focused->section, counts.at(focused->section) - 1};
            return;
        }
        focused = lastItem();
    }

    void updateRing()
    {
        if (!ring)
            return;
        const LayoutAttributesPtr a = focused && q->hasFocus() && g_keyboardInUse ? usableAttributes(*focused) : nullptr;
        if (!a) {
            ring->hide();
            return;
        }
        ring->setGeometry(roundedFrame(a->frame));
        ring->show();
        ring->raise();
    }

    void focusItem(const IndexPath& ip)
    {
        focused = ip;
        focusChosen = true;
        q->scrollToItemAtIndexPath(ip, ScrollPosition::None, false);
        updateRing();
    }

    enum class Move { Up, Down, Left, Right, PageUp, PageDown };

    // The item a key moves the focus to from `from` (nullopt: none).
    std::optional<IndexPath> target(const IndexPath& from, Move move) const
    {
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
            const qreal goal = f.center().y() + direction * std::max<qreal>(1.0, boundsSize.height() - f.height());
            std::optional<IndexPath> best;
            QRectF bestFrame;
            for (std::optional<IndexPath> ip = neighbour(from, direction); ip; ip = neighbour(*ip, direction)) {
                const LayoutAttributesPtr a = usableAttributes(*ip);
                if (!a)
                    continue;
                const QRectF r = a->frame;
                if (direction > 0 ? r.top() > goal : r.bottom() < goal)
                    break;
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
    bool openFocusedCommands()
    {
        if (!focused || !isValid(*focused))
            return false;
        q->scrollToItemAtIndexPath(*focused, ScrollPosition::None, false);
        q->layoutIfNeeded();
        CollectionViewCell* cell = q->cellForItemAtIndexPath(*focused);
        if (!cell || !cell->isVisible())
            return false;
        return GestureRecognizer::secondaryClick(cell, cell->mapToGlobal(QRectF(cell->rect()).center()));
    }

    // Letters typed in a row look for the next item whose search text starts
    // with them; the same letter again goes on to the next one with it.
    bool typeAhead(const QString& text)
    {
        if (!q->m_delegate)
            return false;
        const int interval = QApplication::keyboardInputInterval();
        if (typedAt.isValid() && typedAt.elapsed() < interval)
            typed += text;
        else
            typed = text;
        typedAt.restart();
        QString wanted = searchFolded(typed);
        const bool repeated = wanted.size() > 1 && wanted.count(wanted.at(0)) == wanted.size();
        if (repeated)
            wanted = wanted.left(1);
        if (wanted.isEmpty())
            return false;
        // A new search starts after the focused item; a longer one may still
        // be the focused item.
        const bool fresh = typed.size() == 1 || repeated;
        std::optional<IndexPath> start = focused && isValid(*focused) ? (fresh ? neighbour(*focused, 1) : focused)
                                                                       : firstItem();
        if (!start)
            start = firstItem();
        std::optional<IndexPath> ip = start;
        while (ip) {
            const QString itemText = q->m_delegate->keyboardSearchTextForItemAtIndexPath(q, *ip);
            if (!itemText.isEmpty() && searchFolded(itemText).startsWith(wanted) && usableAttributes(*ip)) {
                focusItem(*ip);
                return true;
            }
            ip = neighbour(*ip, 1);
            if (!ip)
                ip = firstItem();
            if (!ip || *ip == *start)
                break;
        }
        return false;
    }

    QRectF visibleRectWithMargin() const
    {
        const QRectF b = q->bounds();
        return b.adjusted(-b.width() / 2, -b.height() / 2, b.width() / 2, b.height() / 2);
    }

    void updateVisible()
    {
        if (inPass)
            return;
        if (!q->m_layout) {
            enqueueAllCells();
            enqueueAllSupplementaries();
            return;
        }
        if (!countsValid)
            loadCounts();
        const QRectF rect = visibleRectWithMargin();
        std::map<IndexPath, LayoutAttributesPtr> wantedCells;
        std::map<SupplementaryKey, LayoutAttributesPtr> wantedSupplementaries;
        const QList<LayoutAttributesPtr> all = q->m_layout->layoutAttributesForElementsInRect(rect);
        for (const LayoutAttributesPtr& a : all) {
            if (!a || a->hidden || a->frame.isEmpty() || !a->frame.intersects(rect))
                continue;
            if (a->category == CollectionViewLayoutAttributes::Category::Cell) {
                if (isValid(a->indexPath))
                    wantedCells[a->indexPath] = a;
            } else if (a->indexPath.section >= 0 && a->indexPath.section < counts.size()) {
                wantedSupplementaries[{a->representedElementKind, a->indexPath}] = a;
            }
        }

        for (auto it = cells.begin(); it != cells.end();) {
            if (!wantedCells.count(it->first)) {
                enqueue(it->second.view, QString());
                it = cells.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = supplementaries.begin(); it != supplementaries.end();) {
            if (!wantedSupplementaries.count(it->first)) {
                enqueue(it->second.view, it->first.first);
                it = supplementaries.erase(it);
            } else {
                ++it;
            }
        }
        enqueueUnwanted<IndexPath>(reloadCells, wantedCells, [](const IndexPath&) { return QString(); });
        enqueueUnwanted<SupplementaryKey>(reloadSupplementaries, wantedSupplementaries,
                                          [](const SupplementaryKey& key) { return key.first; });

        bool restack = false;
        for (const auto& [ip, a] : wantedCells) {
            auto found = cells.find(ip);
            if (found != cells.end()) {
                restack |= update(found->second, a);
                continue;
            }
            if (!q->m_dataSource)
                continue;
            const ShownView offered = offerKept(reloadCells, ip, QString());
            CollectionViewCell* cell = q->m_dataSource->cellForItemAtIndexPath(q, ip);
            const bool kept = settleOffer(offered, cell, QString());
            if (!cell) {
                qWarning() << "[CollectionView] the data source gave no cell for" << ip.section << ip.item;
                continue;
            }
            showCell(ip, cell, a);
            // A view back at its place stays where it was stacked.
            restack |= !kept || !offered.attributes || offered.attributes->zIndex != a->zIndex;
        }
        for (const auto& [key, a] : wantedSupplementaries) {
            auto found = supplementaries.find(key);
            if (found != supplementaries.end()) {
                restack |= update(found->second, a);
                continue;
            }
            if (!q->m_dataSource)
                continue;
            const ShownView offered = offerKept(reloadSupplementaries, key, key.first);
            CollectionReusableView* view = q->m_dataSource->viewForSupplementaryElementOfKind(q, key.first, key.second);
            const bool kept = settleOffer(offered, view, key.first);
            if (!view)
                continue;
            adopt(view);
            view->applyLayoutAttributes(*a);
            view->setVisible(true);
            supplementaries[key] = ShownView{view, a->copy()};
            restack |= !kept || !offered.attributes || offered.attributes->zIndex != a->zIndex;
        }
        if (restack || restackPending)
            restackViews();
        restackPending = false;
    }

    // Brings a shown view to its new attributes; true when it needs restacking.
    // A view whose attributes only moved (another place or index path, all
    // else equal) is moved, so that items pushed along by an insertion keep
    // what they arranged for their size.
    static bool update(ShownView& shown, const LayoutAttributesPtr& attributes)
    {
        if (shown.attributes && shown.attributes->isEqual(*attributes))
            return false;
        LayoutAttributesPtr next = attributes->copy();
        bool moved = false;
        if (shown.attributes) {
            const CollectionViewLayoutAttributes& old = *shown.attributes;
            const QRectF frame = next->frame;
            const IndexPath indexPath = next->indexPath;
            next->frame = old.frame;
            next->indexPath = old.indexPath;
            moved = old.isEqual(*next) && roundedFrame(frame).size() == roundedFrame(old.frame).size();
            next->frame = frame;
            next->indexPath = indexPath;
        }
        if (moved) {
            shown.view->move(roundedFrame(next->frame).topLeft());
        } else {
            shown.view->applyLayoutAttributes(*next);
            shown.view->setVisible(true);
        }
        const bool restack = !shown.attributes || shown.attributes->zIndex != next->zIndex;
        shown.attributes = std::move(next);
        return restack;
    }

    // Raises the shown views in order of their z-index (cells before
    // supplementary views of the same index); other children of the content
    // widget stay on top.
    void restackViews()
    {
        std::vector<std::pair<int, QWidget*>> order;
        order.reserve(cells.size() + supplementaries.size());
        for (const auto& [ip, shown] : cells)
            order.emplace_back(shown.attributes ? shown.attributes->zIndex : 0, shown.view);
        for (const auto& [key, shown] : supplementaries)
            order.emplace_back(shown.attributes ? shown.attributes->zIndex : 0, shown.view);
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Stack from the top down beneath any foreign children.
        QWidget* foreignBottom = nullptr;
        for (QObject* child : content->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget && !qobject_cast<CollectionReusableView*>(widget)) {
                foreignBottom = widget;
                break;
            }
        }
        QWidget* above = foreignBottom;
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            if (above)
                it->second->stackUnder(above);
            else
                it->second->raise();
            above = it->second;
        }
    }

    // Carries shown cells, the selection and the pressed item over to new
    // index paths after a change of the data, then runs one pass.
    void applyMapping(const std::function<std::optional<IndexPath>(const IndexPath&)>& map,
                      const std::function<bool(const IndexPath&)>& reloaded,
                      const QList<IndexPath>& reconfigured = {})
    {
        loadCounts();
        std::map<IndexPath, ShownView> moved;
        std::optional<IndexPath> lastTo;
        for (auto& [ip, shown] : cells) {
            const std::optional<IndexPath> to = map(ip);
            if (!to || !isValid(*to) || (reloaded && reloaded(ip)) || moved.count(*to)) {
                enqueue(shown.view, QString());
                continue;
            }
            // The cell keeps what it was given: if only its place changed,
            // the pass just moves it.
            moved[*to] = ShownView{shown.view, shown.attributes};
            // Views of equal z-index stack in item order: a cell overtaking
            // another calls for a restack.
            restackPending |= lastTo && *to < *lastTo;
            lastTo = *to;
        }
        cells = std::move(moved);
        enqueueAllSupplementaries();

        QList<IndexPath> newSelection;
        for (const IndexPath& ip : std::as_const(selected)) {
            const std::optional<IndexPath> to = map(ip);
            if (to && isValid(*to) && !newSelection.contains(*to))
                newSelection.append(*to);
        }
        selected = newSelection;
        if (pressed)
            pressed = map(*pressed);
        if (focused) {
            // An item that went leaves the focus at its place.
            const std::optional<IndexPath> to = map(*focused);
            if (to && isValid(*to))
                focused = to;
        }

        for (const IndexPath& ip : reconfigured) {
            auto found = cells.find(ip);
            if (found == cells.end() || !q->m_dataSource)
                continue;
            auto* old = static_cast<CollectionViewCell*>(found->second.view);
            cells.erase(found);
            reconfigureCandidate = old;
            CollectionViewCell* cell = q->m_dataSource->cellForItemAtIndexPath(q, ip);
            if (reconfigureCandidate == old && cell != old)
                enqueue(old, QString());
            reconfigureCandidate = nullptr;
            if (!cell)
                continue;
            showCell(ip, cell, nullptr);
        }
        pass();
    }

    void applyPendingUpdates()
    {
        PendingUpdates u = std::move(pending);
        pending = PendingUpdates();
        if (!u.any)
            return;
        auto sortedUnique = [](QList<int> list) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            return list;
        };
        const QList<int> deletedSections = sortedUnique(u.deletedSections);
        const QList<int> insertedSections = sortedUnique(u.insertedSections);
        const QList<int> reloadedSections = sortedUnique(u.reloadedSections);
        QHash<int, QList<int>> deletedItems;  // by old section
        QHash<int, QList<int>> insertedItems; // by new section
        for (const IndexPath& ip : std::as_const(u.deletedItems))
            deletedItems[ip.section].append(ip.item);
        for (const IndexPath& ip : std::as_const(u.insertedItems))
            insertedItems[ip.section].append(ip.item);
        for (auto& list : deletedItems)
            list = sortedUnique(list);
        for (auto& list : insertedItems)
            list = sortedUnique(list);
        QList<IndexPath> reloadedItems = u.reloadedItems;
        std::sort(reloadedItems.begin(), reloadedItems.end());

        auto shift = [](int index, const QList<int>& deleted, const QList<int>& inserted) -> int {
            if (std::binary_search(deleted.begin(), deleted.end(), index))
                return -1;
            index -= int(std::lower_bound(deleted.begin(), deleted.end(), index) - deleted.begin());
            for (int at : inserted) {
                if (at <= index)
                    ++index;
                else
                    break;
            }
            return index;
        };
        auto map = [&](const IndexPath& ip) -> std::optional<IndexPath> {
            const int section = shift(ip.section, deletedSections, insertedSections);
            if (section < 0)
                return std::nullopt;
            const int item = shift(ip.item, deletedItems.value(ip.section), insertedItems.value(section));
            if (item < 0)
                return std::nullopt;
            return IndexPath{section, item};
        };
        auto reloaded = [&](const IndexPath& ip) {
            return std::binary_search(reloadedSections.begin(), reloadedSections.end(), ip.section)
                || std::binary_search(reloadedItems.begin(), reloadedItems.end(), ip);
        };
        applyMapping(map, reloaded);
    }

    void noteUpdate()
    {
        pending.any = true;
        if (batchDepth == 0)
            applyPendingUpdates();
    }

    void offsetDidChange()
    {
        ++offsetChanges;
        content->move(-qRound(offset.x()), -qRound(offset.y()));
        positionIndicator(true);
        if (!inPass && everLaidOut) {
            const QRectF newBounds(offset, boundsSize);
            if (q->m_layout && q->m_layout->shouldInvalidateLayoutForBoundsChange(newBounds))
                pass();
            else
                updateVisible();
        }
        if (q->m_delegate)
            q->m_delegate->scrollViewDidScroll(q);
        emit q->didScroll();
    }

    void viewportSizeMaybeChanged()
    {
        const QSizeF size = q->viewport()->size();
        positionIndicator();
        if (size == boundsSize)
            return;
        if (!everLaidOut) {
            boundsSize = size;
            q->setNeedsLayout();
            return;
        }
        const QRectF newBounds(offset, size);
        const bool invalidate = q->m_layout && q->m_layout->shouldInvalidateLayoutForBoundsChange(newBounds);
        boundsSize = size;
        if (invalidate) {
            pass();
        } else {
            updateContentGeometry();
            updateVisible();
        }
    }

    void beginUserScroll()
    {
        if (q->m_delegate)
            q->m_delegate->scrollViewWillBeginDragging(q);
    }

    void setHighlightedItem(const std::optional<IndexPath>& ip, bool on)
    {
        if (!ip)
            return;
        auto found = cells.find(*ip);
        if (found != cells.end())
            static_cast<CollectionViewCell*>(found->second.view)->setHighlighted(on);
        if (q->m_delegate) {
            if (on)
                q->m_delegate->didHighlightItemAtIndexPath(q, *ip);
            else
                q->m_delegate->didUnhighlightItemAtIndexPath(q, *ip);
        }
    }

    void setCellSelected(const IndexPath& ip, bool on)
    {
        auto found = cells.find(ip);
        if (found != cells.end())
            static_cast<CollectionViewCell*>(found->second.view)->setSelected(on);
    }

    void userSelect(const IndexPath& ip)
    {
        CollectionViewDelegate* delegate = q->m_delegate;
        if (q->m_allowsMultipleSelection && selected.contains(ip)) {
            selected.removeAll(ip);
            setCellSelected(ip, false);
            if (delegate)
                delegate->didDeselectItemAtIndexPath(q, ip);
            return;
        }
        if (delegate && !delegate->shouldSelectItemAtIndexPath(q, ip))
            return;
        if (!q->m_allowsMultipleSelection) {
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
        if (!selected.contains(ip))
            selected.append(ip);
        setCellSelected(ip, true);
        if (delegate)
            delegate->didSelectItemAtIndexPath(q, ip);
    }
};

// ---------------------------------------------------------------------------
// Collection view

CollectionView::CollectionView(CollectionViewLayout* layout, QWidget* parent)
    : QAbstractScrollArea(parent)
    , d(new Private(this))
{
    setFrameShape(QFrame::NoFrame);
    // Tab and a click give a list the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    d->content = new QWidget(viewport());
    d->content->setAutoFillBackground(false);
    d->content->move(0, 0);
    d->content->show();
    // The scroll area's own bars work unseen (wheel and programmatic
    // scrolling); a thin indicator over the content's right edge shows the
    // vertical position while it moves, without taking room or clicks from
    // the content.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->indicator = new ScrollIndicator(this);
    d->indicator->dragStarted = [this] { d->beginUserScroll(); };
    d->indicator->draggedTo = [this](qreal y) { setContentOffset(QPointF(d->offset.x(), y)); };
    d->ring = new FocusRing(d->content);
    d->wheelTimer.setSingleShot(true);
    d->wheelTimer.setInterval(300);
    connect(&d->wheelTimer, &QTimer::timeout, this, [this] { d->wheelGesture = false; });
    d->boundsSize = viewport()->size();
    if (layout) {
        m_layout = layout;
        layout->m_collectionView = this;
    }
    setNeedsLayout();
}

CollectionView::~CollectionView()
{
    if (m_layout) {
        m_layout->m_collectionView = nullptr;
        delete m_layout;
        m_layout = nullptr;
    }
    delete d;
    d = nullptr;
}

void CollectionView::setCollectionViewLayout(CollectionViewLayout* layout)
{
    if (layout == m_layout)
        return;
    CollectionViewLayout* old = m_layout;
    m_layout = layout;
    if (layout) {
        if (layout->m_collectionView && layout->m_collectionView != this)
            layout->m_collectionView->m_layout = nullptr;
        layout->m_collectionView = this;
    }
    if (old) {
        old->m_collectionView = nullptr;
        delete old;
    }
    d->enqueueAllSupplementaries();
    d->pass();
}

void CollectionView::setDataSource(CollectionViewDataSource* dataSource)
{
    if (m_dataSource == dataSource)
        return;
    m_dataSource = dataSource;
    d->countsValid = false;
    d->enqueueAllCells();
    d->enqueueAllSupplementaries();
    d->selected.clear();
    d->focused.reset();
    d->updateRing();
    setNeedsLayout();
}

void CollectionView::registerCellClass(const QString& reuseIdentifier, CellFactory factory)
{
    d->cellFactories.insert(reuseIdentifier, std::move(factory));
}

void CollectionView::registerSupplementaryViewClass(const QString& kind, const QString& reuseIdentifier,
                                                    ReusableViewFactory factory)
{
    d->supplementaryFactories.insert(Private::supplementaryQueueKey(kind, reuseIdentifier), std::move(factory));
}

bool CollectionView::isCellClassRegistered(const QString& reuseIdentifier) const
{
    return d->cellFactories.contains(reuseIdentifier);
}

CollectionViewCell* CollectionView::dequeueReusableCell(const QString& reuseIdentifier, const IndexPath&)
{
    if (d->reconfigureCandidate && d->reconfigureCandidate->reuseIdentifier() == reuseIdentifier) {
        CollectionViewCell* cell = d->reconfigureCandidate;
        d->reconfigureCandidate = nullptr;
        return cell;
    }
    if (CollectionViewCell* cell = takeQueuedCell(reuseIdentifier))
        return cell;
    auto factory = d->cellFactories.constFind(reuseIdentifier);
    if (factory == d->cellFactories.constEnd() || !*factory) {
        qWarning() << "[CollectionView] no cell class registered for" << reuseIdentifier;
        return nullptr;
    }
    CollectionViewCell* cell = (*factory)();
    if (!cell)
        return nullptr;
    cell->m_reuseIdentifier = reuseIdentifier;
    cell->hide();
    cell->setParent(d->content);
    return cell;
}

CollectionViewCell* CollectionView::takeQueuedCell(const QString& reuseIdentifier)
{
    if (CollectionReusableView* kept = d->takeCandidate(reuseIdentifier)) {
        auto* cell = static_cast<CollectionViewCell*>(kept);
        cell->prepareForReuse();
        return cell;
    }
    auto queue = d->queues.find(reuseIdentifier);
    if (queue == d->queues.end() || queue->isEmpty())
        return nullptr;
    auto* cell = static_cast<CollectionViewCell*>(queue->takeLast());
    cell->prepareForReuse();
    return cell;
}

CollectionReusableView* CollectionView::dequeueReusableSupplementaryView(const QString& kind,
                                                                         const QString& reuseIdentifier,
                                                                         const IndexPath&)
{
    const QString key = Private::supplementaryQueueKey(kind, reuseIdentifier);
    if (CollectionReusableView* kept = d->takeCandidate(key)) {
        kept->prepareForReuse();
        return kept;
    }
    auto queue = d->queues.find(key);
    if (queue != d->queues.end() && !queue->isEmpty()) {
        CollectionReusableView* view = queue->takeLast();
        view->prepareForReuse();
        return view;
    }
    auto factory = d->supplementaryFactories.constFind(key);
    if (factory == d->supplementaryFactories.constEnd() || !*factory) {
        qWarning() << "[CollectionView] no view class registered for" << kind << reuseIdentifier;
        return nullptr;
    }
    CollectionReusableView* view = (*factory)();
    if (!view)
        return nullptr;
    view->m_reuseIdentifier = reuseIdentifier;
    view->hide();
    view->setParent(d->content);
    return view;
}

int CollectionView::numberOfSections() const
{
    if (!d->countsValid)
        d->loadCounts();
    return int(d->counts.size());
}

int CollectionView::numberOfItemsInSection(int section) const
{
    if (!d->countsValid)
        d->loadCounts();
    return section >= 0 && section < d->counts.size() ? d->counts.at(section) : 0;
}

void CollectionView::reloadData()
{
    d->countsValid = false;
    d->pending = {};
    d->keepShownForReload();
    d->selected.clear();
    d->pressed.reset();
    d->pass();
    d->enqueueReloadLeftovers();
}

void CollectionView::layoutIfNeeded()
{
    if (d->passPending || !d->everLaidOut)
        d->pass();
}

void CollectionView::setNeedsLayout()
{
    d->passPending = true;
    if (d->passScheduled)
        return;
    d->passScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            d->passScheduled = false;
            if (d->passPending)
                d->pass();
        },
        Qt::QueuedConnection);
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates,
                                         const std::function<void(bool finished)>& completion)
{
    ++d->batchDepth;
    if (updates)
        updates();
    --d->batchDepth;
    if (d->batchDepth == 0)
        d->applyPendingUpdates();
    if (completion)
        completion(true);
}

void CollectionView::insertItemsAtIndexPaths(const QList<IndexPath>& indexPaths)
{
    d->pending.insertedItems += indexPaths;
    d->noteUpdate();
}

void CollectionView::deleteItemsAtIndexPaths(const QList<IndexPath>& indexPaths)
{
    d->pending.deletedItems += indexPaths;
    d->noteUpdate();
}

void CollectionView::reloadItemsAtIndexPaths(const QList<IndexPath>& indexPaths)
{
    d->pending.reloadedItems += indexPaths;
    d->noteUpdate();
}

void CollectionView::insertSections(const QList<int>& sections)
{
    d->pending.insertedSections += sections;
    d->noteUpdate();
}

void CollectionView::deleteSections(const QList<int>& sections)
{
    d->pending.deletedSections += sections;
    d->noteUpdate();
}

void CollectionView::reloadSections(const QList<int>& sections)
{
    d->pending.reloadedSections += sections;
    d->noteUpdate();
}

CollectionViewCell* CollectionView::cellForItemAtIndexPath(const IndexPath& indexPath) const
{
    auto found = d->cells.find(indexPath);
    return found == d->cells.end() ? nullptr : static_cast<CollectionViewCell*>(found->second.view);
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const
{
    for (const auto& [ip, shown] : d->cells) {
        if (shown.view == cell)
            return ip;
    }
    return std::nullopt;
}

QList<CollectionViewCell*> CollectionView::visibleCells() const
{
    QList<CollectionViewCell*> result;
    result.reserve(qsizetype(d->cells.size()));
    for (const auto& [ip, shown] : d->cells)
        result.append(static_cast<CollectionViewCell*>(shown.view));
    return result;
}

QList<IndexPath> CollectionView::indexPathsForVisibleItems() const
{
    QList<IndexPath> result;
    result.reserve(qsizetype(d->cells.size()));
    for (const auto& [ip, shown] : d->cells)
        result.append(ip);
    return result;
}

CollectionReusableView* CollectionView::supplementaryViewForElementKind(const QString& kind,
                                                                        const IndexPath& indexPath) const
{
    auto found = d->supplementaries.find({kind, indexPath});
    return found == d->supplementaries.end() ? nullptr : found->second.view;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(const QPointF& point) const
{
    std::optional<IndexPath> best;
    int bestZ = 0;
    for (const auto& [ip, shown] : d->cells) {
        if (!shown.attributes || shown.attributes->hidden)
            continue;
        // Half-open, so that a point on the line between two items belongs to one.
        const QRectF& f = shown.attributes->frame;
        if (point.x() < f.left() || point.x() >= f.right() || point.y() < f.top() || point.y() >= f.bottom())
            continue;
        if (!best || shown.attributes->zIndex > bestZ) {
            best = ip;
            bestZ = shown.attributes->zIndex;
        }
    }
    return best;
}

LayoutAttributesPtr CollectionView::layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) const
{
    return m_layout ? m_layout->layoutAttributesForItemAtIndexPath(indexPath) : nullptr;
}

QRectF CollectionView::bounds() const
{
    return QRectF(d->offset, d->boundsSize);
}

QSizeF CollectionView::contentSize() const
{
    return d->contentSize;
}

QPointF CollectionView::contentOffset() const
{
    return d->offset;
}

void CollectionView::setContentOffset(const QPointF& offset, bool /*animated*/)
{
    const QSize viewportSize = viewport()->size();
    const qreal maxX = std::max<qreal>(0.0, d->contentSize.width() - viewportSize.width());
    const qreal maxY = std::max<qreal>(0.0, d->contentSize.height() - viewportSize.height());
    const QPointF clamped(std::clamp(offset.x(), 0.0, maxX), std::clamp(offset.y(), 0.0, maxY));
    if (clamped == d->offset)
        return;
    d->offset = clamped;
    d->settingOffset = true;
    const int before = d->offsetChanges;
    horizontalScrollBar()->setValue(qRound(clamped.x()));
    verticalScrollBar()->setValue(qRound(clamped.y()));
    d->settingOffset = false;
    if (d->offsetChanges == before)
        d->offsetDidChange();
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath& indexPath, ScrollPosition position, bool animated)
{
    layoutIfNeeded();
    const LayoutAttributesPtr attributes = layoutAttributesForItemAtIndexPath(indexPath);
    if (!attributes)
        return;
    const QRectF frame = attributes->frame;
    const QRectF b = bounds();
    QPointF target = b.topLeft();
    switch (position) {
    case ScrollPosition::None:
        // Just far enough to bring the item into view.
        if (frame.top() < b.top())
            target.setY(frame.top());
        else if (frame.bottom() > b.bottom())
            target.setY(frame.bottom() - b.height());
        if (frame.left() < b.left())
            target.setX(frame.left());
        else if (frame.right() > b.right())
            target.setX(frame.right() - b.width());
        break;
    case ScrollPosition::Top:
        target.setY(frame.top());
        break;
    case ScrollPosition::Bottom:
        target.setY(frame.bottom() - b.height());
        break;
    case ScrollPosition::CenteredVertically:
        target.setY(frame.center().y() - b.height() / 2);
        break;
    case ScrollPosition::CenteredHorizontally:
        target.setX(frame.center().x() - b.width() / 2);
        break;
    case ScrollPosition::CenteredBoth:
        target = frame.center() - QPointF(b.width() / 2, b.height() / 2);
        break;
    }
    setContentOffset(target, animated);
}

bool CollectionView::showsVerticalScrollIndicator() const
{
    return d->showsIndicator;
}

void CollectionView::setShowsVerticalScrollIndicator(bool on)
{
    d->showsIndicator = on;
    d->positionIndicator();
}

QList<IndexPath> CollectionView::indexPathsForSelectedItems() const
{
    return d->selected;
}

void CollectionView::selectItemAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                                           ScrollPosition position)
{
    if (!indexPath) {
        for (const IndexPath& ip : std::as_const(d->selected))
            d->setCellSelected(ip, false);
        d->selected.clear();
        return;
    }
    if (!m_allowsMultipleSelection) {
        for (const IndexPath& ip : std::as_const(d->selected)) {
            if (!(ip == *indexPath))
                d->setCellSelected(ip, false);
        }
        d->selected.clear();
    }
    if (!d->selected.contains(*indexPath))
        d->selected.append(*indexPath);
    d->setCellSelected(*indexPath, true);
    if (position != ScrollPosition::None)
        scrollToItemAtIndexPath(*indexPath, position, animated);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& indexPath, bool)
{
    d->selected.removeAll(indexPath);
    d->setCellSelected(indexPath, false);
}

std::optional<IndexPath> CollectionView::focusedIndexPath() const
{
    return d->focused;
}

void CollectionView::setFocusedIndexPath(const std::optional<IndexPath>& indexPath)
{
    layoutIfNeeded();
    if (!indexPath) {
        d->focused.reset();
        d->updateRing();
        return;
    }
    if (d->isValid(*indexPath))
        d->focusItem(*indexPath);
}

QWidget* CollectionView::focusRing() const
{
    return d->ring;
}

QWidget* CollectionView::scrollIndicator() const
{
    return d->indicator;
}

bool CollectionView::event(QEvent* event)
{
    if (event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        // The Menu key on X11: this request first, then the key's own press.
        g_keyboardInUse = true;
        layoutIfNeeded();
        if (!d->openFocusedCommands())
            return QAbstractScrollArea::event(event);
        d->contextMenuOpened = true;
        const QPointer<CollectionView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->d->contextMenuOpened = false;
        });
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void CollectionView::keyPressEvent(QKeyEvent* event)
{
    layoutIfNeeded();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    const int key = event->key();
    const bool keyboardWasInUse = g_keyboardInUse;
    g_keyboardInUse = true;
    const bool menuKey = key == Qt::Key_Menu && (plain || modifiers == Qt::ShiftModifier);
    const bool shiftF10 = key == Qt::Key_F10 && modifiers == Qt::ShiftModifier;
    if (menuKey || shiftF10) {
        if (menuKey && d->contextMenuOpened) {
            d->contextMenuOpened = false;
            event->accept();
            return;
        }
        if (!d->focused)
            d->focused = d->startingItem();
        if (d->openFocusedCommands())
            event->accept();
        else
            event->ignore();
        return;
    }
    d->contextMenuOpened = false;

    // The first key after the mouse shows where the keyboard is.
    const bool revealing = !keyboardWasInUse && d->focused && d->usableAttributes(*d->focused)
        && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right
            || key == Qt::Key_PageUp || key == Qt::Key_PageDown);
    if (revealing && plain) {
        const bool chosen = d->focusChosen;
        d->focusItem(*d->focused);
        d->focusChosen = chosen;
        event->accept();
        return;
    }

    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        if (!m_allowsSelection) {
            event->ignore();
            return;
        }
        if (!d->focused || !d->isValid(*d->focused)) {
            // A first Space or Return only shows where the keyboard is.
            d->focused = d->startingItem();
            if (d->focused) {
                d->focusItem(*d->focused);
                d->focusChosen = false;
            }
            event->setAccepted(d->focused.has_value());
            return;
        }
        event->accept();
        // As a click: the delegate may rebuild the screen around this view,
        // which then goes once this event is over.
        d->userSelect(*d->focused);
        return;
    }

    std::optional<Private::Move> move;
    if (plain) {
        switch (key) {
        case Qt::Key_Up: move = Private::Move::Up; break;
        case Qt::Key_Down: move = Private::Move::Down; break;
        case Qt::Key_Left: move = Private::Move::Left; break;
        case Qt::Key_Right: move = Private::Move::Right; break;
        case Qt::Key_PageUp: move = Private::Move::PageUp; break;
        case Qt::Key_PageDown: move = Private::Move::PageDown; break;
        default: break;
        }
    }
    if (move || (plain && (key == Qt::Key_Home || key == Qt::Key_End))) {
        std::optional<IndexPath> to;
        if (key == Qt::Key_Home)
            to = d->firstItem();
        else if (key == Qt::Key_End)
            to = d->lastItem();
        else if (!d->focused || !d->usableAttributes(*d->focused))
            to = d->startingItem();   // the first key shows where the keyboard is
        else
            to = d->target(*d->focused, *move);
        if (!to) {
            // Nothing further that way: the keys stay here in a list with
            // items; Left and Right go on to the parents.
            const bool sideways = key == Qt::Key_Left || key == Qt::Key_Right;
            event->setAccepted(d->focused.has_value() && !sideways);
            return;
        }
        d->focusItem(*to);
        event->accept();
        return;
    }

    const QString text = event->text();
    const bool typing = !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace()
        && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typing && d->typeAhead(text)) {
        event->accept();
        return;
    }
    // Escape, BackSpace, Tab and the rest belong to the screen around.
    event->ignore();
}

void CollectionView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        g_keyboardInUse = true;
    if (!d->focused && event->reason() != Qt::MouseFocusReason) {
        layoutIfNeeded();
        d->focused = d->startingItem();
    }
    d->updateRing();
}

void CollectionView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    d->updateRing();
}

QWidget* CollectionView::contentWidget() const
{
    return d->content;
}

void CollectionView::setBackgroundColor(const QColor& color)
{
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    viewport()->setPalette(palette);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(color.alpha() > 0);
    viewport()->update();
}

void CollectionView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    d->viewportSizeMaybeChanged();
}

void CollectionView::scrollContentsBy(int, int)
{
    if (!d->settingOffset)
        d->offset = QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    d->offsetDidChange();
}

bool CollectionView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton)
            break;
        layoutIfNeeded();
        g_keyboardInUse = false;
        d->updateRing();
        if ((focusPolicy() & Qt::ClickFocus) && !hasFocus())
            setFocus(Qt::MouseFocusReason);
        d->pressActive = true;
        d->dragging = false;
        d->pressPos = e->position().toPoint();
        d->pressOffset = d->offset;
        d->pressed.reset();
        if (m_allowsSelection) {
            d->pressed = indexPathForItemAtPoint(e->position() + d->offset);
            d->setHighlightedItem(d->pressed, true);
        }
        e->accept();
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!d->pressActive || !(e->buttons() & Qt::LeftButton))
            break;
        const QPoint delta = e->position().toPoint() - d->pressPos;
        if (!d->dragging && delta.manhattanLength() >= QApplication::startDragDistance()) {
            d->dragging = true;
            d->setHighlightedItem(d->pressed, false);
            d->pressed.reset();
            if (m_scrollEnabled)
                d->beginUserScroll();
        }
        if (d->dragging && m_scrollEnabled)
            setContentOffset(d->pressOffset - QPointF(delta));
        e->accept();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!d->pressActive || e->button() != Qt::LeftButton)
            break;
        d->pressActive = false;
        const std::optional<IndexPath> pressed = d->pressed;
        d->pressed.reset();
        if (!d->dragging && pressed) {
            d->setHighlightedItem(pressed, false);
            const std::optional<IndexPath> under = indexPathForItemAtPoint(e->position() + d->offset);
            if (under && *under == *pressed && m_allowsSelection) {
                // The keyboard goes on from the clicked item.
                d->focused = *pressed;
                d->focusChosen = true;
                d->updateRing();
                d->userSelect(*pressed);
            }
        }
        d->dragging = false;
        e->accept();
        return true;
    }
    case QEvent::Wheel:
        if (!m_scrollEnabled) {
            event->accept();
            return true;
        }
        if (!d->wheelGesture) {
            d->wheelGesture = true;
            d->beginUserScroll();
        }
        d->wheelTimer.start();
        break;
    case QEvent::Resize: {
        const bool result = QAbstractScrollArea::viewportEvent(event);
        d->viewportSizeMaybeChanged();
        return result;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---------------------------------------------------------------------------
// Snapshots and the diffable data source

void DiffableSnapshot::appendSections(const QStringList& sections)
{
    for (const QString& section : sections) {
        if (m_items.contains(section)) {
            qWarning() << "[CollectionView] snapshot already has section" << section;
            continue;
        }
        m_sections.append(section);
        m_items.insert(section, {});
        m_onlyInsertions = false;
    }
}

QString DiffableSnapshot::targetSection(const QString& section) const
{
    return section.isEmpty() ? (m_sections.isEmpty() ? QString() : m_sections.last()) : section;
}

void DiffableSnapshot::appendItems(const QList<ItemIdentifier>& items, const QString& section)
{
    const QString target = targetSection(section);
    auto found = m_items.find(target);
    if (m_sections.isEmpty() || found == m_items.end()) {
        qWarning() << "[CollectionView] no section to append items to" << section;
        return;
    }
    if (items.isEmpty())
        return;
    QList<int> positions;
    if (m_base != 0) {
        positions.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            positions.append(int(found->size() + i));
    }
    found->append(items);
    noteInserted(target, positions);
}

void DiffableSnapshot::insertItems(const QList<ItemIdentifier>& items, const QList<int>& positions,
                                   const QString& section)
{
    const QString target = targetSection(section);
    auto found = m_items.find(target);
    if (m_sections.isEmpty() || found == m_items.end()) {
        qWarning() << "[CollectionView] no section to insert items into" << section;
        return;
    }
    const qsizetype shown = found->size();
    const qsizetype total = shown + items.size();
    bool ascending = positions.size() == items.size();
    for (qsizetype i = 0; ascending && i < positions.size(); ++i)
        ascending = positions.at(i) >= 0 && positions.at(i) < total && (i == 0 || positions.at(i) > positions.at(i - 1));
    if (!ascending) {
        qWarning() << "[CollectionView] insertion places are not ascending places of the section" << target;
        return;
    }
    if (items.isEmpty())
        return;
    // Fill from the end, moving each listed item once: the listed items from
    // `before` on go after items[i].
    found->resize(total);
    ItemIdentifier* list = found->data();
    qsizetype unplaced = shown;
    for (qsizetype i = items.size(); i-- > 0;) {
        const qsizetype before = positions.at(i) - i;
        std::move_backward(list + before, list + unplaced, list + unplaced + i + 1);
        list[positions.at(i)] = items.at(i);
        unplaced = before;
    }
    noteInserted(target, positions);
}

void DiffableSnapshot::noteInserted(const QString& section, const QList<int>& positions)
{
    // Only a snapshot taken from a data source keeps track.
    if (m_base == 0)
        return;
    QList<int>& earlier = m_inserted[section];
    if (earlier.isEmpty()) {
        earlier = positions;
        return;
    }
    // Items inserted earlier move along with those inserted now.
    QList<int> merged;
    merged.reserve(earlier.size() + positions.size());
    qsizetype j = 0;
    for (const int at : std::as_const(earlier)) {
        while (j < positions.size() && positions.at(j) <= at + j)
            merged.append(positions.at(j++));
        merged.append(int(at + j));
    }
    while (j < positions.size())
        merged.append(positions.at(j++));
    earlier = merged;
}

void DiffableSnapshot::reconfigureItems(const QList<ItemIdentifier>& items)
{
    m_reconfigured.append(items);
}

QList<ItemIdentifier> DiffableSnapshot::itemIdentifiersInSection(const QString& section) const
{
    return m_items.value(section);
}

int DiffableSnapshot::numberOfItems() const
{
    qsizetype total = 0;
    for (const auto& items : m_items)
        total += items.size();
    return int(total);
}

namespace {

// States of every data source are told apart, so a snapshot taken from one is
// never read as the current state of another.
quint64 nextState()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace

CollectionViewDiffableDataSource::CollectionViewDiffableDataSource(CollectionView* collectionView,
                                                                   CellProvider cellProvider)
    : m_collectionView(collectionView)
    , m_cellProvider(std::move(cellProvider))
    , m_state(nextState())
{
    if (collectionView)
        collectionView->setDataSource(this);
}

CollectionViewDiffableDataSource::~CollectionViewDiffableDataSource()
{
    if (m_collectionView && m_collectionView->dataSource() == this)
        m_collectionView->setDataSource(nullptr);
}

void DiffableItemIndex::reset(qsizetype expected)
{
    // At most half full; a table far larger than needed is given back.
    size_t capacity = 16;
    while (capacity < size_t(expected) * 2)
        capacity *= 2;
    if (m_slots.size() < capacity || m_slots.size() > capacity * 8 || m_generation == UINT32_MAX) {
        m_slots.assign(capacity, Slot());
        m_shift = 64 - std::countr_zero(capacity);
        m_generation = 1;
    } else {
        ++m_generation;
    }
    m_count = 0;
}

size_t DiffableItemIndex::slotOf(ItemIdentifier item) const
{
    // Fibonacci hashing: the high bits of the product spread pointers and
    // small counters alike.
    return size_t((item * 0x9E3779B97F4A7C15ull) >> m_shift);
}

void DiffableItemIndex::grow()
{
    const std::vector<Slot> old = std::move(m_slots);
    const quint32 generation = m_generation;
    m_slots.clear();
    reset(qsizetype(old.size()));
    for (const Slot& slot : old) {
        if (slot.generation == generation)
            insert(slot.item, slot.at);
    }
}

bool DiffableItemIndex::insert(ItemIdentifier item, const IndexPath& at)
{
    if (size_t(m_count + 1) * 2 > m_slots.size())
        grow();
    const size_t mask = m_slots.size() - 1;
    for (size_t i = slotOf(item);; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.generation != m_generation) {
            slot = Slot{item, at, m_generation};
            ++m_count;
            return true;
        }
        if (slot.item == item)
            return false;
    }
}

std::optional<IndexPath> DiffableItemIndex::find(ItemIdentifier item) const
{
    if (m_slots.empty())
        return std::nullopt;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = slotOf(item);; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.generation != m_generation)
            return std::nullopt;
        if (slot.item == item)
            return slot.at;
    }
}

DiffableSnapshot CollectionViewDiffableDataSource::snapshot() const
{
    DiffableSnapshot snapshot = m_snapshot;
    snapshot.m_base = m_state;
    return snapshot;
}

void CollectionViewDiffableDataSource::applySnapshot(const DiffableSnapshot& snapshot, bool,
                                                     const std::function<void()>& completion)
{
    const bool insertedOnly = snapshot.m_base == m_state && snapshot.m_onlyInsertions;
    if (!insertedOnly || !applyInsertions(snapshot))
        applyAll(snapshot);
    if (completion)
        completion();
}

void CollectionViewDiffableDataSource::applyAll(const DiffableSnapshot& snapshot)
{
    // Each identifier's new place; an identifier given twice keeps its first
    // place.
    m_indexOf.reset(snapshot.numberOfItems());
    for (int s = 0; s < snapshot.m_sections.size(); ++s) {
        const QList<ItemIdentifier> items = snapshot.m_items.value(snapshot.m_sections.at(s));
        for (int i = 0; i < items.size(); ++i) {
            if (!m_indexOf.insert(items.at(i), IndexPath{s, i}))
                qWarning() << "[CollectionView] item identifier given twice in a snapshot:" << items.at(i);
        }
    }
    m_placesStale = false;

    const QList<QList<ItemIdentifier>> oldSectionItems = m_sectionItems;
    store(snapshot);
    updateView(
        [&](const IndexPath& ip) -> std::optional<IndexPath> {
            if (ip.section < 0 || ip.section >= oldSectionItems.size() || ip.item < 0
                || ip.item >= oldSectionItems.at(ip.section).size())
                return std::nullopt;
            return m_indexOf.find(oldSectionItems.at(ip.section).at(ip.item));
        },
        snapshot.m_reconfigured);
}

bool CollectionViewDiffableDataSource::applyInsertions(const DiffableSnapshot& snapshot)
{
    if (snapshot.m_sections != m_snapshot.m_sections)
        return false;
    struct Inserted {
        int section;
        QList<int> positions; // new places, ascending
    };
    std::vector<Inserted> inserted;
    QList<int> oldCounts;
    for (const QList<ItemIdentifier>& items : std::as_const(m_sectionItems))
        oldCounts.append(int(items.size()));
    for (auto it = snapshot.m_inserted.cbegin(); it != snapshot.m_inserted.cend(); ++it) {
        const int s = int(snapshot.m_sections.indexOf(it.key()));
        const QList<ItemIdentifier> items = snapshot.m_items.value(it.key());
        if (s < 0 || it->isEmpty() || items.size() != oldCounts.at(s) + it->size())
            return false;
        // An identifier listed already is left to the whole comparison,
        // which starts the index over.
        for (const int at : *it) {
            if (!m_indexOf.insert(items.at(at), IndexPath{s, at}))
                return false;
        }
        // Items appended at the end move nothing along.
        m_placesStale |= it->first() < oldCounts.at(s);
        inserted.push_back({s, *it});
    }

    store(snapshot);
    updateView(
        [&](const IndexPath& ip) -> std::optional<IndexPath> {
            if (ip.section < 0 || ip.section >= oldCounts.size() || ip.item < 0 || ip.item >= oldCounts.at(ip.section))
                return std::nullopt;
            int item = ip.item;
            for (const Inserted& in : inserted) {
                if (in.section != ip.section)
                    continue;
                for (const int at : in.positions) {
                    if (at > item)
                        break;
                    ++item;
                }
            }
            return IndexPath{ip.section, item};
        },
        snapshot.m_reconfigured);
    return true;
}

void CollectionViewDiffableDataSource::store(const DiffableSnapshot& snapshot)
{
    m_snapshot = snapshot;
    m_snapshot.m_reconfigured.clear();
    m_snapshot.m_inserted.clear();
    m_snapshot.m_onlyInsertions = true;
    m_snapshot.m_base = 0;
    m_state = nextState();
    m_sectionItems.clear();
    m_sectionItems.reserve(m_snapshot.m_sections.size());
    for (const QString& section : std::as_const(m_snapshot.m_sections))
        m_sectionItems.append(m_snapshot.m_items.value(section));
}

void CollectionViewDiffableDataSource::updateView(const Mapping& map, const QList<ItemIdentifier>& reconfiguredItems)
{
    CollectionView* view = m_collectionView;
    if (!view || view->dataSource() != this)
        return;
    // Only items with a cell have anything to configure again.
    QList<IndexPath> reconfigured;
    if (!reconfiguredItems.isEmpty()) {
        const QSet<ItemIdentifier> wanted(reconfiguredItems.cbegin(), reconfiguredItems.cend());
        for (const auto& [ip, shown] : view->d->cells) {
            const std::optional<IndexPath> to = map(ip);
            const std::optional<ItemIdentifier> item = to ? itemIdentifierForIndexPath(*to) : std::nullopt;
            if (item && wanted.contains(*item))
                reconfigured.append(*to);
        }
    }
    view->d->applyMapping(map, {}, reconfigured);
}

void CollectionViewDiffableDataSource::rebuildIndex() const
{
    qsizetype total = 0;
    for (const QList<ItemIdentifier>& items : m_sectionItems)
        total += items.size();
    m_indexOf.reset(total);
    for (int s = 0; s < m_sectionItems.size(); ++s) {
        const QList<ItemIdentifier>& items = m_sectionItems.at(s);
        for (int i = 0; i < items.size(); ++i)
            m_indexOf.insert(items.at(i), IndexPath{s, i});
    }
    m_placesStale = false;
}

std::optional<ItemIdentifier> CollectionViewDiffableDataSource::itemIdentifierForIndexPath(
    const IndexPath& indexPath) const
{
    if (indexPath.section < 0 || indexPath.section >= m_sectionItems.size())
        return std::nullopt;
    const QList<ItemIdentifier>& items = m_sectionItems.at(indexPath.section);
    if (indexPath.item < 0 || indexPath.item >= items.size())
        return std::nullopt;
    return items.at(indexPath.item);
}

std::optional<IndexPath> CollectionViewDiffableDataSource::indexPathForItemIdentifier(ItemIdentifier item) const
{
    if (m_placesStale)
        rebuildIndex();
    return m_indexOf.find(item);
}

int CollectionViewDiffableDataSource::numberOfSectionsInCollectionView(CollectionView*)
{
    return int(m_sectionItems.size());
}

int CollectionViewDiffableDataSource::numberOfItemsInSection(CollectionView*, int section)
{
    return section >= 0 && section < m_sectionItems.size() ? int(m_sectionItems.at(section).size()) : 0;
}

CollectionViewCell* CollectionViewDiffableDataSource::cellForItemAtIndexPath(CollectionView* collectionView,
                                                                            const IndexPath& indexPath)
{
    const std::optional<ItemIdentifier> item = itemIdentifierForIndexPath(indexPath);
    if (!item || !m_cellProvider)
        return nullptr;
    return m_cellProvider(collectionView, indexPath, *item);
}

CollectionReusableView* CollectionViewDiffableDataSource::viewForSupplementaryElementOfKind(
    CollectionView* collectionView, const QString& kind, const IndexPath& indexPath)
{
    return m_supplementary ? m_supplementary(collectionView, kind, indexPath) : nullptr;
}

} // namespace ui
