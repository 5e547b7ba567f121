/*
 * Shows a loader's sections in a collection view, acting as its own data source and delegate. The
 * loader's result supplies both the sections and the name of the layout class; cells and headers
 * are then created from class names carried by the elements and section headers. Taps, commands
 * and long presses are translated into elements and passed to the command runner. When the loader
 * reports a change, the sections are replaced, the opened row is found again by equality, and
 * layout and data are refreshed in that order. Having an opened row switches the view out of its
 * full, scrollable state, which setSelected manages.
 */
#include "browser/KDGroupedCollectionView.h"

#include "browser/KDCollectionViewHeader.h"
#include "browser/KDCollectionViewLayout.h"
#include "browser/KDPlaybackTargets.h"
#include "browser/KDViewClasses.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"

#include <QDebug>
#include <QHash>

namespace {

// Registered in the constructor, so a cell is available for the placeholder row and for elements
// whose own cell class cannot be used.
const QString kBlankCellIdentifier = QStringLiteral("KDGroupedBlankCell");
const QString kServersVisibilityChangedNotification =
    QStringLiteral("KDGeneralSettingsServersVisibilityChangedNotification");

} // namespace

KDGroupedCollectionView::KDGroupedCollectionView(const QRectF& frame, KDGroupedLoaderPtr loader, QWidget* parent)
    : KDCollectionView(frame, nullptr, parent)
    , m_loader(std::move(loader))
    , m_runner(std::make_unique<KDCommandRunner>(this))
{
    const KDGroupedResultPtr result = m_loader ? m_loader->getItems() : nullptr;
    // Filled before the view becomes its own data source, so the first questions are answered from
    // loaded data. Without a loader or a result the list stays empty and the placeholder is shown.
    if (result)
        m_sections = result->sections();

    setAlwaysBounceVertical(true);
    registerCellClass(kBlankCellIdentifier, [] { return new ui::CollectionViewCell; });
    setDataSource(this);
    setKDDelegate(this);
    setBackgroundColor(Qt::transparent);
    // The base class was given no layout, so one is forced in here whatever the stored name.
    installLayoutForResult(result, true);

    updateRendererInfo();
    if (m_loader)
        m_loader->setDelegate(this);

    m_longPressRecognizer = new ui::LongPressGestureRecognizer(this);
    m_longPressRecognizer->setMinimumPressDuration(1.0);
    // Registered here but switched off by setSelected while a row is open.
    m_longPressRecognizer->addTarget([this](ui::GestureRecognizer* recognizer) { handleLongPress(recognizer); });

    foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
    KDPlaybackTargets::observeCurrentTarget(this, [this] { updateRendererInfo(); });
    center.addObserver(kServersVisibilityChangedNotification, nullptr,
                       [this](const foundation::Notification&) { updateLayout(); }, this);
}

KDGroupedCollectionView::~KDGroupedCollectionView()
{
    // The handlers capture this, so they are removed before any other part is taken down.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // The base classes outlive this part of the object: nothing may call
    // back into it from their destructors.
    setDataSource(nullptr);
    setKDDelegate(nullptr);
    // The runner was built with a pointer to this view, so it goes while the view's own members
    // still exist.
    m_runner.reset();
}

// Installs the layout the result names, or the fallback when that name is missing or unknown.
// Outside the first call, a layout of the same class is kept instead of being replaced on each
// loader update.
void KDGroupedCollectionView::installLayoutForResult(const KDGroupedResultPtr& result, bool initial)
{
    QString name = result ? result->layoutClass() : QString();
    if (!initial && name == m_layoutClass && collectionViewLayout())
        return;
    KDCollectionViewLayout* layout = KDCollectionViewLayout::createWithClassName(name);
    if (!layout) {
        // A missing result has no name to report, so it takes the fallback without a warning.
        if (result)
            qWarning() << "[KDGroupedCollectionView] unknown layout class" << name << "- using"
                       << fallbackLayoutClass();
        name = fallbackLayoutClass();
        // Tested again because the name has changed. If the loader keeps sending an unknown name,
        // the first test fails each time, but this one finds the fallback already in place.
        if (!initial && name == m_layoutClass && collectionViewLayout())
            return;
        layout = KDCollectionViewLayout::createWithClassName(name);
    }
    // Records the class really installed, not the one requested; the two tests above depend on
    // that.
    m_layoutClass = name;
    setCollectionViewLayout(layout);
}

// ---------------------------------------------------------------------------
// Data source

int KDGroupedCollectionView::numberOfSectionsInCollectionView(ui::CollectionView*)
{
    // An empty list still reports one section. Its single row has no element, so
    // cellForItemAtIndexPath gives it the blank cell.
    return m_sections.isEmpty() ? 1 : int(m_sections.size());
}

int KDGroupedCollectionView::numberOfItemsInSection(ui::CollectionView*, int section)
{
    if (section < 0)
        return 0;
    if (section >= m_sections.size())
        return 1; // the placeholder section of an empty list
    // A null section is kept in the list, so later section numbers do not shift, and counts as
    // having no rows.
    const KDLoaderSectionPtr& s = m_sections.at(section);
    return s ? int(s->items().size()) : 0;
}

// Finds the element, registers its cell class on first use, then dequeues a cell and hands it the
// element. Whatever fails on the way, whether a missing element, an unknown class or no cell, ends
// at the blank cell.
ui::CollectionViewCell* KDGroupedCollectionView::cellForItemAtIndexPath(ui::CollectionView*,
                                                                        const ui::IndexPath& indexPath)
{
    const KDListViewElementPtr element = elementForIndexPath(indexPath);
    if (element) {
        const QString cellClass = element->cellClass();
        if (!m_registeredCells.contains(cellClass) && KDViewClasses::isCellClass(cellClass)) {
            // The class name is captured by value because the factory is kept and called after
            // this method has returned.
            registerCellClass(cellClass, [cellClass]() -> ui::CollectionViewCell* {
                return KDViewClasses::createCell(cellClass);
            });
            m_registeredCells.insert(cellClass);
        }
        if (m_registeredCells.contains(cellClass)) {
            ui::CollectionViewCell* cell = dequeueReusableCell(cellClass, indexPath);
            if (auto* kdCell = qobject_cast<KDCollectionViewCell*>(cell)) {
                // Playability is worked out against m_renderer at this moment, which is why a
                // change of target has to reload the cells.
                kdCell->setItem(element, KDPlaybackTargets::canPlayElement(m_renderer, element));
                return kdCell;
            }
            if (cell)
                return cell;
        } else {
            qWarning() << "[KDGroupedCollectionView] unknown cell class" << cellClass;
        }
    }
    return dequeueReusableCell(kBlankCellIdentifier, indexPath);
}

// Supplies section headers only. Other kinds, the placeholder section and sections without a
// header get no view.
ui::CollectionReusableView* KDGroupedCollectionView::viewForSupplementaryElementOfKind(
    ui::CollectionView*, const QString& kind, const ui::IndexPath& indexPath)
{
    if (kind != QLatin1String(ui::kElementKindSectionHeader))
        return nullptr;
    if (indexPath.section < 0 || indexPath.section >= m_sections.size())
        return nullptr;
    const KDLoaderSectionPtr& section = m_sections.at(indexPath.section);
    const KDLoaderHeaderPtr header = section ? section->header() : nullptr;
    if (!header)
        return nullptr;
    const QString headerClass = header->headerClass();
    // Class names alone are enough as keys, since the kind was already limited to section headers.
    if (!m_registeredSupplementaryViews.contains(headerClass)) {
        if (!KDViewClasses::isHeaderClass(headerClass)) {
            qWarning() << "[KDGroupedCollectionView] unknown header class" << headerClass;
            return nullptr;
        }
        registerSupplementaryViewClass(kind, headerClass, [headerClass]() -> ui::CollectionReusableView* {
            return KDViewClasses::createHeader(headerClass);
        });
        m_registeredSupplementaryViews.insert(headerClass);
    }
    ui::CollectionReusableView* view = dequeueReusableSupplementaryView(kind, headerClass, indexPath);
    // Runs for reused views too, so a header's setText must replace all that an earlier section
    // left behind.
    if (auto* kdHeader = qobject_cast<KDCollectionViewHeader*>(view))
        kdHeader->setText(header->title(), header->details(), header->icon());
    return view;
}

// ---------------------------------------------------------------------------
// Rows

KDListViewElementPtr KDGroupedCollectionView::elementForIndexPath(const ui::IndexPath& indexPath) const
{
    // The placeholder row passes through here as section 0 of an empty list and gets null, so
    // callers have to expect a missing element.
    if (indexPath.section < 0 || indexPath.section >= m_sections.size())
        return nullptr;
    const KDLoaderSectionPtr& section = m_sections.at(indexPath.section);
    if (!section)
        return nullptr;
    const QList<KDListViewElementPtr> items = section->items();
    if (indexPath.item < 0 || indexPath.item >= items.size())
        return nullptr;
    return items.at(indexPath.item);
}

// Looks for the very same element object, unlike indexPathForEqualElement, which compares
// contents. The first match in section order wins.
std::optional<ui::IndexPath> KDGroupedCollectionView::indexPathForElement(const KDListViewElementPtr& element) const
{
    if (!element)
        return std::nullopt;
    for (int s = 0; s < m_sections.size(); ++s) {
        const KDLoaderSectionPtr& section = m_sections.at(s);
        if (!section)
            continue;
        const qsizetype item = section->items().indexOf(element);
        if (item >= 0)
            return ui::IndexPath::indexPathForItem(int(item), s);
    }
    return std::nullopt;
}

// Finds an element by isEqual, for use after a loader update may have built new objects. The
// argument is dereferenced at once and must not be null.
std::optional<ui::IndexPath> KDGroupedCollectionView::indexPathForEqualElement(const KDListViewElementPtr& element) const
{
    for (int s = 0; s < m_sections.size(); ++s) {
        const KDLoaderSectionPtr& section = m_sections.at(s);
        if (!section)
            continue;
        const QList<KDListViewElementPtr> items = section->items();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i) && element->isEqual(*items.at(i)))
                return ui::IndexPath::indexPathForItem(int(i), s);
        }
    }
    return std::nullopt;
}

// Returns all elements of the section that holds the element. A given index path is used as it is,
// without checking that it leads to this element; otherwise the path is looked up. No result means
// no section was found, which differs from an empty list.
std::optional<QList<KDListViewElementPtr>>
KDGroupedCollectionView::candidateElementsForElement(const KDListViewElementPtr& element,
                                                     std::optional<ui::IndexPath> indexPath) const
{
    if (!indexPath)
        indexPath = indexPathForElement(element);
    if (!indexPath || indexPath->section < 0 || indexPath->section >= m_sections.size())
        return std::nullopt;
    const KDLoaderSectionPtr& section = m_sections.at(indexPath->section);
    if (!section)
        return std::nullopt;
    return section->items();
}

QWidget* KDGroupedCollectionView::popoverViewForElement(const KDListViewElementPtr&,
                                                        const ui::IndexPath& indexPath) const
{
    // Asks the view for its cell at that path. If there is none, the cast yields null too and null
    // is returned.
    ui::CollectionViewCell* cell = cellForItemAtIndexPath(indexPath);
    if (auto* kdCell = qobject_cast<KDCollectionViewCell*>(cell))
        return kdCell->popoverView();
    return cell;
}

// ---------------------------------------------------------------------------
// Taps, commands and the long-press sheet

void KDGroupedCollectionView::didSelectItemAtIndexPath(ui::CollectionView*, const ui::IndexPath& indexPath)
{
    // Drops the tap's highlight without animation; the opened row is tracked separately, through
    // setSelected.
    deselectItemAtIndexPath(indexPath, false);
    const KDListViewElementPtr element = elementForIndexPath(indexPath);
    if (!element)
        return;
    m_runner->tapElement(element, indexPath);
}

QString KDGroupedCollectionView::keyboardSearchTextForItemAtIndexPath(ui::CollectionView*,
                                                                     const ui::IndexPath& indexPath)
{
    const KDListViewElementPtr element = elementForIndexPath(indexPath);
    return element ? element->name() : QString();
}

void KDGroupedCollectionView::runCommand(const KDCommandPtr& command, const KDListViewElementPtr& element,
                                         const ui::IndexPath& indexPath)
{
    m_runner->runCommand(command, element, indexPath);
}

// Acts when the press ends, so one press opens at most one sheet.
void KDGroupedCollectionView::handleLongPress(ui::GestureRecognizer* recognizer)
{
    if (!recognizer || recognizer->state() != ui::GestureRecognizer::State::Ended)
        return;
    // Taken relative to the content widget, so that the lookup by point allows for scrolling.
    const QPointF point = recognizer->locationInView(contentWidget());
    if (const std::optional<ui::IndexPath> indexPath = indexPathForItemAtPoint(point))
        accessoryButtonTappedForItemAtIndexPath(this, *indexPath);
}

// The long press also comes through here, so both ways of asking for the sheet give the same
// result.
void KDGroupedCollectionView::accessoryButtonTappedForItemAtIndexPath(ui::CollectionView*,
                                                                      const ui::IndexPath& indexPath)
{
    m_runner->presentSheetForElement(elementForIndexPath(indexPath), cellForItemAtIndexPath(indexPath), indexPath,
                                     staticMetaObject);
}

// ---------------------------------------------------------------------------
// Updates

void KDGroupedCollectionView::loaderSectionsUpdated()
{
    const KDGroupedResultPtr result = m_loader ? m_loader->getItems() : nullptr;
    const std::optional<ui::IndexPath> oldSelected = selected();
    // Must be read before m_sections is replaced: the old path has a meaning only in the old list.
    const KDListViewElementPtr selectedElement = oldSelected ? elementForIndexPath(*oldSelected) : nullptr;

    m_sections = result ? result->sections() : QList<KDLoaderSectionPtr>();

    // If a new row is inserted above an opened one at item 2, the search returns item 3 and the
    // selection follows. A selected path that had no element is left unchanged.
    if (selectedElement) {
        // Another row at the old position must not pass for the opened one.
        const std::optional<ui::IndexPath> moved = indexPathForEqualElement(selectedElement);
        setSelected(moved ? *moved : noOpenedRow());
    }
    // The layout is settled first, so the reload places the new sections with the class that
    // belongs to them.
    installLayoutForResult(result, false);
    reloadData();
}

// Stores the target before reloading, because each cell compares its element with m_renderer while
// it is being filled.
void KDGroupedCollectionView::updateRendererInfo()
{
    m_renderer = KDPlaybackTargets::currentTarget();
    reloadData();
}

// Remembers the old frames, lets the layout jump to the new ones, then puts each moved view back
// and animates it forward. A view that was at y 100 and lands at 40 is returned to 100 and slides
// to 40.
void KDGroupedCollectionView::updateLayout()
{
    // Every shown view moves from where it is now to its new frame.
    QHash<ui::CollectionReusableView*, QRect> before;
    // Only direct children are taken; views nested deeper move along with their parent.
    for (ui::CollectionReusableView* view : contentWidget()->findChildren<ui::CollectionReusableView*>(
             QString(), Qt::FindDirectChildrenOnly)) {
        if (view->isVisible())
            before.insert(view, view->geometry());
    }
    if (ui::CollectionViewLayout* layout = collectionViewLayout())
        layout->invalidateLayout();
    // Forces the new frames now, since the loop below reads them as animation targets.
    layoutIfNeeded();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        ui::CollectionReusableView* view = it.key();
        const QRect target = view->geometry();
        // Views that the layout hid or left in place need no animation. Views that first appear in
        // this pass are not in the table and show up directly at their new position.
        if (!view->isVisible() || target == it.value())
            continue;
        view->setGeometry(it.value());
        ui::Animation::animateFrame(view, QRectF(target), 0.3);
    }
}

// Opens a row or, with no value, returns to the full list. Closing also scrolls back to the row
// that was open, in a later event loop turn.
void KDGroupedCollectionView::setSelected(std::optional<ui::IndexPath> newSelected)
{
    const std::optional<ui::IndexPath> oldSelected = selected();
    if (!newSelected && oldSelected) {
        const ui::IndexPath target = *oldSelected;
        // Queued so that it runs after the selection change and the reset to offset 0 at the end
        // of this method, which would otherwise undo the scroll. With this as context, Qt drops
        // the call if the view is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, target] {
                // Row positions must come from the full layout before scrolling. The range tests
                // follow because the list may have shrunk since the call was queued.
                layoutIfNeeded();
                if (target.section >= 0 && target.item >= 0 && target.section < numberOfSections()
                    && target.item < numberOfItemsInSection(target.section))
                    scrollToItemAtIndexPath(target, ScrollPosition::CenteredBoth, false);
            },
            Qt::QueuedConnection);
    }
    // Bouncing, the scroll indicator and the long press belong to the full list only.
    const bool full = !newSelected.has_value();
    setAlwaysBounceVertical(full);
    setShowsVerticalScrollIndicator(full);
    // The recognizer is made near the end of the constructor, after the first layout and reload,
    // so the pointer is tested.
    if (m_longPressRecognizer)
        m_longPressRecognizer->setEnabled(full);
    KDCollectionView::setSelected(newSelected);
    // An offset from the previous arrangement has no meaning in the new one, so each change starts
    // at the top.
    setContentOffset(QPointF(0, 0), false);
}
