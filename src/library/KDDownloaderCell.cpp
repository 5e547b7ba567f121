/*
 * Shows one download record as a table row and turns its buttons into calls on the download
 * manager. setDownload() ties the two together by making the cell the record's delegate; reports
 * then arrive in downloadProgressUpdated() and lead to updateProgress(), which picks buttons, tint
 * and text and lays the row out again. The downloadercells helpers build, measure and place the
 * labels and bar that the folder-file cell uses too. heightForDownload() works out the row's
 * height without a cell, so its widths must stay equal to those of layoutCellSubviews().
 */
#include "library/KDDownloaderCell.h"

#include "library/KDDownloader.h"
#include "library/KDDownloaderInfoUI.h"
#include "library/KDFolderDownload.h"
#include "model/KDIconsManager.h"
#include "model/KNAlertController.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace {

constexpr int kButtonSize = 29;
constexpr int kButtonY = 25;
// One 29-pixel button plus a gap of 6; the fixed offsets 46 and 81 in layoutCellSubviews() lie one
// step apart.
constexpr int kButtonStep = 35;

} // namespace

namespace downloadercells {

QColor tintForState(qint32 state)
{
    switch (state) {
    case KDDownloadStateRunning:
        return QColor(0, 122, 255);
    case KDDownloadStateCompleted:
        return QColor(52, 199, 89);
    default:
        return QColor(255, 59, 48);
    }
}

QImage namedImage(const char* name)
{
    return KDIconsManager::create(QStringLiteral("%ResourcesNamed%/") + QLatin1String(name));
}

namespace {

// 45 + 18 + 17 gives 80, the value of kRowHeight, so a one-line text needs no extra height.
constexpr int kProgressTop = 45;
constexpr int kProgressLine = 18;
constexpr int kProgressBelow = 17;

QFont rowFont()
{
    return ui::Label::systemFont(14);
}

// The progress label's height at `width`: one line, or the lines its whole text takes.
int progressHeight(const ui::Label* progress, int width)
{
    // A narrow table can bring the width to zero or below, hence the floor of 1 for the
    // measurement.
    return std::max(kProgressLine, int(progress->sizeThatFits(QSizeF(std::max(1, width), 0)).height()));
}

} // namespace

qreal rowHeight(const QString& progressText, int width)
{
    // The temporary label must match the progress label of makeRows() in font and unlimited line
    // count, or the row would be too low or too high for its text. A text 54 high, for example,
    // gives 45 + 54 + 17 = 116.
    ui::Label measure;
    measure.setFont(rowFont());
    measure.setNumberOfLines(0);
    measure.setText(progressText);
    return std::max(kRowHeight, qreal(kProgressTop + progressHeight(&measure, width) + kProgressBelow));
}

void makeRows(QWidget* parent, ui::Label** name, KDDownloaderProgressView** bar, ui::Label** progress)
{
    *name = new ui::Label(parent);
    (*name)->setFont(rowFont());
    *bar = new KDDownloaderProgressView(parent);
    *progress = new ui::Label(parent);
    (*progress)->setFont(rowFont());
    (*progress)->setNumberOfLines(0);
    (*progress)->setTextColor(QColor(142, 142, 147));
    (*progress)->setTextAlignment(Qt::AlignLeft);
}

void layoutRows(ui::Label* name, KDDownloaderProgressView* bar, ui::Label* progress, int width)
{
    // In a cell 60 wide with two buttons the caller passes 60 - 40 - 70 = -50, which becomes 0
    // here.
    const int w = std::max(0, width);
    name->setGeometry(20, 16, w, 18);
    bar->setGeometry(20, 38, w, 2);
    progress->setGeometry(20, kProgressTop, w, progressHeight(progress, w));
}

} // namespace downloadercells

KDDownloaderProgressView::KDDownloaderProgressView(QWidget* parent)
    : QWidget(parent)
    , m_tint(downloadercells::tintForState(KDDownloadStateRunning))
{
}

void KDDownloaderProgressView::setProgress(float progress)
{
    // The clamped value is what progress() returns later, so a caller that passes 1.2 reads back
    // 1.
    m_progress = std::clamp(progress, 0.0f, 1.0f);
    update();
}

void KDDownloaderProgressView::setTintColor(const QColor& color)
{
    m_tint = color;
    update();
}

void KDDownloaderProgressView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(229, 229, 234));
    // The track is painted first and the tint over it: at 0.25 a bar 300 wide is tinted for 75
    // pixels.
    painter.fillRect(QRectF(0, 0, width() * qreal(m_progress), height()), m_tint);
}

KDDownloaderCell::KDDownloaderCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCell::Style::Default, reuseIdentifier, parent)
{
    textLabel()->hide();
    downloadercells::makeRows(this, &m_nameLabel, &m_progressView, &m_progressLabel);
    // Taking the action as a member pointer lets the three buttons share one set-up. The cell is
    // the connection's context, so the slot cannot run after the cell is gone.
    auto button = [this](const char* image, void (KDDownloaderCell::*action)()) {
        auto* b = new ui::Button(this);
        b->setImage(downloadercells::namedImage(image));
        b->resize(kButtonSize, kButtonSize);
        connect(b, &ui::Button::touchUpInside, this, [this, action] { (this->*action)(); });
        return b;
    };
    m_cancelButton = button("tbDownloaderClose", &KDDownloaderCell::onCancel);
    m_refreshButton = button("tbDownloaderRefresh", &KDDownloaderCell::onRefresh);
    m_infoButton = button("tbDownloaderInfo", &KDDownloaderCell::onInfo);
    m_infoButton->hide();
}

KDDownloaderCell::~KDDownloaderCell()
{
    // After a reload another cell may already show this record and be its delegate. Clearing the
    // delegate without the check would cut that cell off from its reports.
    if (m_download && m_download->delegate() == this)
        m_download->setDelegate(nullptr);
}

void KDDownloaderCell::setDownload(const KDDownloadPtr& download)
{
    // A reused cell lets go of its old record before it takes the new one, again only if it is
    // still the delegate. A null record ends after this step.
    if (m_download && m_download->delegate() == this)
        m_download->setDelegate(nullptr);
    m_download = download;
    if (!m_download)
        return;
    m_download->setDelegate(this);
    m_nameLabel->setText(m_download->name());
    // Must come before updateProgress(), whose layout reserves room for the info button when it is
    // shown.
    m_infoButton->setVisible(std::dynamic_pointer_cast<KDFolderDownload>(m_download) != nullptr);
    updateProgress();
}

void KDDownloaderCell::updateProgress()
{
    if (!m_download)
        return;
    switch (m_download->state()) {
    case KDDownloadStateRunning:
        m_cancelButton->show();
        m_refreshButton->hide();
        break;
    case KDDownloadStateCompleted:
        m_cancelButton->hide();
        m_refreshButton->hide();
        break;
    case KDDownloadStateFailed:
        m_cancelButton->show();
        m_refreshButton->show();
        break;
    // States without a case of their own update bar and text only; buttons, tint and layout stay
    // as they were.
    default:
        m_progressView->setProgress(m_download->progress());
        m_progressLabel->setText(m_download->progressText());
        return;
    }
    m_progressView->setTintColor(downloadercells::tintForState(m_download->state()));
    m_progressView->setProgress(m_download->progress());
    m_progressLabel->setText(m_download->progressText());
    // Comes last because the visible buttons decide the labels' width and the new text decides the
    // progress label's height.
    layoutCellSubviews();
}

void KDDownloaderCell::downloadProgressUpdated(KDDownload* download)
{
    // A report from a record other than the one on show is ignored.
    if (m_download.get() == download)
        updateProgress();
}

qreal KDDownloaderCell::heightForDownload(const KDDownloadPtr& download, int width)
{
    if (!download)
        return downloadercells::kRowHeight;
    // The buttons updateProgress() shows for the record's state, and the info button of a folder.
    int buttons = 0;
    switch (download->state()) {
    case KDDownloadStateRunning:
        buttons = 1;
        break;
    case KDDownloadStateFailed:
        buttons = 2;
        break;
    default:
        break;
    }
    if (std::dynamic_pointer_cast<KDFolderDownload>(download))
        ++buttons;
    // A failed folder download has three buttons, so in a table 340 wide its text is measured at
    // 340 - 40 - 105 = 195.
    return downloadercells::rowHeight(download->progressText(), width - 40 - kButtonStep * buttons);
}

void KDDownloaderCell::layoutCellSubviews()
{
    const int w = width();
    m_cancelButton->move(w - 46, kButtonY);
    m_refreshButton->move(w - 81, kButtonY);
    // isVisibleTo(this) tells whether a button would show once the cell does. isVisible() is false
    // for all of them while the cell itself is hidden, and the labels would then run under the
    // buttons.
    int taken = kButtonStep * ((m_cancelButton->isVisibleTo(this) ? 1 : 0) + (m_refreshButton->isVisibleTo(this) ? 1 : 0));
    if (m_infoButton->isVisibleTo(this)) {
        // The info button takes the first free place from the right: w - 46 for a completed
        // record, w - 81 for a running one, w - 116 for a failed one.
        m_infoButton->move(w - 46 - taken, kButtonY);
        taken += kButtonStep;
    }
    downloadercells::layoutRows(m_nameLabel, m_progressView, m_progressLabel, w - 40 - taken);
}

void KDDownloaderCell::resizeEvent(QResizeEvent* event)
{
    ui::TableViewCell::resizeEvent(event);
    layoutCellSubviews();
}

void KDDownloaderCell::onCancel()
{
    if (!m_download)
        return;
    const QString title = m_download->state() == KDDownloadStateRunning ? foundation::localized("Cancel download?")
                                                                         : foundation::localized("Remove download?");
    KNAlertController* alert =
        KNAlertController::alertControllerWithTitle(title, m_nameLabel->text(), ui::AlertController::StyleAlert);
    alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("No"), ui::AlertAction::StyleDefault));
    // The alert may outlive the cell's hold on this record, so it captures neither the cell nor a
    // strong pointer. If the record is gone when Yes is pressed, nothing happens.
    std::weak_ptr<KDDownload> weak = m_download;
    alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Yes"), ui::AlertAction::StyleDefault, [weak] {
        if (KDDownloadPtr download = weak.lock())
            KDDownloader::shared().removeDownload(download);
    }));
    alert->show();
}

void KDDownloaderCell::onRefresh()
{
    if (m_download)
        KDDownloader::shared().restartDownload(m_download);
}

void KDDownloaderCell::onInfo()
{
    // The cast also gives null for an empty cell, so one test covers both that and a record that
    // is no folder.
    auto folder = std::dynamic_pointer_cast<KDFolderDownload>(m_download);
    if (!folder || !m_parent)
        return;
    if (auto* navigation = qobject_cast<ui::NavigationController*>(m_parent->parentViewController()))
        navigation->pushViewController(new KDDownloaderInfoUI(folder->name(), folder->files()), true);
}
