/*
 * Lists the pictures in a table and reports taps to a delegate. The owner fills in the data before
 * presenting; viewWillAppear() then builds the rows, selects the current one and scrolls to it.
 * Row numbers are picture indexes, so pictures and covers must be in the same order.
 */
#include "cast/KDChromecastImagePlayerList.h"

#include "browser/KDCoverImageView.h"
#include "cast/KDChromecastImagePlayer.h"
#include "platform/ui/Label.h"
#include "settings/KDSettingsScreenSupport.h"

namespace {
const QString kPhotoIcon = QStringLiteral("%ResourcesNamed%/Controllers/Chromecast/ImagePlayer/Photo");
}

KDChromecastImagePlayerListCell::KDChromecastImagePlayerListCell(QWidget* parent)
    : ui::TableViewCell(ui::TableViewCell::Style::Default, QStringLiteral("Cell"), parent)
{
    m_coverView = new KDCoverImageView(this);
}

void KDChromecastImagePlayerListCell::resizeEvent(QResizeEvent* event)
{
    ui::TableViewCell::resizeEvent(event);
    // Leaves 4 above and below the cover. A row 60 high gives a side of 52: the cover ends at x =
    // 60, the text starts at 68 and stops 8 before the right edge.
    const int side = height() - 8;
    m_coverView->setGeometry(8, 4, side, side);
    textLabel()->setGeometry(side + 16, 0, width() - side - 24, height());
}

KDChromecastImagePlayerList::KDChromecastImagePlayerList(QObject* parent) : ui::ViewController(parent) {}

QWidget* KDChromecastImagePlayerList::loadView()
{
    m_table = new ui::TableView;
    m_table->setRowHeight(60);
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    setRightBarButton(KDSettingsScreens::makeDoneButton(this, [this] { onDone(); }));
    return m_table;
}

void KDChromecastImagePlayerList::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    setTitle(m_chromecastName);
    reload();
    if (m_table && m_currentMediaIndex >= 0 && m_currentMediaIndex < m_mediaList.size())
        m_table->scrollToRowAtIndexPath({0, int(m_currentMediaIndex)}, ui::CollectionView::ScrollPosition::CenteredVertically);
}

void KDChromecastImagePlayerList::reload()
{
    // Before the view exists there is nothing to refresh; viewWillAppear() reloads later.
    if (!m_table)
        return;
    m_table->reloadData();
    if (m_currentMediaIndex >= 0 && m_currentMediaIndex < m_mediaList.size())
        m_table->selectRowAtIndexPath(ui::IndexPath{0, int(m_currentMediaIndex)}, false);
}

void KDChromecastImagePlayerList::onDone()
{
    dismissViewControllerAnimated(true);
}

ui::TableViewCell* KDChromecastImagePlayerList::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                      const ui::IndexPath& indexPath)
{
    auto* cell = qobject_cast<KDChromecastImagePlayerListCell*>(
        tableView->dequeueReusableCellWithIdentifier(QStringLiteral("Cell")));
    if (!cell)
        cell = new KDChromecastImagePlayerListCell;
    const KDMediaInfoPtr& media = m_mediaList.at(indexPath.item);
    cell->nameLabel()->setText(media->title());
    // value() gives null instead of failing when there are fewer covers than pictures.
    cell->coverView()->setCoverArt(m_coversList.value(indexPath.item), kPhotoIcon);
    return cell;
}

void KDChromecastImagePlayerList::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    // Kept here as well, so that a reload() after pictures were added selects the tapped row and
    // not the one the list was opened with.
    m_currentMediaIndex = indexPath.item;
    if (m_delegate)
        m_delegate->chromecastImagePlayerListSelectImageAtIndex(indexPath.item);
}
