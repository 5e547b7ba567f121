/*
 * Shows the download records grouped by state in a table, with a hint in its place when there is
 * nothing to list. Appearing on screen and each announced change of the manager's list both lead
 * to reloadDownloads(), which rebuilds m_sections; the table's data source and delegate methods
 * read only that snapshot. The buttons act through the manager or close the popover. Apart from
 * the screen, showErrorWithName() gathers failed names into one shared alert.
 */
#include "library/KDDownloaderUI.h"

#include "library/KDDownloader.h"
#include "library/KDDownloaderCell.h"
#include "model/KNAlertController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/EscapeButton.h"
#include "platform/ui/Label.h"

#include <QPointer>

namespace {

const QString kCellIdentifier = QStringLiteral("Cell");
constexpr int kEmptyInset = 20;

// The one failure alert of the process. QPointer turns null when the alert is destroyed, which is
// how showErrorWithName() knows that it needs a new one.
QPointer<KNAlertController>& currentAlert()
{
    static QPointer<KNAlertController> alert;
    return alert;
}

} // namespace

std::shared_ptr<KDDownloaderUISection> KDDownloaderUISection::sectionWithName(const QString& name,
                                                                              const QList<KDDownloadPtr>& downloads)
{
    auto section = std::make_shared<KDDownloaderUISection>();
    section->name = name;
    section->downloads = downloads;
    return section;
}

KDDownloaderUI::KDDownloaderUI(QObject* parent)
    : ui::ViewController(parent)
{
    setTitle(foundation::localized("Downloads"));
}

KDDownloaderUI::~KDDownloaderUI()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

// Names are collected in an alert that still exists instead of stacking one alert per failure:
// "a.mkv" followed by "b.mkv" gives one message with the two names on separate lines. The work is
// queued to the main thread, so the name is captured by value to outlast this call.
void KDDownloaderUI::showErrorWithName(const QString& name)
{
    foundation::Dispatch::mainAsync([name] {
        QPointer<KNAlertController>& alert = currentAlert();
        if (alert) {
            alert->setMessage(alert->message() + QStringLiteral("\n%1").arg(name));
            return;
        }
        KNAlertController* created = KNAlertController::alertControllerWithTitle(
            foundation::localized("Download failed"), name, ui::AlertController::StyleAlert);
        created->addAction(KNAlertAction::actionWithTitle(foundation::localized("OK"), ui::AlertAction::StyleCancel));
        created->show();
        // Remembered so that the next failure adds its name here.
        alert = created;
    });
}

ui::ViewController* KDDownloaderUI::currentErrorAlert()
{
    return currentAlert().data();
}

QWidget* KDDownloaderUI::loadView()
{
    auto* root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QColor(242, 242, 247));
    root->setPalette(palette);
    m_tableView = new ui::TableView(ui::TableViewLayout::Style::Grouped, root);
    m_emptyView = new ui::Label(root);
    return root;
}

void KDDownloaderUI::viewDidLoad()
{
    setPreferredContentSize(QSizeF(340, 450));
    m_tableView->setRowHeight(80);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);

    auto* done = new ui::Button;
    done->setImage(downloadercells::namedImage("gnApply"));
    connect(done, &QAbstractButton::clicked, this, [this] { onDone(); });
    setRightBarButton(done);
    ui::setEscapeButton(done);
    auto* clear = new ui::Button;
    clear->setTitle(foundation::localized("Clear"));
    clear->setFont(ui::Label::systemFont(17));
    connect(clear, &QAbstractButton::clicked, this, [this] { onClear(); });
    setLeftBarButton(clear);
    setBackButtonTitle(foundation::localized("Back"));

    const QString first = foundation::localized("No downloads");
    const QString hint =
        foundation::localized("To download media file from your server use \"right-click\" on it and select \"Download\"");
    ui::AttributedString text;
    // The break that ends this piece and the one that starts the next leave an empty line between
    // heading and hint.
    text.append(first + QLatin1Char('\n'), ui::Label::systemFont(20));
    text.append(QStringLiteral("\n") + hint, ui::Label::systemFont(16));
    m_emptyView->setAttributedText(text);
    m_emptyView->setTextAlignment(Qt::AlignHCenter);
    m_emptyView->setNumberOfLines(10);

    // This registration makes the screen follow additions, restarts, removals and failures without
    // being told by the code that causes them. The last argument is the key under which the
    // destructor removes it.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDDownloader::listChangedNotification(), nullptr, [this](const foundation::Notification&) { reloadDownloads(); },
        static_cast<const void*>(this));
}

void KDDownloaderUI::viewDidLayoutSubviews()
{
    const QRect bounds = view()->rect();
    m_tableView->setGeometry(bounds);
    m_emptyView->setGeometry(bounds.adjusted(kEmptyInset, kEmptyInset, -kEmptyInset, -kEmptyInset));
}

void KDDownloaderUI::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The table and the empty label exist only after loadView(), so the view is asked for before
    // the reload fills them.
    view();
    reloadDownloads();
}

// Sorts the records into three groups, each in the manager's order. A list of A running, B failed
// and C running gives Active with A and C, then Failed with B. Records in any other state are not
// listed.
void KDDownloaderUI::reloadDownloads()
{
    QList<KDDownloadPtr> active;
    QList<KDDownloadPtr> failed;
    QList<KDDownloadPtr> completed;
    for (const KDDownloadPtr& download : KDDownloader::shared().allDownloads()) {
        switch (download->state()) {
        case KDDownloadStateRunning:
            active.append(download);
            break;
        case KDDownloadStateFailed:
            failed.append(download);
            break;
        case KDDownloadStateCompleted:
            completed.append(download);
            break;
        default:
            break;
        }
    }
    // The sections must be complete before reloadData(), since the table's questions about rows,
    // titles and heights are answered from them.
    m_sections.clear();
    // An empty group gets no section, so a section's index does not tell its state: with nothing
    // active, Failed is section 0.
    if (!active.isEmpty())
        m_sections.append(KDDownloaderUISection::sectionWithName(foundation::localized("Active"), active));
    if (!failed.isEmpty())
        m_sections.append(KDDownloaderUISection::sectionWithName(foundation::localized("Failed"), failed));
    if (!completed.isEmpty())
        m_sections.append(KDDownloaderUISection::sectionWithName(foundation::localized("Completed"), completed));
    // Both pointers are null until loadView() has run, so a reload before that only updates the
    // sections.
    if (m_emptyView)
        m_emptyView->setVisible(m_sections.isEmpty());
    if (m_tableView)
        m_tableView->reloadData();
}

void KDDownloaderUI::onDone()
{
    // Inside a navigation controller it is the controller that is dismissed, which closes the
    // whole popover; without a parent the screen dismisses itself.
    ui::ViewController* presented = parentViewController() ? parentViewController() : this;
    presented->dismissViewControllerAnimated(true);
}

void KDDownloaderUI::onClear()
{
    // Running downloads stay in the list. No reload is needed here, because the manager announces
    // the save and the observer above reacts to it.
    KDDownloader::shared().clear();
}

int KDDownloaderUI::numberOfSections(ui::TableView*)
{
    return int(m_sections.size());
}

int KDDownloaderUI::numberOfRowsInSection(ui::TableView*, int section)
{
    // A section index outside the snapshot counts as having no rows.
    return section >= 0 && section < m_sections.size() ? int(m_sections.at(section)->downloads.size()) : 0;
}

ui::TableViewCell* KDDownloaderUI::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    // Only KDDownloaderCell objects are made for this table, which the unchecked cast depends on.
    auto* cell = static_cast<KDDownloaderCell*>(tableView->dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell)
        cell = new KDDownloaderCell(kCellIdentifier);
    // Set on reused cells as well as new ones; the cell needs the screen to find the navigation
    // controller for its info button.
    cell->setParentController(this);
    if (indexPath.section >= 0 && indexPath.section < m_sections.size()) {
        const QList<KDDownloadPtr>& downloads = m_sections.at(indexPath.section)->downloads;
        if (indexPath.item >= 0 && indexPath.item < downloads.size())
            cell->setDownload(downloads.at(indexPath.item));
    }
    return cell;
}

qreal KDDownloaderUI::heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    // Section and row are checked one after the other, since the row's list can only be fetched
    // from a valid section. Either failure gives -1.
    if (indexPath.section < 0 || indexPath.section >= m_sections.size())
        return -1;
    const QList<KDDownloadPtr>& downloads = m_sections.at(indexPath.section)->downloads;
    if (indexPath.item < 0 || indexPath.item >= downloads.size())
        return -1;
    // Measured from the record's present state and text, so a failed record with a long reason
    // gets its taller row at the reload that follows the failure.
    return KDDownloaderCell::heightForDownload(downloads.at(indexPath.item), tableView->width());
}

QString KDDownloaderUI::titleForHeaderInSection(ui::TableView*, int section)
{
    return section >= 0 && section < m_sections.size() ? m_sections.at(section)->name : QString();
}

void KDDownloaderUI::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
}
