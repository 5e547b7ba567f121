/*
 * Shows one file of a folder download as a row without buttons. setDownload() makes the cell the
 * file record's delegate, and reports from that record refresh bar, text and layout through
 * updateProgress().
 */
#include "library/KDDownloaderInfoCell.h"

#include "library/KDDownloaderCell.h"
#include "platform/ui/Label.h"

#include <QResizeEvent>

KDDownloaderInfoCell::KDDownloaderInfoCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCell::Style::Default, reuseIdentifier, parent)
{
    textLabel()->hide();
    downloadercells::makeRows(this, &m_nameLabel, &m_progressView, &m_progressLabel);
}

KDDownloaderInfoCell::~KDDownloaderInfoCell()
{
    // Another cell may have taken the record over by now; its delegate link must survive this
    // one's end.
    if (m_download && m_download->delegate() == this)
        m_download->setDelegate(nullptr);
}

void KDDownloaderInfoCell::setDownload(const KDFileDownloadPtr& download)
{
    if (m_download && m_download->delegate() == this)
        m_download->setDelegate(nullptr);
    m_download = download;
    if (!m_download)
        return;
    m_download->setDelegate(this);
    // Section -1 is the part after the last slash: "a/b/c.mkv" shows as "c.mkv", and a name
    // without a slash shows whole.
    m_nameLabel->setText(m_download->name().section(QLatin1Char('/'), -1));
    updateProgress();
}

void KDDownloaderInfoCell::updateProgress()
{
    if (!m_download)
        return;
    m_progressView->setTintColor(downloadercells::tintForState(m_download->state()));
    m_progressView->setProgress(m_download->progress());
    m_progressLabel->setText(m_download->progressText());
    // The 40 is the left margin of 20 and as much on the right. KDDownloaderInfoUI measures row
    // heights with the same width, so change both together.
    downloadercells::layoutRows(m_nameLabel, m_progressView, m_progressLabel, width() - 40);
}

void KDDownloaderInfoCell::downloadProgressUpdated(KDDownload* download)
{
    if (m_download.get() == download)
        updateProgress();
}

void KDDownloaderInfoCell::resizeEvent(QResizeEvent* event)
{
    ui::TableViewCell::resizeEvent(event);
    downloadercells::layoutRows(m_nameLabel, m_progressView, m_progressLabel, width() - 40);
}
