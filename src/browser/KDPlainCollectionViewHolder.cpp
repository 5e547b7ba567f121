/*
 * Shows the rows a loader delivers in a collection view, together with a search bar, an optional
 * letter index and an empty view. Arriving rows become entries in m_items, sorted with folders
 * first when the letter index exists and kept in arrival order otherwise. A search puts its
 * matches in m_searchArray, and displayArray() picks which of the two lists is on screen. Changes
 * reach the screen as snapshots for the data source, which knows entries by their address and asks
 * back for cells. When a loader hands over a successor, the views are rebuilt around it, or later
 * if the column is shrunk at that moment.
 */
#include "browser/KDPlainCollectionViewHolder.h"

#include "browser/KDCollectionViewCell.h"
#include "browser/KDDefaultCell.h"
#include "browser/KDDefaultPlainLayout.h"
#include "browser/KDEmptyView.h"
#include "browser/KDPlaybackTargets.h"
#include "browser/KDViewClasses.h"
#include "model/LocalizedCompare.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "settings/KDDLNASettings.h"

#include <QAccessible>
#include <QLineEdit>
#include <QDebug>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

namespace {

const QString kItemsSection = QStringLiteral("items");
const QString kResultSection = QStringLiteral("result");
constexpr qreal kSearchViewInset = 5;
constexpr qreal kSearchViewTop = 8;
constexpr qreal kSearchViewHeight = 38;
constexpr qreal kAlphabetLineWidth = 30;
constexpr qreal kAlphabetLineTop = 64;

// The address serves as the identifier, so it is unique just as long as the entry lives. The
// holder keeps its entries in m_items and the two fixed members, and an identifier is compared,
// never turned back into a pointer.
quint64 identifierOf(const KDPlainCollectionViewElementPtr& element)
{
    return quint64(quintptr(element.get()));
}

// Insets the bar on both sides of the given width: a width of 320 gives x 5, y 8, width 310 and
// height 38. The width is a parameter because the bar can sit in the list or in the empty view.
QRect searchViewFrame(qreal width)
{
    return QRectF(kSearchViewInset, kSearchViewTop, width - 2 * kSearchViewInset, kSearchViewHeight).toRect();
}

// Takes a view out of sight at once and deletes it once the event being
// handled (which may be one of its own) is over.
void retireView(QWidget* view)
{
    view->hide();
    view->deleteLater();
}

} // namespace

// Shared by setupUIWithLoader(), which registers KDDefaultCell under it, and cellForElement(),
// which dequeues the waiting and error cells with it. Rows use their cell class name as identifier
// instead.
QString KDPlainCollectionViewHolder::cellReuseIdentifier()
{
    return QStringLiteral("CellReuseIdentifier");
}

// m_loader stays null until the views exist, so the first snapshot shows the waiting entry. The
// loader is started last, because its callbacks use the collection view, the data source and the
// runner.
KDPlainCollectionViewHolder::KDPlainCollectionViewHolder(const QRectF& frame, std::shared_ptr<KDPlainLoader> loader,
                                                         QList<std::shared_ptr<KDSearchViewCommand>> extraCommands,
                                                         QWidget* parent)
    : QWidget(parent)
    , m_waitingElement(std::make_shared<KDPlainCollectionViewElement>(KDPlainCollectionViewElement::TypeWaiting))
    , m_errorElement(std::make_shared<KDPlainCollectionViewElement>(KDPlainCollectionViewElement::TypeError))
    , m_extraCommands(std::move(extraCommands))
{
    setGeometry(frame.toRect());

    setupUIWithLoader(loader);
    updateRendererInfo();

    m_longPress = new ui::LongPressGestureRecognizer(this);
    m_longPress->setMinimumPressDuration(1.0);
    m_longPress->addTarget([this](ui::GestureRecognizer* recognizer) { handleLongPress(recognizer); });

    KDPlaybackTargets::observeCurrentTarget(this, [this] { updateRendererInfo(); });

    // The delegate is set before start(), so that rows or results reported during start() already
    // reach this holder.
    m_loader = std::move(loader);
    if (m_loader) {
        m_loader->setDelegate(this);
        m_loader->start();
    }
}

// Other objects hold plain pointers back to this holder, so each is told to let go first: the
// loader may outlive the holder, and the child views are deleted only later, by the QWidget
// destructor. The data source goes before the collection view it was built on.
KDPlainCollectionViewHolder::~KDPlainCollectionViewHolder()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_loader)
        m_loader->setDelegate(nullptr);
    m_dataSource.reset();
    if (m_collectionView)
        m_collectionView->setKDDelegate(nullptr);
    if (m_alphabetLine)
        m_alphabetLine->setDelegate(nullptr);
    if (m_searchView)
        m_searchView->searchBar()->setDelegate(nullptr);
}

// ---------------------------------------------------------------------------
// Building the view

void KDPlainCollectionViewHolder::setupUIWithLoader(const KDPlainLoaderPtr& loader)
{
    // A new list starts over when the column comes back on top, which can be
    // the mouse release of a click in the old collection view itself: the old
    // views are hidden now and go once that event has been handled.
    m_dataSource.reset();
    // Read before the old view is hidden, since Qt takes the focus away from a widget that is
    // hidden.
    const bool listHadFocus = m_collectionView && m_collectionView->hasFocus();
    if (m_collectionView) {
        m_collectionView->setKDDelegate(nullptr);
        retireView(m_collectionView);
        m_collectionView.clear();
    }
    // Cell classes are registered with one collection view. Keeping the names would make
    // cellForElement() skip the registration in the new view and then dequeue an identifier that
    // view does not know.
    m_registeredCellClasses.clear();

    auto* layout = new KDDefaultPlainLayout;
    m_collectionView = new KDCollectionView(QRectF(rect()), layout, this);
    m_collectionView->registerCellClass(cellReuseIdentifier(), [] { return new KDDefaultCell; });
    m_collectionView->setKDDelegate(this);
    m_collectionView->setAlwaysBounceVertical(true);
    m_collectionView->setBackgroundColor(Qt::transparent);
    m_collectionView->show();
    // The keyboard stays on the list that starts over.
    if (listHadFocus)
        m_collectionView->setFocus(Qt::OtherFocusReason);

    // Needs the new collection view, and publishes a first snapshot straight away. The lists must
    // therefore already hold what the new view is to show; reinitWithNewLoader() empties them
    // beforehand.
    setDataSource();

    m_searchView = new KDSearchView(m_extraCommands, m_collectionView->contentWidget());
    m_searchView->searchBar()->setDelegate(this);
    m_searchView->setGeometry(searchViewFrame(m_collectionView->width()));
    m_searchView->show();

    if (m_alphabetLine) {
        m_alphabetLine->setDelegate(nullptr);
        retireView(m_alphabetLine);
        m_alphabetLine.clear();
    }
    // Whether the letter index exists also decides how rows are stored: loaderAddItems() sorts
    // when m_alphabetLine is set and appends otherwise. The sorting setting is read here alone, so
    // the mode stays the same until the next setup. The loader comes in as a parameter because
    // m_loader is still null at this point.
    if (KDDLNASettings::shared().currentSortingFlag() == KDDLNASortingFlagAuto && loader && loader->allowSorting()) {
        m_alphabetLine = new KDAlphabetLine(
            QRectF(width() - kAlphabetLineWidth, kAlphabetLineTop, kAlphabetLineWidth, height() - 2 * kAlphabetLineTop),
            this);
        m_alphabetLine->setDelegate(this);
        m_alphabetLine->show();
        m_alphabetLine->raise();
        layout->setAlphabetLineDelta(20);
    }

    // Made once and kept across restarts, unlike the other views, so loaderResultUpdated() can use
    // it without a null check.
    if (!m_emptyView)
        m_emptyView = new KDEmptyView(QRectF(rect()), this);
    // A list that starts over shows its rows again, not the old empty view.
    m_emptyView->hide();
}

void KDPlainCollectionViewHolder::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_collectionView)
        m_collectionView->setGeometry(rect());
    if (m_emptyView)
        m_emptyView->setGeometry(rect());
    if (m_searchView) {
        // loaderResultUpdated() may have moved the bar into the empty view, so its width follows
        // the parent it has now.
        const qreal containerWidth = m_searchView->parentWidget() == m_emptyView ? m_emptyView->width() : width();
        m_searchView->setGeometry(searchViewFrame(containerWidth));
    }
    // The index keeps to the right edge and leaves the same margin above and below: in a holder
    // 600 high it starts at 64 and is 600 - 128 = 472 high. The same frame is computed in
    // setupUIWithLoader().
    if (m_alphabetLine) {
        m_alphabetLine->setGeometry(QRectF(width() - kAlphabetLineWidth, kAlphabetLineTop, kAlphabetLineWidth,
                                           height() - 2 * kAlphabetLineTop)
                                        .toRect());
    }
}

// ---------------------------------------------------------------------------
// Data source

void KDPlainCollectionViewHolder::setDataSource()
{
    // The cell callback holds a guarded pointer, so a request that comes after the holder is gone
    // gets a null cell instead of reaching a deleted object.
    const QPointer<KDPlainCollectionViewHolder> self(this);
    m_dataSource = std::make_unique<ui::CollectionViewDiffableDataSource>(
        m_collectionView, [self](ui::CollectionView* view, const ui::IndexPath& indexPath, ui::ItemIdentifier item) {
            if (!self)
                return static_cast<ui::CollectionViewCell*>(nullptr);
            return self->cellForElement(view, self->elementForItem(indexPath, item), indexPath);
        });
    updateDataSource();
}

// A set but empty m_searchArray means a filter without matches, which is different from no filter.
// Item indexes of section 0 count in the list returned here, not necessarily in m_items.
const QList<KDPlainCollectionViewElementPtr>& KDPlainCollectionViewHolder::displayArray() const
{
    return m_searchArray ? *m_searchArray : m_items;
}

// Gives the single entry below the rows: waiting while loading, error after a failure, and nothing
// for other results. An entry is never both, so the section holds at most one item.
QList<ui::ItemIdentifier> KDPlainCollectionViewHolder::resultSectionItems() const
{
    // A list without a loader (starting over) waits for its next one.
    const qint32 result = m_loader ? m_loader->result() : qint32(KDLoaderResultLoading);
    if (result == KDLoaderResultLoading)
        return {identifierOf(m_waitingElement)};
    if (result == KDLoaderResultError)
        return {identifierOf(m_errorElement)};
    return {};
}

// Gives the layout a height function for the error row, or takes it away, and invalidates the
// layout only when something changed. updateDataSource() runs this before applying its snapshot,
// so the error row is laid out with the height for its own text.
void KDPlainCollectionViewHolder::updateErrorRowLayout()
{
    auto* layout = m_collectionView ? qobject_cast<KDCollectionViewLayout*>(m_collectionView->collectionViewLayout())
                                    : nullptr;
    if (!layout)
        return;
    std::optional<QString> errorText;
    if (m_loader && m_loader->result() == KDLoaderResultError)
        errorText = m_loader->errorText();
    // Comparing the text alone is not enough. After a restart m_laidOutErrorText may still hold
    // the old message while the new layout has no height function, so the layout itself is checked
    // as well.
    if (errorText == m_laidOutErrorText && bool(layout->errorRowHeight()) == errorText.has_value())
        return;
    m_laidOutErrorText = errorText;
    if (errorText) {
        // The text is captured by value, because the layout calls the function later, when the
        // local errorText is gone.
        layout->setErrorRowHeight([text = *errorText](qreal width, int viewMode) {
            return KDDefaultCell::errorRowHeight(text, width, viewMode);
        });
    } else {
        layout->setErrorRowHeight({});
    }
    layout->invalidateLayout();
}

// Publishes the complete current state, so it is right after whatever kind of change, at the cost
// of walking each displayed row. Batches that merely add rows go through
// insertRowsIntoDataSource() instead.
void KDPlainCollectionViewHolder::updateDataSource()
{
    if (!m_dataSource)
        return;
    updateErrorRowLayout();
    ui::DiffableSnapshot snapshot;
    // The order fixes the section numbers used elsewhere: rows are section 0, the waiting or error
    // entry is section 1.
    snapshot.appendSections({kItemsSection, kResultSection});
    const QList<KDPlainCollectionViewElementPtr>& display = displayArray();
    QList<ui::ItemIdentifier> rows;
    rows.reserve(display.size());
    for (const KDPlainCollectionViewElementPtr& element : display)
        rows.append(identifierOf(element));
    snapshot.appendItems(rows, kItemsSection);
    snapshot.appendItems(resultSectionItems(), kResultSection);

    // Rows already shown keep their cells and laid-out text: a row's content
    // does not change while it is listed, and new rows get their cells as
    // they come into view. Only the waiting or error row is configured again,
    // since it shows the loader's current state. A change of playback target
    // reconfigures every row (updateRendererInfo).
    snapshot.reconfigureItems(snapshot.itemIdentifiersInSection(kResultSection));
    m_dataSource->applySnapshot(snapshot, false);
}

// `placed` holds the final positions of the new rows in displayArray(), in ascending order, and
// the rows must already be in that list. addItemsAndSort() returns positions in this form.
void KDPlainCollectionViewHolder::insertRowsIntoDataSource(const QList<int>& placed)
{
    if (!m_dataSource)
        return;
    // The data source is handed only the new rows, so that a batch costs
    // what it adds rather than what the list holds; the rest of what it
    // shows must be as it was.
    ui::DiffableSnapshot snapshot = m_dataSource->snapshot();
    const QList<KDPlainCollectionViewElementPtr>& display = displayArray();
    const QList<ui::ItemIdentifier> result = resultSectionItems();
    // Checks that the old snapshot plus the batch really makes up the new list. With 100 rows
    // listed and 20 placed, the display must hold 120; if it does not, or if the waiting or error
    // entry changed, the whole state is published again.
    if (snapshot.itemIdentifiersInSection(kItemsSection).size() + placed.size() != display.size()
        || snapshot.itemIdentifiersInSection(kResultSection) != result) {
        updateDataSource();
        return;
    }
    QList<ui::ItemIdentifier> rows;
    rows.reserve(placed.size());
    for (const int at : placed)
        rows.append(identifierOf(display.at(at)));
    snapshot.insertItems(rows, placed, kItemsSection);
    // The entry below the rows keeps its identifier, so without this its cell would not be asked
    // to show the loader's current state.
    snapshot.reconfigureItems(result);
    m_dataSource->applySnapshot(snapshot, false);
}

// Works from what the data source lists, not from displayArray(), so it refreshes cells without
// adding, removing or moving entries. During construction and restarts it runs on the snapshot
// that setDataSource() has just published.
void KDPlainCollectionViewHolder::reconfigureAllItems()
{
    if (!m_dataSource)
        return;
    ui::DiffableSnapshot snapshot = m_dataSource->snapshot();
    QList<ui::ItemIdentifier> all;
    for (const QString& section : snapshot.sectionIdentifiers())
        all.append(snapshot.itemIdentifiersInSection(section));
    snapshot.reconfigureItems(all);
    m_dataSource->applySnapshot(snapshot, false);
}

// Resolves the path through the data source, so the answer fits what is listed on screen. Null
// when the path points at nothing.
KDPlainCollectionViewElementPtr KDPlainCollectionViewHolder::elementForIndexPath(const ui::IndexPath& indexPath) const
{
    if (!m_dataSource)
        return nullptr;
    const std::optional<ui::ItemIdentifier> item = m_dataSource->itemIdentifierForIndexPath(indexPath);
    if (!item)
        return nullptr;
    return elementForItem(indexPath, *item);
}

// The index path is a hint that saves a search: it is trusted only if the entry at that place has
// the wanted identifier. The waiting and error entries are tested first, since they are in neither
// list.
KDPlainCollectionViewElementPtr KDPlainCollectionViewHolder::elementForItem(const ui::IndexPath& indexPath,
                                                                         ui::ItemIdentifier item) const
{
    if (item == identifierOf(m_waitingElement))
        return m_waitingElement;
    if (item == identifierOf(m_errorElement))
        return m_errorElement;
    const QList<KDPlainCollectionViewElementPtr>& display = displayArray();
    if (indexPath.section == 0 && indexPath.item >= 0 && indexPath.item < display.size()
        && identifierOf(display.at(indexPath.item)) == item)
        return display.at(indexPath.item);
    // The data source asks only between changes, when it lists what section 0
    // shows; anything else is looked up among every row.
    for (const KDPlainCollectionViewElementPtr& element : m_items) {
        if (identifierOf(element) == item)
            return element;
    }
    return nullptr;
}

ui::CollectionViewCell* KDPlainCollectionViewHolder::cellForElement(ui::CollectionView* collectionView,
                                                                    const KDPlainCollectionViewElementPtr& element,
                                                                    const ui::IndexPath& indexPath)
{
    auto dequeue = [&](const QString& identifier) -> ui::CollectionViewCell* {
        if (collectionView == m_collectionView)
            return m_collectionView->dequeueReusableCell(identifier, indexPath);
        return collectionView->dequeueReusableCell(identifier, indexPath);
    };

    // An entry that cannot be resolved is drawn like the waiting entry, so the collection view
    // still gets a cell for the path.
    if (!element || element->type() != KDPlainCollectionViewElement::TypeRow || !element->value()) {
        ui::CollectionViewCell* cell = dequeue(cellReuseIdentifier());
        auto* kdCell = qobject_cast<KDCollectionViewCell*>(cell);
        if (kdCell && element && element->type() == KDPlainCollectionViewElement::TypeError)
            kdCell->showError(m_loader ? m_loader->errorText() : QString());
        else if (kdCell)
            kdCell->showProgress();
        return cell;
    }

    const KDListViewElementPtr& row = element->value();
    QString cellClass = row->cellClass();
    // A row naming an unknown class is still shown, in the default cell, and the name is logged.
    // The replacement happens before registration, so the registered identifier is the one
    // dequeued below.
    if (!KDViewClasses::isCellClass(cellClass)) {
        qWarning() << "[KDPlainCollectionViewHolder] unknown cell class" << cellClass << "for" << row->name();
        cellClass = QStringLiteral("KDDefaultCell");
    }
    // Classes are registered when a row first needs them. The set is emptied together with the
    // collection view in setupUIWithLoader().
    if (!m_registeredCellClasses.contains(cellClass)) {
        collectionView->registerCellClass(cellClass, [cellClass] {
            KDCollectionViewCell* cell = KDViewClasses::createCell(cellClass);
            return cell ? static_cast<ui::CollectionViewCell*>(cell) : new KDDefaultCell;
        });
        m_registeredCellClasses.insert(cellClass);
    }
    ui::CollectionViewCell* cell = dequeue(cellClass);
    // With no playback target chosen, rows count as playable. With one, the answer depends on
    // m_renderer at this moment, which is why updateRendererInfo() has the cells configured again.
    if (auto* kdCell = qobject_cast<KDCollectionViewCell*>(cell))
        kdCell->setItem(row, m_renderer ? KDPlaybackTargets::canPlayElement(m_renderer, row) : true);
    return cell;
}

// ---------------------------------------------------------------------------
// Rows arriving

void KDPlainCollectionViewHolder::loaderAddItems(const QList<KDListViewElementPtr>& items)
{
    // Null rows are dropped here, so entries in m_items have a row, and the sorting, searching and
    // queueing code reads value() without checking it.
    if (items.isEmpty())
        return;
    QList<KDPlainCollectionViewElementPtr> batch;
    batch.reserve(items.size());
    for (const KDListViewElementPtr& item : items) {
        if (!item)
            continue;
        batch.append(std::make_shared<KDPlainCollectionViewElement>(item));
    }
    if (batch.isEmpty())
        return;

    if (m_alphabetLine) {
        // The returned places count in m_items, so they can go to the data source only while no
        // filter is set. With a filter the matches are collected again, because new rows may fall
        // between old matches.
        const QList<int> placed = addItemsAndSort(batch);
        if (m_searchText.isEmpty()) {
            insertRowsIntoDataSource(placed);
            return;
        }
        reloadSearchArray();
        updateDataSource();
        return;
    }
    // Taken before the batch is added, so the new rows are the positions from here to the new end.
    // With 10 matches shown and 3 of 5 arriving rows matching, positions 10, 11 and 12 are
    // inserted.
    const qsizetype shown = displayArray().size();
    addItemsToArray(batch);
    if (!m_searchText.isEmpty())
        addItemsToSearchArray(batch);
    QList<int> appended;
    for (qsizetype i = shown; i < displayArray().size(); ++i)
        appended.append(int(i));
    insertRowsIntoDataSource(appended);
}

// Trims and lowers a name. The sort key and the letter index both go through this, so the letter
// jumped to agrees with the order of the rows. Changing it changes both.
QString KDPlainCollectionViewHolder::normalizeName(const QString& name)
{
    // Most names are ASCII without surrounding blanks: those are lowered
    // here, and a name already in lower case is handed back as it is.
    bool ascii = true;
    bool upper = false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        ascii &= u < 0x80;
        upper |= u >= u'A' && u <= u'Z';
    }
    // The empty test has to come before front() and back(), which need at least one character.
    // Names with other characters or surrounding blanks take the full Unicode route below.
    if (ascii && !name.isEmpty() && !name.front().isSpace() && !name.back().isSpace()) {
        if (!upper)
            return name;
        // The buffer starts uninitialized, so the loop writes each position, also those that stay
        // as they are. \"AbC\" becomes \"abc\": A and C move up by 32, b is copied.
        QString lowered(name.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < name.size(); ++i) {
            const char16_t u = name.at(i).unicode();
            lowered[i] = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u);
        }
        return lowered;
    }
    const QString trimmed = name.trimmed().toLower();
    return trimmed.isEmpty() ? QStringLiteral("") : trimmed;
}

// A folder is recognised by its icon string alone, compared exactly. The answer decides the sort
// group, the folder count and where the letter index jumps, so a new folder icon has to be added
// to this list to be sorted with the others.
bool KDPlainCollectionViewHolder::isElementFolder(const KDListViewElementPtr& element)
{
    if (!element)
        return false;
    static const QStringList folderIcons = {
        QStringLiteral("%icons%/folder.png"), QStringLiteral("%icons%/search.png"),
        QStringLiteral("%icons%/iTunes.png"), QStringLiteral("%icons%/iPhoto.png"),
        QStringLiteral("%icons%/iFiles.png"),
    };
    return folderIcons.contains(element->icon());
}

// Binary search for the first row for which `compare` does not return -1, or m_items.size() if
// there is none. The rows answering -1 must all come first, and only exactly -1 counts as before.
// For the answers -1, -1, 0, 1 it tests index 2, then index 1, and returns 2.
qsizetype KDPlainCollectionViewHolder::indexForItemWithCompareBlock(const Compare& compare) const
{
    qsizetype lo = 0;
    qsizetype hi = m_items.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (compare(m_items.at(mid)) == -1)
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::clamp<qsizetype>(lo, 0, m_items.size());
}

// Merges a batch into m_items and returns the final positions of its rows, ascending. m_items must
// already be in this order, since places are found by binary search. m_itemKeys is kept in step,
// index for index, so that comparing does not have to visit each shown entry.
QList<int> KDPlainCollectionViewHolder::addItemsAndSort(const QList<KDPlainCollectionViewElementPtr>& items)
{
    // Folders first, then by name; each row's collation key is made once.
    struct Entry {
        KDPlainCollectionViewElementPtr element;
        // Points into the entry held beside it, which caches its key. It stays valid after
        // `element` is moved into m_items, because the entry object itself does not move.
        const LocalizedSortKey* key;
        bool folder;
    };
    const auto before = [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder)
            return a.folder;
        return a.key->compare(*b.key) < 0;
    };

    // The shown rows are sorted already: their first m_foldersCount are the
    // folders, and m_itemKeys holds their keys unless a change outside this
    // function left it out of step.
    const qsizetype shownFolders = m_foldersCount;
    const qsizetype shown = m_items.size();
    // Only the sizes are compared. Code that changes m_items elsewhere has to clear m_itemKeys, as
    // addItemsToArray() and reinitWithNewLoader() do, for the keys to be built again here.
    if (m_itemKeys.size() != size_t(shown)) {
        m_itemKeys.clear();
        m_itemKeys.reserve(size_t(shown));
        for (const KDPlainCollectionViewElementPtr& element : std::as_const(m_items))
            m_itemKeys.push_back(element->sortKey().collationKey());
    }
    // A row goes before the rows it equals, so among equal rows the later
    // arrival comes first: sort the batch from its end, stably.
    std::vector<Entry> arriving;
    arriving.reserve(size_t(items.size()));
    // If two equal rows x1 and x2 arrive in that order, the reversed list holds x2, x1, and the
    // stable sort leaves them so: x2, the later one, ends up first.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        const bool folder = isElementFolder((*it)->value());
        arriving.push_back({*it, &(*it)->sortKey(), folder});
        // The counts include the batch from here on. shownFolders was read earlier and still
        // describes the rows listed before it, which is what shownPrecedes() needs.
        if (folder)
            ++m_foldersCount;
        else
            ++m_otherCount;
    }
    // A batch that came in order (as most listings send their rows) is only
    // turned round: each row strictly precedes the next, so there are no
    // equal rows whose order the stable sort would have to settle.
    const bool cameInOrder = std::adjacent_find(arriving.crbegin(), arriving.crend(), [&before](const Entry& a, const Entry& b) {
        // Reading the reversed list backwards gives the arrival order again. The search stops at
        // the first pair that is equal or out of order, so reaching the end proves a strictly
        // ascending batch. A batch of one row also counts as in order.
        return !before(a, b);
    }) == arriving.crend();
    if (cameInOrder)
        std::reverse(arriving.begin(), arriving.end());
    else
        std::stable_sort(arriving.begin(), arriving.end(), before);

    // Each arriving row goes before the first shown row it does not follow.
    // The middle arriving row is placed first: the rows before it then search
    // only the shown rows before its place, those after it only the rest.
    // A shown row is looked at through its key alone, unless the two texts
    // collate the same.
    const auto shownPrecedes = [&](qsizetype at, const Entry& entry) {
        // The index tells the group, because folders fill the first shownFolders places. This
        // spares a look at the entry and its icon.
        const bool folder = at < shownFolders;
        if (folder != entry.folder)
            return folder;
        const int order = m_itemKeys[size_t(at)].compare(entry.key->collationKey());
        if (order != 0)
            return order < 0;
        // Equal collation keys leave the decision to the full sort keys. If those are equal too
        // the answer is false, so the arriving row goes before the shown one.
        return m_items.at(at)->sortKey().compare(*entry.key) < 0;
    };
    // places[i] is the index of the shown row that arriving row i goes in front of, counted in the
    // list before the merge; the value `shown` means after the last row.
    std::vector<qsizetype> places(arriving.size());
    struct Span {
        size_t first, last; // arriving rows [first, last)
        qsizetype lo, hi;   // go somewhere in shown places [lo, hi]
    };
    // A stack of open ranges takes the place of recursion. With 3 arriving and 10 shown rows, row
    // 1 searches places 0 to 10; if it lands at 4, row 0 searches only 0 to 4 and row 2 only 4 to
    // 10. Both lists being sorted is what makes the narrowing valid.
    std::vector<Span> spans{{0, arriving.size(), 0, shown}};
    while (!spans.empty()) {
        const Span span = spans.back();
        spans.pop_back();
        if (span.first >= span.last)
            continue;
        const size_t middle = span.first + (span.last - span.first) / 2;
        const Entry& entry = arriving[middle];
        qsizetype lo = span.lo;
        qsizetype hi = span.hi;
        while (lo < hi) {
            const qsizetype mid = lo + (hi - lo) / 2;
            if (shownPrecedes(mid, entry))
                lo = mid + 1;
            else
                hi = mid;
        }
        places[middle] = lo;
        spans.push_back({span.first, middle, span.lo, lo});
        spans.push_back({middle + 1, span.last, lo, span.hi});
    }
    // Open the gaps from the end, moving each shown row (and its key) once.
    m_items.resize(shown + qsizetype(arriving.size()));
    // The new slots need some key to begin with, so they are filled with the first arriving one;
    // the loop below overwrites them. The check keeps front() away from an empty batch.
    if (!arriving.empty())
        m_itemKeys.resize(m_itemKeys.size() + arriving.size(), arriving.front().key->collationKey());
    QList<int> placed(qsizetype(arriving.size()));
    qsizetype end = shown;
    // With B, D shown and A, C arriving, the places are 0 and 1. For C, D moves from 1 to 3 and C
    // goes to 1 + 1 = 2; for A, B moves from 0 to 1 and A goes to 0. The result is A, B, C, D and
    // `placed` is 0, 2.
    for (size_t i = arriving.size(); i-- > 0;) {
        const qsizetype place = places[i];
        const qsizetype to = place + qsizetype(i);
        // Arriving rows 0 to i all go before this stretch, so it moves right by i + 1. Source and
        // target can overlap, hence the copy from the back.
        std::move_backward(m_items.begin() + place, m_items.begin() + end, m_items.begin() + end + qsizetype(i) + 1);
        std::move_backward(m_itemKeys.begin() + place, m_itemKeys.begin() + end,
                           m_itemKeys.begin() + end + qsizetype(i) + 1);
        m_itemKeys[size_t(to)] = arriving[i].key->collationKey();
        m_items[to] = std::move(arriving[i].element);
        placed[qsizetype(i)] = int(to);
        end = place;
    }

    // The queue gets the batch in arrival order, not in sorted order. The entries are still intact
    // here, since only the copies in `arriving` were moved from.
    addItemsToPlaybackQueue(items);
    return placed;
}

void KDPlainCollectionViewHolder::addItemsToArray(const QList<KDPlainCollectionViewElementPtr>& items)
{
    // Appended rows have no key in m_itemKeys and need not be in sorted order, so the keys are
    // dropped instead of being left out of step.
    m_itemKeys.clear();
    m_items.append(items);
    addItemsToPlaybackQueue(items);
}

void KDPlainCollectionViewHolder::addItemsToPlaybackQueue(const QList<KDPlainCollectionViewElementPtr>& items)
{
    QList<KDListViewElementPtr> rows;
    rows.reserve(items.size());
    for (const KDPlainCollectionViewElementPtr& element : items)
        rows.append(element->value());
    m_runner.addItemsToPlaybackQueue(rows);
}

// ---------------------------------------------------------------------------
// Search

void KDPlainCollectionViewHolder::reloadSearchArray()
{
    // Filters from scratch, so the matches keep the order of m_items. Without a search text the
    // array is reset, not emptied, because displayArray() takes an empty one as a filter that
    // matches nothing. Callers publish the result with updateDataSource() afterwards.
    if (!m_searchText.isEmpty()) {
        QList<KDPlainCollectionViewElementPtr> found;
        for (const KDPlainCollectionViewElementPtr& element : std::as_const(m_items)) {
            if (element->value()->name().contains(m_searchText, Qt::CaseInsensitive))
                found.append(element);
        }
        m_searchArray = found;
    } else {
        m_searchArray.reset();
    }
    // Comes last, since visibility depends on whether m_searchArray is set.
    updateAlphabetLineVisibility();
}

void KDPlainCollectionViewHolder::addItemsToSearchArray(const QList<KDPlainCollectionViewElementPtr>& items)
{
    // Tests the new batch alone and appends its matches. That fits only lists in arrival order; a
    // sorted list goes through reloadSearchArray(). The case test must stay the same in both.
    if (!m_searchArray)
        m_searchArray = QList<KDPlainCollectionViewElementPtr>();
    for (const KDPlainCollectionViewElementPtr& element : items) {
        if (element->value()->name().contains(m_searchText, Qt::CaseInsensitive))
            m_searchArray->append(element);
    }
}

void KDPlainCollectionViewHolder::updateAlphabetLineVisibility()
{
    if (!m_alphabetLine)
        return;
    // Hidden while filtering, while shrunk and while the empty view stands in
    // for the list.
    const bool emptyShown = m_emptyView && !m_emptyView->isHidden();
    m_alphabetLine->setVisible(!m_searchArray && !m_selected && !emptyShown);
}

void KDPlainCollectionViewHolder::searchBarTextDidBeginEditing(ui::SearchBar* searchBar)
{
    searchBar->setShowsCancelButton(true, true);
}

void KDPlainCollectionViewHolder::searchBarTextDidChange(ui::SearchBar*, const QString& text)
{
    m_searchText = text;
    // The matches have to be collected before the snapshot is made, because updateDataSource()
    // reads them through displayArray().
    reloadSearchArray();
    updateDataSource();
}

void KDPlainCollectionViewHolder::clearSearch()
{
    // Resets the stored text, the bar and the filter together, then publishes the full list. The
    // filter is reloaded here directly, so the result does not depend on the bar reporting its own
    // text change.
    m_searchText.clear();
    if (m_searchView) {
        ui::SearchBar* bar = m_searchView->searchBar();
        bar->setText(QString());
        bar->setShowsCancelButton(false, true);
        bar->endEditing();
    }
    reloadSearchArray();
    updateDataSource();
}

void KDPlainCollectionViewHolder::searchBarCancelButtonClicked(ui::SearchBar*)
{
    clearSearch();
}

void KDPlainCollectionViewHolder::searchBarSearchButtonClicked(ui::SearchBar* searchBar)
{
    // The filter already follows each change of the text, so the search button has only the
    // keyboard and the cancel button to put away.
    searchBar->setShowsCancelButton(false, true);
    searchBar->endEditing();
}

QString KDPlainCollectionViewHolder::keyboardSearchTextForItemAtIndexPath(ui::CollectionView*,
                                                                         const ui::IndexPath& indexPath)
{
    // The rows of the list, not the waiting or error entry.
    if (indexPath.section != 0)
        return QString();
    const KDPlainCollectionViewElementPtr element = elementForIndexPath(indexPath);
    return element && element->value() ? element->value()->name() : QString();
}

void KDPlainCollectionViewHolder::scrollViewWillBeginDragging(ui::CollectionView*)
{
    if (!m_searchView)
        return;
    // Dragging ends the typing but leaves the text and the filter as they are, so the matches can
    // be scrolled.
    m_searchView->searchBar()->setShowsCancelButton(false, true);
    m_searchView->searchBar()->endEditing();
}

// ---------------------------------------------------------------------------
// Tap, long press and commands

void KDPlainCollectionViewHolder::didSelectItemAtIndexPath(ui::CollectionView* collectionView,
                                                           const ui::IndexPath& indexPath)
{
    collectionView->deselectItemAtIndexPath(indexPath, false);
    KDPlainCollectionViewElementPtr element;
    // Looks the row up in the displayed list, so a tap while filtering opens the match that was
    // tapped. The waiting and error entries are in section 1 and leave `element` null.
    const QList<KDPlainCollectionViewElementPtr>& display = displayArray();
    if (indexPath.section == 0 && indexPath.item >= 0 && indexPath.item < display.size())
        element = display.at(indexPath.item);
    if (!element) {
        // Keep the loader alive through a retry that hands the list over.
        const KDPlainLoaderPtr loader = m_loader;
        // A tap outside the rows does something only after a failure, when it runs the loader's
        // error action; on the waiting entry it has no effect.
        if (loader && loader->result() == KDLoaderResultError)
            loader->errorAction();
        return;
    }
    m_runner.tapElement(element->value());
}

void KDPlainCollectionViewHolder::handleLongPress(ui::GestureRecognizer* recognizer)
{
    // Acts when the recognizer reports its end, and then takes the same path as the accessory
    // button. setSelected() disables the recognizer while the column is shrunk.
    if (!recognizer || recognizer->state() != ui::GestureRecognizer::State::Ended || !m_collectionView)
        return;
    // The point is measured in the content widget, not in the visible frame, so it stays right
    // when the list is scrolled.
    const QPointF point = recognizer->locationInView(m_collectionView->contentWidget());
    if (const std::optional<ui::IndexPath> indexPath = m_collectionView->indexPathForItemAtPoint(point))
        accessoryButtonTappedForItemAtIndexPath(m_collectionView, *indexPath);
}

void KDPlainCollectionViewHolder::accessoryButtonTappedForItemAtIndexPath(ui::CollectionView*,
                                                                          const ui::IndexPath& indexPath)
{
    const KDPlainCollectionViewElementPtr element = elementForIndexPath(indexPath);
    // The cell is passed along for the sheet and may be null. So may the row, because the waiting
    // and error entries have none.
    ui::CollectionViewCell* cell = m_collectionView ? m_collectionView->cellForItemAtIndexPath(indexPath) : nullptr;
    m_runner.presentSheetForElement(element ? element->value() : nullptr, cell, std::nullopt, staticMetaObject);
}

// KDCommandListContext

std::optional<ui::IndexPath> KDPlainCollectionViewHolder::indexPathForElement(const KDListViewElementPtr& element) const
{
    // Matches by object, and the index counts in m_items even while a filter shows fewer rows.
    // willPushColumnForElement() drops the filter, after which this index and the displayed one
    // agree.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->value() == element)
            return ui::IndexPath{0, int(i)};
    }
    return std::nullopt;
}

std::optional<QList<KDListViewElementPtr>>
KDPlainCollectionViewHolder::candidateElementsForElement(const KDListViewElementPtr&, std::optional<ui::IndexPath>) const
{
    // Gives the whole list in its stored order, whatever row is asked about and whether or not a
    // filter hides some of it.
    QList<KDListViewElementPtr> rows;
    rows.reserve(m_items.size());
    for (const KDPlainCollectionViewElementPtr& element : m_items)
        rows.append(element->value());
    return rows;
}

QWidget* KDPlainCollectionViewHolder::popoverViewForElement(const KDListViewElementPtr& element,
                                                            const ui::IndexPath&) const
{
    if (!m_collectionView)
        return nullptr;
    // The cell that shows the row in what is displayed now.
    const QList<KDPlainCollectionViewElementPtr>& display = displayArray();
    // Searches the displayed list, unlike indexPathForElement(), because the index has to address
    // a cell on screen. A row without a visible cell gives null.
    for (qsizetype i = 0; i < display.size(); ++i) {
        if (display.at(i)->value() != element)
            continue;
        auto* cell = qobject_cast<KDCollectionViewCell*>(
            m_collectionView->cellForItemAtIndexPath(ui::IndexPath{0, int(i)}));
        return cell ? cell->popoverView() : nullptr;
    }
    return nullptr;
}

void KDPlainCollectionViewHolder::willPushColumnForElement(const KDListViewElementPtr&)
{
    // Text in the bar and an active filter are tested separately, so that either one left over
    // leads to a full clear.
    const bool barHasText = m_searchView && !m_searchView->searchBar()->text().isEmpty();
    if (barHasText || !m_searchText.isEmpty())
        clearSearch();
}

void KDPlainCollectionViewHolder::updateRendererInfo()
{
    // The target is stored first, because the reconfigured cells read m_renderer in
    // cellForElement().
    m_renderer = KDPlaybackTargets::currentTarget();
    reconfigureAllItems();
}

// ---------------------------------------------------------------------------
// Loader results and re-initialisation

void KDPlainCollectionViewHolder::loaderResultUpdated()
{
    // The test is on m_items, not on the displayed list: a filter without matches is not an empty
    // list and keeps the collection view. Loading and failed lists stay in the collection view
    // too, where their entry is shown.
    if (m_loader && m_loader->result() == KDLoaderResultDone && m_items.isEmpty()) {
        if (m_collectionView)
            m_collectionView->hide();
        if (m_alphabetLine)
            m_alphabetLine->hide();
        m_emptyView->show();
        m_emptyView->raise();
        if (!m_extraCommands.isEmpty() && m_searchView) {
            // Keep the extra-commands button reachable.
            m_searchView->setParent(m_emptyView);
            m_searchView->setGeometry(searchViewFrame(m_emptyView->width()));
            // QWidget::setParent() leaves a widget hidden, so it has to be shown again in its new
            // parent.
            m_searchView->show();
            m_searchView->raise();
        }
        return;
    }
    updateDataSource();
}

void KDPlainCollectionViewHolder::loaderReinitWithLoader(KDPlainLoaderPtr loader)
{
    // While a row is selected the new loader only waits here, and setSelected() starts it when the
    // selection is taken back. A later request replaces one still waiting.
    m_nextLoader = std::move(loader);
    if (!m_selected)
        reinitWithNewLoader();
}

void KDPlainCollectionViewHolder::reinitWithNewLoader()
{
    if (!m_nextLoader)
        return;
    // The old loader is detached first, so that it cannot add rows or results to the list being
    // set up for its successor.
    if (m_loader)
        m_loader->setDelegate(nullptr);
    m_loader.reset();
    // Emptied before setupUIWithLoader(), whose first snapshot would otherwise list the old rows
    // again. With m_loader null, that snapshot holds just the waiting entry.
    m_items.clear();
    m_itemKeys.clear();
    if (m_searchView) {
        // Its extra-commands menu may be the widget whose action asked for
        // the new list.
        m_searchView->searchBar()->setDelegate(nullptr);
        retireView(m_searchView);
        m_searchView.clear();
    }
    m_runner.dropPlayRequest();
    m_searchText.clear();
    m_searchArray.reset();
    // Must go to zero together with m_items: addItemsAndSort() takes the first m_foldersCount rows
    // for folders, and the letter index uses both counts.
    m_foldersCount = 0;
    m_otherCount = 0;
    // setSelected() returns early when it starts a waiting loader and does not reach its own call,
    // so the recognizer it disabled is enabled here.
    m_longPress->setEnabled(true);

    // The local copy keeps the loader alive if start() leads straight to another restart that
    // drops m_loader. m_nextLoader is emptied before that, so a request made during start() is not
    // lost.
    const KDPlainLoaderPtr next = std::move(m_nextLoader);
    m_nextLoader.reset();
    // The same order as in the constructor: views first, then the playback target, then the loader
    // with its delegate set before it starts.
    setupUIWithLoader(next);
    updateRendererInfo();
    m_loader = next;
    m_loader->setDelegate(this);
    m_loader->start();
}

// ---------------------------------------------------------------------------
// Column stack

void KDPlainCollectionViewHolder::setHierarchyDelegate(KDCollectionViewTemplateDelegate* delegate)
{
    m_hierarchyDelegate = delegate;
}

// Switches the column between its full form (no value) and its shrunk form (the path of the
// selected row). Some of the changes are finished later, by a timer and by completeUITransition().
void KDPlainCollectionViewHolder::setSelected(std::optional<ui::IndexPath> selected)
{
    if (!selected && m_selected) {
        if (m_nextLoader) {
            // Cleared before the restart, because a loader that asks for yet another list during
            // start() would otherwise be made to wait as if the column were still shrunk.
            m_selected.reset();
            reinitWithNewLoader();
            return;
        }
        const ui::IndexPath old = *m_selected;
        const QPointer<KDPlainCollectionViewHolder> self(this);
        // Runs from the event loop, after the offset has been set to zero at the end of this
        // method; scrolling to the row right here would be undone by that. The path is copied
        // first, since m_selected is overwritten below.
        QTimer::singleShot(0, this, [self, old] {
            if (self && self->m_collectionView)
                self->m_collectionView->scrollToItemAtIndexPath(old, ui::CollectionView::ScrollPosition::CenteredBoth,
                                                                false);
        });
    }

    const bool shrunk = selected.has_value();
    m_selected = selected;
    // Reads m_selected, so it has to follow the assignment.
    updateAlphabetLineVisibility();
    if (m_collectionView) {
        m_collectionView->setAlwaysBounceVertical(!shrunk);
        m_collectionView->setShowsVerticalScrollIndicator(!shrunk);
    }
    m_longPress->setEnabled(!shrunk);

    if (m_collectionView)
        m_collectionView->setSelected(selected);

    if (m_searchView) {
        // completeUITransition() may have hidden the bar, and fading in a hidden widget would show
        // nothing. When shrinking, the bar is left visible here and only its opacity changes.
        if (!shrunk)
            m_searchView->show();
        ui::Animation::animateOpacity(m_searchView, shrunk ? 0.0 : 1.0, 0);
    }

    if (m_collectionView)
        m_collectionView->setContentOffset(QPointF(0, 0), false);

    // While shrunk the whole column is one "Back" button for assistive tools.
    setAccessibleName(shrunk ? tr("Back") : QString());
    // The accessible name is changed by code, so the event tells assistive tools to read it again.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void KDPlainCollectionViewHolder::completeUITransition()
{
    // Hides the faded bar for good, so that it takes no clicks or focus while transparent. The
    // selection is tested again because the column may have been opened in the meantime.
    if (m_selected && m_searchView)
        m_searchView->hide();
}

// ---------------------------------------------------------------------------
// Alphabet index

void KDPlainCollectionViewHolder::scrollToRow(qsizetype index, bool atBottom)
{
    // A negative index means there is no row to go to and is ignored. An index beyond the end is
    // for the callers to prevent, and they clamp it.
    if (!m_collectionView || index < 0)
        return;
    m_collectionView->scrollToItemAtIndexPath(
        ui::IndexPath{0, int(index)},
        atBottom ? ui::CollectionView::ScrollPosition::Bottom : ui::CollectionView::ScrollPosition::Top, false);
}

void KDPlainCollectionViewHolder::alphabetLineSearchIconPressed()
{
    // The bar lies at the top of the scrolled content, so going to offset zero brings it into
    // view.
    if (m_collectionView)
        m_collectionView->setContentOffset(QPointF(0, 0), false);
}

void KDPlainCollectionViewHolder::alphabetLineNumberIconPressedForGroup(qint64 group)
{
    if (m_items.isEmpty())
        return;
    qsizetype target = 0;
    if (group > 0) {
        // Folders answer -1 and other rows 1, so the search ends at the first other row: with 3
        // folders and 5 others that is index 3. In a list of folders alone it gives the size,
        // which is clamped to the last row below.
        target = indexForItemWithCompareBlock(
            [](const KDPlainCollectionViewElementPtr& existing) { return isElementFolder(existing->value()) ? -1 : 1; });
    }
    scrollToRow(std::min(target, m_items.size() - 1), false);
}

void KDPlainCollectionViewHolder::alphabetLineCharIconPressed(char16_t character, qint64 group)
{
    // Jumps to the first row for a letter. Indexes count in m_items, which is also what is
    // displayed, because the letter index is hidden while a filter is set.
    if (m_items.isEmpty())
        return;
    const QString letter(QChar{character});
    const auto compareFirstCharacter = [&letter](const KDPlainCollectionViewElementPtr& element) {
        // Uses the normalized name the rows are sorted by, so leading blanks and capitals do not
        // lead to a different letter. A name with nothing left counts as a blank.
        const QString sortName = normalizeName(element->value()->name());
        const QString first = sortName.isEmpty() ? QStringLiteral(" ") : sortName.left(1);
        return localizedStandardCompare(first, letter);
    };
    // The first row of one kind whose first character does not come before the letter.
    const auto lowerBound = [&](bool folders) {
        // Rows of the other kind get a fixed answer that fits the folders-first order: folders lie
        // before the other rows, and other rows lie after the folders. The answers therefore never
        // fall back to -1, as the binary search requires.
        return indexForItemWithCompareBlock([&](const KDPlainCollectionViewElementPtr& existing) {
            const bool folder = isElementFolder(existing->value());
            if (folder == folders)
                return compareFirstCharacter(existing);
            return folder ? -1 : 1;
        });
    };
    const auto startsWithLetter = [&](qsizetype index) {
        return index < m_items.size() && compareFirstCharacter(m_items.at(index)) == 0;
    };
    // Take folders Alpha and Music, then Beta and Zulu. For B the folder search gives 1, Music,
    // which does not match, so the jump goes to Beta at 2. For C nothing matches in either kind,
    // and it stays with Music at 1.
    bool searchFolders = group == 0 && m_foldersCount > 0;
    qsizetype index = lowerBound(searchFolders);
    // The one index of a list of folders and other rows reaches both: a
    // letter that no folder starts with goes to the first other row that does.
    if (searchFolders && m_otherCount > 0 && !(index < m_foldersCount && startsWithLetter(index))) {
        const qsizetype other = lowerBound(false);
        if (startsWithLetter(other)) {
            searchFolders = false;
            index = other;
        }
    }
    // The letter comes after the last folder and no other row starts with it, so the last folder
    // is shown at the bottom edge. For X in the example above the folder search gives 2, and row
    // 1, Music, is scrolled to.
    if (searchFolders && index >= m_foldersCount)
        scrollToRow(m_foldersCount - 1, true);
    else
        scrollToRow(std::min(index, m_items.size() - 1), false);
}
