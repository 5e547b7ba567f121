#pragma once

#include "library/KDFileDownload.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

// The files of one folder download, pushed over the downloads screen; its
// done button closes the whole downloads popover.
class KDDownloaderInfoUI : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    KDDownloaderInfoUI(const QString& name, const QList<KDFileDownloadPtr>& files, QObject* parent = nullptr);
    ~KDDownloaderInfoUI() override;

    QString name() const { return m_name; }
    QList<KDFileDownloadPtr> files() const { return m_files; }
    ui::TableView* tableView() const { return m_tableView; }

    void onDone();

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    // Taller than the others for a progress text of more than one line.
    qreal heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    QString m_name;
    QList<KDFileDownloadPtr> m_files;
    ui::TableView* m_tableView = nullptr;
};
