#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QPointer>

#include <memory>

class KDMediaInfo;
class KDMusicPlayerPlaylistsAddTracksDelegate;
class QPushButton;

// "Add Music": the current queue's records, several of which the user picks
// (Select All / Select None below); "Add" hands the picked records, in list
// order, to the editor and returns to it; Cancel returns without any. Main
// thread.
class KDMusicPlayerPlaylistsAddTracksController : public ui::ViewController,
                                                  public ui::TableViewDataSource,
                                                  public ui::TableViewDelegate {
    Q_OBJECT
public:
    explicit KDMusicPlayerPlaylistsAddTracksController(QObject* parent = nullptr);

    // The editor, held weakly (it is a controller of the same stack).
    void setDelegate(KDMusicPlayerPlaylistsAddTracksDelegate* delegate, QObject* owner);
    const QList<std::shared_ptr<KDMediaInfo>>& items() const { return m_items; }
    void setItems(const QList<std::shared_ptr<KDMediaInfo>>& items) { m_items = items; }

    QPushButton* selectAllButton() const { return m_selectAllButton; }
    QPushButton* selectNoneButton() const { return m_selectNoneButton; }
    QAbstractButton* addButton() const { return m_addButton; }
    ui::TableView* tableView() const { return m_tableView; }

    void cancel();
    void add();
    void selectAllItems();
    void deselectAllItems();

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didDeselectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void afterSelection();
    void afterDeselection();

    KDMusicPlayerPlaylistsAddTracksDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateOwner;
    QList<std::shared_ptr<KDMediaInfo>> m_items;
    ui::TableView* m_tableView = nullptr;
    QWidget* m_toolbar = nullptr;
    QPushButton* m_selectNoneButton = nullptr;
    QPushButton* m_selectAllButton = nullptr;
    QAbstractButton* m_addButton = nullptr;
};
