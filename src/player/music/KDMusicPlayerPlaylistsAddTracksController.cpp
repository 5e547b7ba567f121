/*
 * Shows a list of records with multiple selection and passes the chosen ones to a delegate. The
 * table's selection is the only store of what is picked; row taps and the two toolbar buttons end
 * in afterSelection or afterDeselection, which bring the buttons in line with it. The records
 * should be set before the view loads, because viewDidLoad fills the table and decides there
 * whether Select All is enabled. Adding and cancelling both leave by popping this controller.
 */
#include "player/music/KDMusicPlayerPlaylistsAddTracksController.h"

#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "player/music/KDMusicPlayerPlaylistsInfoController.h"

#include <QPushButton>

#include <algorithm>

KDMusicPlayerPlaylistsAddTracksController::KDMusicPlayerPlaylistsAddTracksController(QObject* parent)
    : ui::ViewController(parent)
{
}

// The delegate is a plain pointer that cannot tell when its object is gone. The owner is that same
// object as a QObject, tracked by a QPointer, and add() calls the delegate only while the owner is
// alive.
void KDMusicPlayerPlaylistsAddTracksController::setDelegate(KDMusicPlayerPlaylistsAddTracksDelegate* delegate,
                                                             QObject* owner)
{
    m_delegate = delegate;
    m_delegateOwner = owner;
}

void KDMusicPlayerPlaylistsAddTracksController::viewDidLoad()
{
    setTitle(tr("Add Music"));
    auto* cancelButton = ui::Button::barButton(tr("Cancel"));
    connect(cancelButton, &QAbstractButton::clicked, this, [this] { cancel(); });
    setLeftBarButton(cancelButton);
    auto* addButton = ui::Button::barButton(tr("Add"), true);
    addButton->setEnabled(false);
    connect(addButton, &QAbstractButton::clicked, this, [this] { add(); });
    m_addButton = addButton;
    setRightBarButton(addButton);

    m_tableView = new ui::TableView(ui::TableViewLayout::Style::Plain, view());
    m_tableView->setRowHeight(56);
    m_tableView->setAllowsMultipleSelection(true);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    // The toolbar of this screen only: it goes with the screen.
    m_toolbar = new QWidget(view());
    m_selectNoneButton = new QPushButton(tr("Select None"), m_toolbar);
    m_selectAllButton = new QPushButton(tr("Select All"), m_toolbar);
    connect(m_selectNoneButton, &QPushButton::clicked, this, [this] { deselectAllItems(); });
    connect(m_selectAllButton, &QPushButton::clicked, this, [this] { selectAllItems(); });
    m_selectNoneButton->setEnabled(false);
    m_selectAllButton->setEnabled(!m_items.isEmpty());
    m_tableView->reloadData();
}

void KDMusicPlayerPlaylistsAddTracksController::viewDidLayoutSubviews()
{
    const QRect r = view()->rect();
    // The bottom 44 pixels belong to the toolbar: a height of 600 gives the table 556. In a view
    // lower than 44 the table gets height 0 instead of a negative one.
    m_tableView->setGeometry(0, 0, r.width(), qMax(0, r.height() - 44));
    m_toolbar->setGeometry(0, r.height() - 44, r.width(), 44);
    m_selectNoneButton->setGeometry(8, 6, 130, 32);
    m_selectAllButton->setGeometry(r.width() - 138, 6, 130, 32);
}

// Does nothing unless the parent is a navigation controller.
void KDMusicPlayerPlaylistsAddTracksController::cancel()
{
    if (auto* navigation = qobject_cast<ui::NavigationController*>(parentViewController()))
        navigation->popViewController(true);
}

void KDMusicPlayerPlaylistsAddTracksController::add()
{
    QList<ui::IndexPath> selected = m_tableView->indexPathsForSelectedItems();
    if (selected.isEmpty())
        return;
    // The selection is not relied on to be in list order: rows 5 and 2 are handed over as 2, 5.
    std::sort(selected.begin(), selected.end(),
              [](const ui::IndexPath& a, const ui::IndexPath& b) { return a.item < b.item; });
    QList<std::shared_ptr<KDMediaInfo>> picked;
    for (const ui::IndexPath& path : selected) {
        // setItems replaces the records without reloading the table, so a selected row may lie
        // beyond the end of a shorter list.
        if (path.item >= 0 && path.item < m_items.size())
            picked << m_items.at(path.item);
    }
    if (m_delegate && m_delegateOwner)
        m_delegate->addTracks(picked);
    // The pop comes last, after the delegate has received the records.
    cancel();
}

void KDMusicPlayerPlaylistsAddTracksController::selectAllItems()
{
    for (int row = 0; row < m_items.size(); ++row)
        m_tableView->selectRowAtIndexPath(ui::IndexPath{0, row}, false);
    afterSelection();
}

void KDMusicPlayerPlaylistsAddTracksController::deselectAllItems()
{
    for (const ui::IndexPath& path : m_tableView->indexPathsForSelectedItems())
        m_tableView->deselectRowAtIndexPath(path, false);
    afterDeselection();
}

void KDMusicPlayerPlaylistsAddTracksController::afterSelection()
{
    m_addButton->setEnabled(true);
    m_selectNoneButton->setEnabled(true);
    // Select All stays available until every row is selected: with three records it is on at two
    // and off at three.
    m_selectAllButton->setEnabled(m_tableView->indexPathsForSelectedItems().size() < m_items.size());
}

// Other rows may still be selected, so the selection is counted again for Add and Select None.
// Select All needs no count, since a row has just been released.
void KDMusicPlayerPlaylistsAddTracksController::afterDeselection()
{
    const bool any = !m_tableView->indexPathsForSelectedItems().isEmpty();
    m_addButton->setEnabled(any);
    m_selectNoneButton->setEnabled(any);
    m_selectAllButton->setEnabled(true);
}

int KDMusicPlayerPlaylistsAddTracksController::numberOfRowsInSection(ui::TableView*, int)
{
    return int(m_items.size());
}

ui::TableViewCell* KDMusicPlayerPlaylistsAddTracksController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                                   const ui::IndexPath& indexPath)
{
    auto* cell = qobject_cast<KDMusicPlayerPlaylistsMusicTrackCell*>(
        tableView->dequeueReusableCellWithIdentifier(QStringLiteral("Cell")));
    // The cast gives null both when there is no cell to reuse and when the cell is of another
    // class; either way a new one is made.
    if (!cell)
        cell = new KDMusicPlayerPlaylistsMusicTrackCell;
    if (indexPath.item >= 0 && indexPath.item < m_items.size())
        cell->configureWithItem(m_items.at(indexPath.item));
    cell->setAccessoryType(ui::TableViewCell::AccessoryType::Checkmark);
    return cell;
}

void KDMusicPlayerPlaylistsAddTracksController::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    afterSelection();
}

void KDMusicPlayerPlaylistsAddTracksController::didDeselectRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    afterDeselection();
}
