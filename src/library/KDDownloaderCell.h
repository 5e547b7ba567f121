#pragma once

#include "library/KDDownload.h"
#include "platform/ui/TableView.h"

#include "platform/ui/ViewController.h"

#include <QPointer>

namespace ui {
class Button;
class Label;
class ViewController;
}

// A thin progress bar in one tint colour over a light track.
class KDDownloaderProgressView : public QWidget {
    Q_OBJECT
public:
    explicit KDDownloaderProgressView(QWidget* parent = nullptr);
    float progress() const { return m_progress; }
    void setProgress(float progress);
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_progress = 0;
    QColor m_tint;
};

// One download record in the downloads screen: name, coloured bar, progress
// text and the cancel, restart and (folder downloads) info buttons. The cell
// is its record's delegate while it shows it, so the bar follows the record
// without a reload.
class KDDownloaderCell : public ui::TableViewCell, public KDDownloadDelegate {
    Q_OBJECT
public:
    explicit KDDownloaderCell(const QString& reuseIdentifier = QStringLiteral("Cell"), QWidget* parent = nullptr);
    ~KDDownloaderCell() override;

    // The screen that shows the cell (not owned).
    ui::ViewController* parentController() const { return m_parent; }
    void setParentController(ui::ViewController* parent) { m_parent = parent; }

    KDDownloadPtr download() const { return m_download; }
    void setDownload(const KDDownloadPtr& download);
    void updateProgress();
    void downloadProgressUpdated(KDDownload* download) override;

    void onCancel();
    void onRefresh();
    void onInfo();

    ui::Label* nameLabel() const { return m_nameLabel; }
    ui::Label* progressLabel() const { return m_progressLabel; }
    KDDownloaderProgressView* progressView() const { return m_progressView; }
    ui::Button* cancelButton() const { return m_cancelButton; }
    ui::Button* refreshButton() const { return m_refreshButton; }
    ui::Button* infoButton() const { return m_infoButton; }

    void layoutCellSubviews();

    // The height of the row of `download` in a table `width` wide.
    static qreal heightForDownload(const KDDownloadPtr& download, int width);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Rows of the downloads screens have no separators.
    void paintEvent(QPaintEvent*) override {}

private:
    QPointer<ui::ViewController> m_parent;
    KDDownloadPtr m_download;
    ui::Label* m_nameLabel;
    ui::Label* m_progressLabel;
    KDDownloaderProgressView* m_progressView;
    ui::Button* m_cancelButton;
    ui::Button* m_refreshButton;
    ui::Button* m_infoButton;
};

// Shared by both cells of the downloads screens.
namespace downloadercells {
// The rows' usual height. A progress text that takes more than one line (a
// failure's reason) makes its row taller.
constexpr qreal kRowHeight = 80;
// The height of a row whose progress label is `width` wide and shows `progressText`.
qreal rowHeight(const QString& progressText, int width);
QColor tintForState(qint32 state);
QImage namedImage(const char* name);
// The name label, bar and progress label of a cell, laid out at `width`.
void layoutRows(ui::Label* name, KDDownloaderProgressView* bar, ui::Label* progress, int width);
void makeRows(QWidget* parent, ui::Label** name, KDDownloaderProgressView** bar, ui::Label** progress);
} // namespace downloadercells
