#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "player/music/KDMusicPlayerPlaylistsViewController.h"

#include <QList>

#include <memory>

class KDMediaInfo;
class QLineEdit;
class QPushButton;

// Receives the records the track picker picked.
class KDMusicPlayerPlaylistsAddTracksDelegate {
public:
    virtual ~KDMusicPlayerPlaylistsAddTracksDelegate() = default;
    virtual void addTracks(const QList<std::shared_ptr<KDMediaInfo>>& items) = 0;
};

// A row of the playlist editor and the track picker: the record's title over
// "artist - album", or the "Add Music" row.
class KDMusicPlayerPlaylistsMusicTrackCell : public ui::TableViewCell {
    Q_OBJECT
public:
    explicit KDMusicPlayerPlaylistsMusicTrackCell(QWidget* parent = nullptr);
    void configureWithItem(const std::shared_ptr<KDMediaInfo>& item);
    void configureAsAddMusicRow();
    // "artist - album", "artist", "??? - album", or a null string.
    static QString detailText(const QString& artist, const QString& album);
};

// One stored playlist, or a new one. Viewing: its records; a tap plays from
// that record, the play and shuffle buttons play it all, each on the queue
// that opened the playlists screens, and the whole playlists UI closes.
// Editing (a new playlist starts there): the name, delete and move rows, add
// records of the current queue through the track picker, save through
// KDMusicPlayerPlaylists; every refusal is a warning and the editor stays as
// it was. Main thread.
class KDMusicPlayerPlaylistsInfoController : public ui::ViewController,
                                             public ui::TableViewDataSource,
                                             public ui::TableViewDelegate,
                                             public KDMusicPlayerPlaylistsAddTracksDelegate {
    Q_OBJECT
public:
    using ItemList = QList<std::shared_ptr<KDMediaInfo>>;

    explicit KDMusicPlayerPlaylistsInfoController(QObject* parent = nullptr);

    KDMusicPlayerPlaylistsDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(KDMusicPlayerPlaylistsDelegate* delegate) { m_delegate.set(delegate); }
    QString playlistName() const { return m_playlistName; }
    void setPlaylistName(const QString& name) { m_playlistName = name; }
    const std::shared_ptr<KDMediaInfo>& itemToAdd() const { return m_itemToAdd; }
    void setItemToAdd(const std::shared_ptr<KDMediaInfo>& item) { m_itemToAdd = item; }
    const ItemList& items() const { return m_items; }
    const ItemList& editItems() const { return m_editItems; }
    QLineEdit* textField() const { return m_textField; }
    ui::TableView* tableView() const { return m_tableView; }
    bool isEditing() const { return m_editing; }

    void setEditMode(bool editing);
    void onEdit();
    void onCancel();
    void onSave();
    void playPlaylist();
    void shufflePlaylist();
    // Table edits while editing: delete row n, move row a to b (rows from 1).
    void commitDeleteAtRow(int row);
    void moveRow(int from, int to);
    // The row a move proposed at `row` lands on (never above the add row).
    static int targetRowForMove(int row) { return row < 1 ? 1 : row; }
    // Opens the track picker over the current queue's records.
    void openTrackPicker();

    void addTracks(const ItemList& items) override;

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeAll();

    KDMusicPlayerPlaylistsDelegateRef m_delegate;
    QString m_playlistName;
    std::shared_ptr<KDMediaInfo> m_itemToAdd;
    ItemList m_items;
    ItemList m_editItems;
    bool m_editing = false;
    QWidget* m_header = nullptr;
    QLineEdit* m_textField = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_shuffleButton = nullptr;
    ui::TableView* m_tableView = nullptr;
};
