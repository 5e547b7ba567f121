#pragma once

#include "library/KDDownload.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QString>

#include <memory>

namespace ui {
class Label;
}

// One section of the downloads screen: its title and its records.
struct KDDownloaderUISection {
    QString name;
    QList<KDDownloadPtr> downloads;
    static std::shared_ptr<KDDownloaderUISection> sectionWithName(const QString& name,
                                                                  const QList<KDDownloadPtr>& downloads);
};
using KDDownloaderUISectionPtr = std::shared_ptr<KDDownloaderUISection>;

// The downloads screen, titled "Downloads": the downloader's records in the
// sections "Active", "Failed" and "Completed" (each only when it has
// records), rebuilt on every appearance and on every
// "KDDownloadsListChangedNotification"; a hint when there is nothing. Its
// "Clear" button takes completed and failed records out; its done button
// closes it. Also owns the one "Download failed" alert of the process.
class KDDownloaderUI : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    explicit KDDownloaderUI(QObject* parent = nullptr);
    ~KDDownloaderUI() override;

    // Announces a failed download, from any thread: the name goes on a new
    // line of the "Download failed" alert while one is up, else a new alert
    // shows it.
    static void showErrorWithName(const QString& name);
    // The alert that is up (nullptr when none).
    static ui::ViewController* currentErrorAlert();

    QList<KDDownloaderUISectionPtr> sections() const { return m_sections; }
    ui::Label* emptyView() const { return m_emptyView; }
    ui::TableView* tableView() const { return m_tableView; }

    void reloadDownloads();
    void onDone();
    void onClear();

    int numberOfSections(ui::TableView* tableView) override;
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    // Taller than the others for a progress text of more than one line.
    qreal heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    QString titleForHeaderInSection(ui::TableView* tableView, int section) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    void viewWillAppear(bool animated) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    QList<KDDownloaderUISectionPtr> m_sections;
    ui::Label* m_emptyView = nullptr;
    ui::TableView* m_tableView = nullptr;
};
