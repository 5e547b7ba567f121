#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class KDMediaInfo;
class KDMusicPlayerPlaylistsDelegate;
namespace ui {
class Label;
class NavigationController;
} // namespace ui

// A weak reference to the object that plays what the playlists screens
// choose (the device queue or a renderer's queue): held weakly when it is a
// QObject, and gone with it.
class KDMusicPlayerPlaylistsDelegateRef {
public:
    void set(KDMusicPlayerPlaylistsDelegate* delegate);
    KDMusicPlayerPlaylistsDelegate* get() const;

private:
    KDMusicPlayerPlaylistsDelegate* m_delegate = nullptr;
    QPointer<QObject> m_object;
    bool m_isObject = false;
};

// The stored playlists, for the music screens. As a manager (no record to
// add) the first row starts a new playlist, a playlist opens in the editor
// and a swipe (or the Delete key) deletes its file at once. As a picker (a
// record to add) a playlist row appends the record to it and closes, and the
// first row starts a new playlist holding the record. The list is read again
// each time the screen is about to show. Main thread.
class KDMusicPlayerPlaylistsViewController : public ui::ViewController,
                                             public ui::TableViewDataSource,
                                             public ui::TableViewDelegate {
    Q_OBJECT
public:
    explicit KDMusicPlayerPlaylistsViewController(QObject* parent = nullptr);

    // The navigation controller holding a new playlists screen (the first of
    // its controllers).
    static ui::NavigationController* controller();
    // The playlists screen of a navigation controller made by controller().
    static KDMusicPlayerPlaylistsViewController* playlistsScreen(ui::NavigationController* navigation);

    KDMusicPlayerPlaylistsDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(KDMusicPlayerPlaylistsDelegate* delegate) { m_delegate.set(delegate); }
    const std::shared_ptr<KDMediaInfo>& itemToAdd() const { return m_itemToAdd; }
    void setItemToAdd(const std::shared_ptr<KDMediaInfo>& item) { m_itemToAdd = item; }
    const QStringList& playlists() const { return m_playlists; }
    ui::TableView* tableView() const { return m_tableView; }
    // The label heading the list ("   Playlists").
    ui::Label* headerLabel() const { return m_headerLabel; }

    void close();
    // The swipe's delete of row n (n >= 1).
    void commitDeleteAtRow(int row);

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    void viewWillAppear(bool animated) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openEditor(int row);

    KDMusicPlayerPlaylistsDelegateRef m_delegate;
    std::shared_ptr<KDMediaInfo> m_itemToAdd;
    QStringList m_playlists;
    ui::TableView* m_tableView = nullptr;
    ui::Label* m_headerLabel = nullptr;
};
