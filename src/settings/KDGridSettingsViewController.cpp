/*
 * Shows the sections of a settings command as a scrolling grid of square cells and runs the
 * command of a tapped one. The controller keeps a copy of the sections and serves as data source
 * and delegate of the collection view, while the nested Layout computes the frames from the counts
 * it reports. A reload notification replaces the copy first and then reloads the grid. Index paths
 * are checked against the current copy before use.
 */
#include "settings/KDGridSettingsViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/CollectionViewLayout.h"
#include "settings/KDGridSettingsViewControllerCell.h"
#include "settings/KDSettingsCommand.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsScreenSupport.h"
#include "settings/KDSettingsSection.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPalette>

#include <cmath>
#include <vector>

namespace {

const QString kCell = QStringLiteral("Cell");

// The desktop's dark appearance: a dark window colour in the palette.
bool darkAppearance()
{
    // Lightness runs from 0 to 255, so 128 splits the range in half.
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

// A vertical flow of square cells: rows of as many cells as fit, 1 point
// between rows, the spare width spread between the cells of a row, and 1
// point of inset on every side of each section.
class KDGridSettingsViewController::Layout : public ui::CollectionViewLayout {
public:
    static constexpr qreal LineSpacing = 1;
    static constexpr qreal InterItemSpacing = 0;
    static constexpr qreal Inset = 1;

    // Recomputes every frame from the current width and counts. At width 340 there are ceil(339 /
    // 129) = 3 cells per row with a side of 339 / 3 - 1 = 112, placed at x 1, 114 and 227 and
    // ending at 339. Four items make two rows, so that section is 1 + 112 + 1 + 112 + 1 = 227
    // high.
    void prepareLayout() override
    {
        m_items.clear();
        m_all.clear();
        ui::CollectionView* view = collectionView();
        if (!view)
            return;
        const qreal width = view->bounds().width();
        const qreal side = KDGridSettingsViewController::itemSide(width);
        const qreal available = width - 2 * Inset;
        // Has to give the same cell count as itemSide(), including the 129. If only one of them
        // changed, the cells would overrun the width or leave wide gaps.
        const int perRow = width > 1 ? std::max(1, int(std::ceil((width - 1) / 129))) : 1;
        // With several cells in a row the spare width comes to perRow - 1 points, so the gap works
        // out at 1. A single cell has no gap, which also avoids dividing by zero.
        const qreal gap = perRow > 1 ? std::max(InterItemSpacing, (available - perRow * side) / (perRow - 1)) : 0;
        qreal y = 0;
        for (int section = 0; section < view->numberOfSections(); ++section) {
            y += Inset;
            const int count = view->numberOfItemsInSection(section);
            std::vector<ui::LayoutAttributesPtr> items;
            for (int item = 0; item < count; ++item) {
                const int row = item / perRow;
                const int column = item % perRow;
                auto attributes = ui::CollectionViewLayoutAttributes::forCell(ui::IndexPath{section, item});
                attributes->frame = QRectF(Inset + column * (side + gap), y + row * (side + LineSpacing), side, side);
                items.push_back(attributes);
                m_all.push_back(attributes);
            }
            // Division rounded up: 4 items at 3 per row need 2 rows. An empty section has none and
            // takes up only its two insets.
            const int rows = (count + perRow - 1) / perRow;
            if (rows > 0)
                y += rows * side + (rows - 1) * LineSpacing;
            y += Inset;
            // Pushed for empty sections as well, so that the position in m_items stays equal to
            // the section number.
            m_items.push_back(std::move(items));
        }
        m_contentSize = QSizeF(width, y);
    }

    QList<ui::LayoutAttributesPtr> layoutAttributesForElementsInRect(const QRectF& rect) const override
    {
        QList<ui::LayoutAttributesPtr> result;
        for (const auto& attributes : m_all) {
            if (attributes->frame.intersects(rect))
                result.append(attributes);
        }
        return result;
    }

    ui::LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const ui::IndexPath& indexPath) const override
    {
        if (indexPath.section < 0 || indexPath.section >= int(m_items.size()))
            return nullptr;
        const auto& items = m_items.at(indexPath.section);
        if (indexPath.item < 0 || indexPath.item >= int(items.size()))
            return nullptr;
        return items.at(indexPath.item);
    }

    QSizeF collectionViewContentSize() const override { return m_contentSize; }

private:
    // Both lists hold the same attribute objects: m_items finds one by section and item, m_all is
    // scanned for a rectangle. prepareLayout() refills them together.
    std::vector<std::vector<ui::LayoutAttributesPtr>> m_items;
    std::vector<ui::LayoutAttributesPtr> m_all;
    QSizeF m_contentSize;
};

KDGridSettingsViewController::KDGridSettingsViewController(const QString& title, const KDSettingsCommandPtr& command,
                                                           CellFactory cellFactory, QObject* parent)
    : ui::ViewController(parent)
    , m_command(command)
    , m_cellFactory(std::move(cellFactory))
{
    m_sections = m_command ? m_command->sections() : QList<KDSettingsSectionPtr>();
    setTitle(title);
}

KDGridSettingsViewController::~KDGridSettingsViewController()
{
    // The observer's callback captures this, so it must be gone before the controller is.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // The QPointer reads null if the button was already destroyed elsewhere, and deleting null
    // does nothing.
    delete m_doneButton.data();
}

// Each cell takes its side plus one point out of width - 1. The side peaks at 128: width 130 gives
// one cell of 128, while width 131 gives two of 64. Widths of 1 or less give 0.
qreal KDGridSettingsViewController::itemSide(qreal width)
{
    const qreal w = width - 1;
    if (w <= 0)
        return 0;
    const qreal perRow = std::ceil(w / 129);
    return std::max<qreal>(0, w / perRow - 1);
}

ui::CollectionView* KDGridSettingsViewController::collectionView()
{
    // Called for its effect: m_collectionView is set in loadView(), so the view has to exist
    // before the pointer is returned.
    view();
    return m_collectionView;
}

QAbstractButton* KDGridSettingsViewController::doneButton()
{
    if (!m_doneButton)
        m_doneButton = KDSettingsScreens::makeDoneButton(this, [this] { done(); });
    return m_doneButton;
}

QWidget* KDGridSettingsViewController::loadView()
{
    m_collectionView = new ui::CollectionView(new Layout);
    return m_collectionView;
}

void KDGridSettingsViewController::viewDidLoad()
{
    setPreferredContentSize(QSizeF(PreferredWidth, PreferredHeight));
    // The factory is copied so that the registered lambda does not depend on the controller. An
    // empty factory yields null instead of throwing when called.
    const CellFactory factory = m_cellFactory;
    m_collectionView->registerCellClass(kCell, [factory] { return factory ? factory() : nullptr; });
    m_collectionView->setBackgroundColor(darkAppearance() ? QColor(Qt::black) : QColor::fromRgbF(0.95, 0.95, 0.95, 1));
    setBackButtonTitle(tr("Back"));
    setRightBarButton(doneButton());
    m_collectionView->setDelegate(this);
    m_collectionView->setDataSource(this);
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDSettingsCommand::settingsViewControllerReloadNotification(), nullptr,
        [this](const foundation::Notification&) { reloadData(); }, this);
}

void KDGridSettingsViewController::reloadData()
{
    // Replaced before the grid reloads, because the reload takes its counts and elements from
    // m_sections.
    m_sections = m_command ? m_command->sections() : QList<KDSettingsSectionPtr>();
    if (m_collectionView)
        m_collectionView->reloadData();
}

void KDGridSettingsViewController::done()
{
    KDSettingsScreens::dismissSettings(this);
}

int KDGridSettingsViewController::numberOfSectionsInCollectionView(ui::CollectionView*)
{
    return int(m_sections.size());
}

int KDGridSettingsViewController::numberOfItemsInSection(ui::CollectionView*, int section)
{
    // A null section counts as empty but keeps its place, so the indexes of later sections do not
    // shift.
    if (section < 0 || section >= m_sections.size() || !m_sections.at(section))
        return 0;
    return int(m_sections.at(section)->items.size());
}

ui::CollectionViewCell* KDGridSettingsViewController::cellForItemAtIndexPath(ui::CollectionView* collectionView,
                                                                             const ui::IndexPath& indexPath)
{
    ui::CollectionViewCell* cell = collectionView->dequeueReusableCell(kCell, indexPath);
    if (!cell)
        cell = new ui::CollectionViewCell;
    KDSettingsListElementPtr element;
    if (indexPath.section >= 0 && indexPath.section < m_sections.size() && m_sections.at(indexPath.section)) {
        const auto& items = m_sections.at(indexPath.section)->items;
        if (indexPath.item >= 0 && indexPath.item < items.size())
            element = items.at(indexPath.item);
    }
    // A cast across to an interface that ui::CollectionViewCell does not know, hence dynamic_cast.
    // A cell without that interface, such as the plain fallback above, is returned unconfigured.
    if (auto* gridCell = dynamic_cast<KDGridSettingsViewControllerCell*>(cell); gridCell && element)
        gridCell->configure(element);
    return cell;
}

void KDGridSettingsViewController::didSelectItemAtIndexPath(ui::CollectionView* collectionView,
                                                            const ui::IndexPath& indexPath)
{
    // Comes before the checks, so the selection is also cleared for taps that run nothing.
    collectionView->deselectItemAtIndexPath(indexPath, true);
    if (indexPath.section < 0 || indexPath.section >= m_sections.size() || !m_sections.at(indexPath.section))
        return;
    const auto& items = m_sections.at(indexPath.section)->items;
    if (indexPath.item < 0 || indexPath.item >= items.size())
        return;
    // A copy of the shared pointer, not a reference: if the command leads to a reload, m_sections
    // is replaced while it runs, and the copy keeps the element and its command alive.
    const KDSettingsListElementPtr element = items.at(indexPath.item);
    if (element && element->command && element->command->type() == KDSettingsCommand::Type::Execute)
        element->command->execute(this);
}
