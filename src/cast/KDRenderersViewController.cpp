/*
 * Lets the user mark one playback target in a table and hands the marked one to KDRenderersList
 * when the view goes away. m_renderers and m_selected are the model behind the rows:
 * viewWillAppear fills both, notifications and taps edit them, and cellForRowAtIndexPath draws
 * from them. An edit has to update the table for the same row, since the rows are not reloaded
 * between appearances. The refresh button gives way to a spinner for a fixed time, whatever
 * discovery does meanwhile.
 */
#include "cast/KDRenderersViewController.h"

#include "access/dlna/KDDLNABrowser.h"
#include "cast/KDChromecastManager.h"
#include "cast/KDChromecastRenderer.h"
#include "cast/KDIOSRenderer.h"
#include "cast/KDRenderersList.h"
#include "cast/KDRenderersViewCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/CustomViewBarButton.h"
#include "platform/ui/Symbols.h"
#include "settings/KDSettingsScreenSupport.h"

#include <QTimer>

namespace {

constexpr int kRefreshSpinnerMs = 4000;

// The numbers index kServerIcons in the cell, so a Chromecast target shows the DLNA, Dropbox and
// OneDrive icons, and a target of neither tested class shows DLNA alone.
QList<int> serversFor(const KDRendererPtr& renderer)
{
    if (std::dynamic_pointer_cast<KDIOSRenderer>(renderer))
        return {0, 1, 2, 3, 4, 5, 6};
    if (std::dynamic_pointer_cast<KDChromecastRenderer>(renderer))
        return {1, 4, 6};
    return {1};
}

// Compares type and uuid instead of pointers, so two objects for one device count as equal. A null
// on either side matches nothing.
bool same(const KDRendererPtr& a, const KDRendererPtr& b)
{
    return a && b && a->type() == b->type() && a->uuid() == b->uuid();
}

} // namespace

KDRenderersViewController::KDRenderersViewController(QObject* parent) : ui::ViewController(parent)
{
    setTitle(tr("Play On:"));
    setPreferredContentSize(QSizeF(320, 350));
}

KDRenderersViewController::~KDRenderersViewController()
{
    stopObserving();
}

QWidget* KDRenderersViewController::loadView()
{
    m_table = new ui::TableView(ui::TableViewLayout::Style::Grouped);
    m_table->setRowHeight(74);
    m_table->setAlwaysBounceVertical(true);
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    auto* refresh = new ui::Button(m_table);
    refresh->setImage(ui::Symbols::image(QStringLiteral("arrow.triangle.2.circlepath")));
    refresh->setToolTip(tr("Refresh"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { this->refresh(); });
    m_refreshButton = refresh;
    setLeftBarButton(refresh);
    setRightBarButton(KDSettingsScreens::makeDoneButton(this, [this] { done(); }));
    return m_table;
}

void KDRenderersViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    auto& list = KDRenderersList::shared();
    m_renderers = list.allRenderers();
    // The flag keeps a second appearance without a disappearance between from registering the
    // observers twice, which would add each new target as two rows.
    if (!m_observing) {
        m_observing = true;
        auto& center = foundation::NotificationCenter::defaultCenter();
        center.addObserver(KDRenderersList::rendererAddedNotification(), nullptr,
                           [this](const foundation::Notification& n) {
                               rendererAdded(n.value.value<KDRendererPtr>());
                           },
                           this);
        center.addObserver(KDRenderersList::rendererRemovedNotification(), nullptr,
                           [this](const foundation::Notification& n) {
                               rendererRemoved(n.value.value<KDRendererPtr>());
                           },
                           this);
    }
    // Settled before reloadData because the cells take their check mark from m_selected. Row 0 is
    // marked when the current target is not in the list.
    m_selected = 0;
    const KDRendererPtr current = list.currentRenderer();
    for (int i = 0; i < m_renderers.size(); ++i)
        if (same(m_renderers[i], current))
            m_selected = i;
    if (m_table)
        m_table->reloadData();
}

void KDRenderersViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    KDDLNABrowser::shared();
    KDChromecastManager::shared();
}

void KDRenderersViewController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    stopObserving();
    // The range test covers an empty list, where m_selected is 0 but there is no row 0.
    if (m_selected >= 0 && m_selected < m_renderers.size())
        KDRenderersList::shared().setCurrentRenderer(m_renderers[m_selected]);
}

void KDRenderersViewController::stopObserving()
{
    // Runs on disappearance and again on destruction; the flag makes the second call do nothing.
    // The observers capture a bare this, so they have to be gone before the controller is.
    if (!m_observing)
        return;
    m_observing = false;
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void KDRenderersViewController::done()
{
    dismissViewControllerAnimated(true);
}

void KDRenderersViewController::refresh()
{
    KDDLNABrowser::shared().refresh();
    KDChromecastManager::shared().refresh();
    // A call while the spinner shows still restarts discovery but starts no second timer; the
    // spinner keeps its first deadline.
    if (m_refreshing)
        return;
    m_refreshing = true;
    if (!m_spinnerButton) {
        auto* spinner = new ui::ActivityIndicator(ui::ActivityIndicator::Style::Medium);
        m_spinnerButton = new ui::CustomViewBarButton(spinner, view());
    }
    static_cast<ui::ActivityIndicator*>(m_spinnerButton->customView())->startAnimating();
    setLeftBarButton(m_spinnerButton);
    QTimer::singleShot(kRefreshSpinnerMs, this, [this] {
        m_refreshing = false;
        if (m_spinnerButton)
            static_cast<ui::ActivityIndicator*>(m_spinnerButton->customView())->stopAnimating();
        setLeftBarButton(m_refreshButton);
    });
}

int KDRenderersViewController::numberOfRowsInSection(ui::TableView*, int)
{
    return int(m_renderers.size());
}

ui::TableViewCell* KDRenderersViewController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                   const ui::IndexPath& indexPath)
{
    auto* cell = qobject_cast<KDRenderersViewCell*>(tableView->dequeueReusableCellWithIdentifier(QStringLiteral("Cell")));
    if (!cell)
        cell = new KDRenderersViewCell;
    const KDRendererPtr& renderer = m_renderers.at(indexPath.item);
    // A reused cell still holds another row's content, so the name, mark and icons are all set
    // each time.
    cell->setText(renderer->name(), renderer->cover(), renderer->icon());
    cell->setChecked(indexPath.item == m_selected);
    cell->setSupportedServers(serversFor(renderer));
    return cell;
}

void KDRenderersViewController::setCellChecked(int row, bool checked)
{
    if (!m_table)
        return;
    // A row without a cell at the moment is skipped; it gets its mark from m_selected when its
    // cell is made.
    if (auto* cell = qobject_cast<KDRenderersViewCell*>(m_table->cellForRowAtIndexPath(ui::IndexPath{0, row})))
        cell->setChecked(checked);
}

void KDRenderersViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.item == m_selected)
        return;
    setCellChecked(m_selected, false);
    m_selected = indexPath.item;
    setCellChecked(m_selected, true);
}

void KDRenderersViewController::rendererAdded(const KDRendererPtr& renderer)
{
    if (!renderer)
        return;
    // Appending leaves the existing row numbers, and so m_selected, valid.
    m_renderers.append(renderer);
    if (m_table)
        m_table->insertItemsAtIndexPaths({ui::IndexPath{0, int(m_renderers.size() - 1)}});
}

void KDRenderersViewController::rendererRemoved(const KDRendererPtr& renderer)
{
    int row = -1;
    for (int i = 0; i < m_renderers.size(); ++i)
        if (same(m_renderers[i], renderer)) {
            row = i;
            break;
        }
    if (row < 0)
        return;
    m_renderers.removeAt(row);
    if (m_table)
        m_table->deleteItemsAtIndexPaths({ui::IndexPath{0, row}});
    // With the mark on row 3, removing row 1 shifts the marked target to row 2, so m_selected
    // drops by one. Removing row 3 itself moves the mark to row 0, and removing row 4 changes
    // nothing.
    if (row == m_selected) {
        m_selected = 0;
        setCellChecked(0, true);
    } else if (row < m_selected) {
        --m_selected;
    }
}
