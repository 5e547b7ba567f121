/*
 * Shows a model of sections and cells as a grid of square tiles and runs a tile's action when it
 * is tapped. The controller is data source and delegate of the collection view, while the flow
 * layout asks it for tile sizes and works out the frames. Those sizes are cached against the
 * viewport width, and a change of text size resets that cache and the header height before the
 * layout is invalidated. Model changes reach the screen through a reload, after which the data
 * source methods read m_model again.
 */
#include "player/video/KDVLCSettingsCollectionViewController.h"

#include "player/video/KDVLCSettingsCollectionViewCell.h"
#include "player/video/KDVLCSettingsCollectionViewHeader.h"
#include "player/video/KDVLCSettingsTableViewController.h"

#include <QEvent>
#include <QPointer>

#include <cmath>
#include <vector>

namespace {
const QString kCellIdentifier = QStringLiteral("Cell");
const QString kHeaderIdentifier = QStringLiteral("Header");
} // namespace

// The grid's flow layout: per section a full-width header, then rows of the
// section's square tiles between side insets of 10, spread evenly along full
// rows (inter-item spacing 0 lets the room left over fall between them), rows
// 10 apart, 10 below the last row.
class KDVLCSettingsCollectionViewFlowLayout : public ui::CollectionViewLayout {
public:
    explicit KDVLCSettingsCollectionViewFlowLayout(KDVLCSettingsCollectionViewController* owner)
        : m_owner(owner)
    {
    }

    qreal headerReferenceHeight = 0;

    // Computes all frames in one pass, with y running down the content. At width 370 and unscaled
    // text a normal section has tiles of 110, three to a row, with a gap of (350 - 330) / 2 = 10,
    // so they start at 10, 130 and 250. Four tiles under a header of 45 put the rows at 45 and
    // 165, and the section ends at 165 + 110 + 10 = 285.
    void prepareLayout() override
    {
        m_items.clear();
        m_headers.clear();
        m_all.clear();
        ui::CollectionView* view = collectionView();
        // The owner is held weakly, so a layout that outlives its controller has no elements to
        // place.
        if (!view || !m_owner)
            return;
        const qreal width = view->viewport()->width();
        const qreal available = std::max<qreal>(0, width - 2 * KDVLCSettingsCollectionViewController::kSideInset);
        qreal y = 0;
        const int sections = view->numberOfSections();
        m_items.resize(std::max(0, sections));
        for (int s = 0; s < sections; ++s) {
            auto header = ui::CollectionViewLayoutAttributes::forSupplementaryView(
                QLatin1String(ui::kElementKindSectionHeader), ui::IndexPath{s, 0});
            header->frame = QRectF(0, y, width, headerReferenceHeight);
            m_headers.push_back(header);
            m_all.push_back(header);
            y += headerReferenceHeight;

            const int count = view->numberOfItemsInSection(s);
            const QSizeF size = m_owner->sizeForItemInSection(s);
            // A size of zero, or one not yet computed, would otherwise break the division below.
            const qreal side = std::max<qreal>(1, size.width());
            // The small addition keeps rounding error from flooring an exact fit to one tile
            // fewer.
            const int perRow = std::max(1, int(std::floor((available + 1e-6) / side)));
            const qreal gap = perRow > 1 ? std::max<qreal>(0, (available - perRow * side) / (perRow - 1)) : 0;
            for (int i = 0; i < count; ++i) {
                const int row = i / perRow, column = i % perRow;
                // y moves on only when a further row begins. The last row's height is added after
                // the loop, so an empty section takes up just its header and the bottom inset.
                if (column == 0 && row > 0)
                    y += size.height() + KDVLCSettingsCollectionViewController::kLineSpacing;
                auto item = ui::CollectionViewLayoutAttributes::forCell(ui::IndexPath{s, i});
                item->frame = QRectF(KDVLCSettingsCollectionViewController::kSideInset + column * (side + gap), y,
                                     size.width(), size.height());
                m_items[s].push_back(item);
                m_all.push_back(item);
            }
            if (count > 0)
                y += size.height();
            y += KDVLCSettingsCollectionViewController::kBottomInset;
        }
        m_contentSize = QSizeF(width, y);
    }

    QList<ui::LayoutAttributesPtr> layoutAttributesForElementsInRect(const QRectF& rect) const override
    {
        QList<ui::LayoutAttributesPtr> list;
        // QRectF::intersects() is false for an empty frame, so such an element, for instance a
        // header of height 0, is found by its top left corner instead.
        for (const auto& a : m_all)
            if (a->frame.intersects(rect) || (a->frame.isEmpty() && rect.contains(a->frame.topLeft())))
                list.append(a);
        return list;
    }

    ui::LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const ui::IndexPath& indexPath) const override
    {
        // An index outside the last prepared layout gives null, for the section as for the item.
        if (indexPath.section < 0 || indexPath.section >= int(m_items.size()))
            return nullptr;
        const auto& items = m_items[indexPath.section];
        if (indexPath.item < 0 || indexPath.item >= int(items.size()))
            return nullptr;
        return items[indexPath.item];
    }

    ui::LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const QString& kind,
                                                                       const ui::IndexPath& indexPath) const override
    {
        if (kind != QLatin1String(ui::kElementKindSectionHeader) || indexPath.section < 0
            || indexPath.section >= int(m_headers.size()))
            return nullptr;
        return m_headers[indexPath.section];
    }

    QSizeF collectionViewContentSize() const override { return m_contentSize; }

private:
    QPointer<KDVLCSettingsCollectionViewController> m_owner;
    // Indexed by section, then by item. m_all points to the same attributes in layout order, each
    // header before its tiles, for the search by rectangle.
    std::vector<std::vector<ui::LayoutAttributesPtr>> m_items;
    std::vector<ui::LayoutAttributesPtr> m_headers;
    std::vector<ui::LayoutAttributesPtr> m_all;
    QSizeF m_contentSize;
};

KDVLCSettingsCollectionViewController::KDVLCSettingsCollectionViewController(QObject* parent)
    : ui::ViewController(parent)
    , m_chrome(new KDVLCSettingsPanelChrome(this))
{
}

KDVLCSettingsCollectionViewController::~KDVLCSettingsCollectionViewController()
{
    // The view may outlive this controller and must not call back into it. The weak pointer is
    // null if the view went first.
    if (m_collectionView) {
        m_collectionView->removeEventFilter(this);
        m_collectionView->setDataSource(nullptr);
        m_collectionView->setDelegate(nullptr);
    }
}

QWidget* KDVLCSettingsCollectionViewController::loadView()
{
    m_layout = new KDVLCSettingsCollectionViewFlowLayout(this);
    auto* view = new ui::CollectionView(m_layout);
    m_collectionView = view;
    return view;
}

void KDVLCSettingsCollectionViewController::viewDidLoad()
{
    ui::CollectionView* view = m_collectionView;
    // Cells and headers are registered before the data source is set, because the data source
    // methods dequeue by these identifiers and cast the result to the classes created here.
    view->registerCellClass(kCellIdentifier, [] { return new KDVLCSettingsCollectionViewCell; });
    view->registerSupplementaryViewClass(QLatin1String(ui::kElementKindSectionHeader), kHeaderIdentifier,
                                         [] { return new KDVLCSettingsCollectionViewHeader; });
    view->setBackgroundColor(QColor(242, 242, 247));
    view->setDataSource(this);
    view->setDelegate(this);
    m_cachedWidth = 0;
    m_layout->headerReferenceHeight = KDVLCSettingsCollectionViewHeader::headerHeight();
    m_layout->invalidateLayout();
    // A change of the application font is the desktop's change of text size.
    view->installEventFilter(this);
}

bool KDVLCSettingsCollectionViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The type comes first: while the view is being destroyed it still passes
    // events through this filter, and reading the typed pointer then would
    // cast a half-destroyed widget.
    if (event->type() == QEvent::FontChange && watched == static_cast<QObject*>(m_collectionView.data()))
        contentSizeCategoryDidChange();
    return ui::ViewController::eventFilter(watched, event);
}

void KDVLCSettingsCollectionViewController::contentSizeCategoryDidChange()
{
    // The width itself has not changed, so without this reset sizeForItemInSection() would go on
    // returning sizes for the old text size.
    m_cachedWidth = 0;
    if (m_layout) {
        m_layout->headerReferenceHeight = KDVLCSettingsCollectionViewHeader::headerHeight();
        m_layout->invalidateLayout();
    }
}

ui::CollectionView* KDVLCSettingsCollectionViewController::collectionView()
{
    // Called for its effect only: m_collectionView is set by loadView().
    view();
    return m_collectionView;
}

void KDVLCSettingsCollectionViewController::setModel(const Model& model)
{
    // Before the view exists the model is only stored, and the data source methods read it once
    // the view asks.
    m_model = model;
    if (m_collectionView)
        m_collectionView->reloadData();
}

void KDVLCSettingsCollectionViewController::updateModel()
{
    if (m_collectionView)
        m_collectionView->reloadData();
}

void KDVLCSettingsCollectionViewController::onDone()
{
    KDVLCSettingsPanelChrome::dismissContainer(this, true);
}

void KDVLCSettingsCollectionViewController::setTabBarItem(const QString& title, const QString& symbolName)
{
    m_chrome->setTabBarItem(title, symbolName);
}

void KDVLCSettingsCollectionViewController::setDoneButton()
{
    // The button's handler holds the controller weakly, so a click after its destruction does
    // nothing. onDone() is virtual, so a subclass's override runs.
    QPointer<KDVLCSettingsCollectionViewController> self(this);
    m_chrome->setLeftBarButton(tr("Done"), [self] {
        if (self)
            self->onDone();
    });
}

qreal KDVLCSettingsCollectionViewController::itemSide(qreal width, qreal base)
{
    const qreal s = KDVLCSettingsCollectionViewHeader::scaledMetric(base);
    const qreal room = width - 10;
    if (room <= 0 || s + 10 <= 0)
        return 0;
    // Rounding the count up lets tiles shrink below the scaled base but not grow past it. For
    // width 370 and base 120, unscaled, 360 / 130 rounds up to 3 and the side is 120 - 10 = 110;
    // base 90 gives 4 tiles of 80.
    const qreal n = std::max<qreal>(1, std::ceil(room / (s + 10)));
    // In a very narrow grid the subtraction goes below zero: width 15 gives 5 - 10, clamped to 0.
    return std::max<qreal>(0, std::floor(room / n) - 10);
}

QSizeF KDVLCSettingsCollectionViewController::sizeForItemInSection(int section)
{
    const qreal width = m_collectionView ? m_collectionView->viewport()->width() : 0;
    // Both sizes are computed together, so the sections of one layout pass share a single
    // computation.
    if (width != m_cachedWidth) {
        m_cachedWidth = width;
        const qreal normal = itemSide(width, 120);
        const qreal small = itemSide(width, 90);
        m_cachedItemSizeNormal = QSizeF(normal, normal);
        m_cachedItemSizeSmall = QSizeF(small, small);
    }
    // A section index outside the model gets the small size.
    const bool normal = section >= 0 && section < m_model.sections.size()
        && m_model.sections.at(section).size == SectionModel::Size::normal;
    return normal ? m_cachedItemSizeNormal : m_cachedItemSizeSmall;
}

void KDVLCSettingsCollectionViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    m_chrome->panelWillAppear();
}

void KDVLCSettingsCollectionViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    m_chrome->panelDidAppear();
}

void KDVLCSettingsCollectionViewController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    m_chrome->panelWillDisappear();
}

int KDVLCSettingsCollectionViewController::numberOfSectionsInCollectionView(ui::CollectionView*)
{
    return int(m_model.sections.size());
}

int KDVLCSettingsCollectionViewController::numberOfItemsInSection(ui::CollectionView*, int section)
{
    if (section < 0 || section >= m_model.sections.size())
        return 0;
    return int(m_model.sections.at(section).cells.size());
}

ui::CollectionViewCell* KDVLCSettingsCollectionViewController::cellForItemAtIndexPath(ui::CollectionView* view,
                                                                                     const ui::IndexPath& indexPath)
{
    auto* cell = static_cast<KDVLCSettingsCollectionViewCell*>(view->dequeueReusableCell(kCellIdentifier, indexPath));
    // The index is not checked here and must lie within m_model. The counts given to the view come
    // from the same model, so a change of the model has to be followed by a reload.
    cell->configure(m_model.sections.at(indexPath.section).cells.at(indexPath.item));
    return cell;
}

ui::CollectionReusableView* KDVLCSettingsCollectionViewController::viewForSupplementaryElementOfKind(
    ui::CollectionView* view, const QString& kind, const ui::IndexPath& indexPath)
{
    auto* header = static_cast<KDVLCSettingsCollectionViewHeader*>(
        view->dequeueReusableSupplementaryView(kind, kHeaderIdentifier, indexPath));
    // setTitle() also applies the font for the current text size, which brings a reused header up
    // to date.
    if (header && indexPath.section >= 0 && indexPath.section < m_model.sections.size())
        header->setTitle(m_model.sections.at(indexPath.section).title);
    return header;
}

void KDVLCSettingsCollectionViewController::didSelectItemAtIndexPath(ui::CollectionView* view,
                                                                    const ui::IndexPath& indexPath)
{
    // A tile's selected look comes from CellModel::selected, so the view's own selection is
    // dropped at once.
    view->deselectItemAtIndexPath(indexPath, true);
    if (indexPath.section < 0 || indexPath.section >= m_model.sections.size())
        return;
    const auto& cells = m_model.sections.at(indexPath.section).cells;
    if (indexPath.item < 0 || indexPath.item >= cells.size())
        return;
    // The handler is copied because it may call setModel(), which could destroy the stored
    // function while it runs. Nothing of the model is touched after the call.
    const std::function<void()> action = cells.at(indexPath.item).actionHandler;
    if (action)
        action();
}
