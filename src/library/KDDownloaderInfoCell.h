#pragma once

#include "library/KDFileDownload.h"
#include "platform/ui/TableView.h"

class KDDownloaderProgressView;
namespace ui {
class Label;
}

// One file of a folder download: the last part of its name, the bar and the
// progress text, no buttons. The cell is the file record's delegate while it
// shows it.
class KDDownloaderInfoCell : public ui::TableViewCell, public KDDownloadDelegate {
    Q_OBJECT
public:
    explicit KDDownloaderInfoCell(const QString& reuseIdentifier = QStringLiteral("Cell"), QWidget* parent = nullptr);
    ~KDDownloaderInfoCell() override;

    KDFileDownloadPtr download() const { return m_download; }
    void setDownload(const KDFileDownloadPtr& download);
    void updateProgress();
    void downloadProgressUpdated(KDDownload* download) override;

    ui::Label* nameLabel() const { return m_nameLabel; }
    ui::Label* progressLabel() const { return m_progressLabel; }
    KDDownloaderProgressView* progressView() const { return m_progressView; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Rows of the downloads screens have no separators.
    void paintEvent(QPaintEvent*) override {}

private:
    KDFileDownloadPtr m_download;
    ui::Label* m_nameLabel;
    ui::Label* m_progressLabel;
    KDDownloaderProgressView* m_progressView;
};
