/*
 * Lists the files of one folder download in a plain table, acting as the table's data source and
 * delegate. The file list is taken once, in the constructor, and not changed afterwards; progress
 * reaches the visible rows through the cells, while a change of the download list reloads the
 * table so that row heights are measured again.
 */
#include "library/KDDownloaderInfoUI.h"

#include "library/KDDownloader.h"
#include "library/KDDownloaderCell.h"
#include "library/KDDownloaderInfoCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/EscapeButton.h"

namespace {

const QString kCellIdentifier = QStringLiteral("Cell");

} // namespace

KDDownloaderInfoUI::KDDownloaderInfoUI(const QString& name, const QList<KDFileDownloadPtr>& files, QObject* parent)
    : ui::ViewController(parent)
    , m_name(name)
    , m_files(files)
{
}

KDDownloaderInfoUI::~KDDownloaderInfoUI()
{
    // The observer's handler captures this, so it must be taken off before the object goes. The
    // pointer is the same key that viewDidLoad() registers with.
    foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

QWidget* KDDownloaderInfoUI::loadView()
{
    auto* root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::white);
    root->setPalette(palette);
    // Made here as a child of the root view, because viewDidLoad() and the layout use it without a
    // null check.
    m_tableView = new ui::TableView(ui::TableViewLayout::Style::Plain, root);
    return root;
}

void KDDownloaderInfoUI::viewDidLoad()
{
    setPreferredContentSize(QSizeF(340, 450));
    m_tableView->setRowHeight(80);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    setTitle(m_name);
    auto* done = new ui::Button;
    done->setImage(downloadercells::namedImage("gnApply"));
    connect(done, &QAbstractButton::clicked, this, [this] { onDone(); });
    setRightBarButton(done);
    ui::setEscapeButton(done);
    // A file that fails meanwhile may need a taller row for its reason.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDDownloader::listChangedNotification(), nullptr,
        [this](const foundation::Notification&) {
            if (m_tableView)
                m_tableView->reloadData();
        },
        static_cast<const void*>(this));
}

void KDDownloaderInfoUI::viewDidLayoutSubviews()
{
    m_tableView->setGeometry(view()->rect());
}

void KDDownloaderInfoUI::onDone()
{
    // The navigation controller is what the popover presents.
    ui::ViewController* presented = parentViewController() ? parentViewController() : this;
    presented->dismissViewControllerAnimated(true);
}

int KDDownloaderInfoUI::numberOfRowsInSection(ui::TableView*, int)
{
    return int(m_files.size());
}

ui::TableViewCell* KDDownloaderInfoUI::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    // The cast relies on this table being given no other cell type under this identifier.
    auto* cell = static_cast<KDDownloaderInfoCell*>(tableView->dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell)
        cell = new KDDownloaderInfoCell(kCellIdentifier);
    // The cell keeps what it showed before if the index is outside the list.
    if (indexPath.item >= 0 && indexPath.item < m_files.size())
        cell->setDownload(m_files.at(indexPath.item));
    return cell;
}

qreal KDDownloaderInfoUI::heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    // A row outside the list or a null record has no text to measure, so -1 is returned before the
    // record is read.
    if (indexPath.item < 0 || indexPath.item >= m_files.size() || !m_files.at(indexPath.item))
        return -1;
    // Must equal the label width that KDDownloaderInfoCell lays out, or a long failure text would
    // be cut off or leave a gap.
    return downloadercells::rowHeight(m_files.at(indexPath.item)->progressText(), tableView->width() - 40);
}

void KDDownloaderInfoUI::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
}
