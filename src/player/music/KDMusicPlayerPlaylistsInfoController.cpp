/*
 * Shows a stored playlist, edits it, or builds a new one; an empty m_playlistName means there is
 * no file yet. m_items holds the list as loaded or last saved, and m_editItems is the working copy
 * that edit mode changes. onSave copies it back only after the file was written, so cancelling
 * simply drops it. In edit mode the table has an extra first row for adding music, so table row r
 * stands for entry r - 1. Starting playback closes the screens first and then calls the delegate.
 */
#include "player/music/KDMusicPlayerPlaylistsInfoController.h"

#include "model/KDMediaInfo.h"
#include "model/KNAlertUtils.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "player/music/KDMusicPlayerPlaylists.h"
#include "player/music/KDMusicPlayerPlaylistsAddTracksController.h"
#include "player/music/KDMusicPlayerUIDelegate.h"
#include "player/music/MusicPlayer2Views.h"
#include "platform/ui/ImageView.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

// --- KDMusicPlayerPlaylistsMusicTrackCell

KDMusicPlayerPlaylistsMusicTrackCell::KDMusicPlayerPlaylistsMusicTrackCell(QWidget* parent)
    : ui::TableViewCell(ui::TableViewCell::Style::Subtitle, QStringLiteral("Cell"), parent)
{
}

QString KDMusicPlayerPlaylistsMusicTrackCell::detailText(const QString& artist, const QString& album)
{
    const bool hasArtist = !artist.isEmpty();
    const bool hasAlbum = !album.isEmpty();
    if (hasArtist && hasAlbum)
        return artist + QStringLiteral(" - ") + album;
    if (hasArtist)
        return artist;
    if (hasAlbum)
        return QStringLiteral("??? - ") + album;
    return QString();
}

void KDMusicPlayerPlaylistsMusicTrackCell::configureWithItem(const std::shared_ptr<KDMediaInfo>& item)
{
    imageView()->setImage(musicPlayerImage(QStringLiteral("MusicPlayer/Playlists/Music")));
    textLabel()->setText(item ? item->title() : QString());
    const QString detail = item ? detailText(item->artist(), item->album()) : QString();
    detailTextLabel()->setText(detail);
    // Without a detail line the title may take up two lines.
    textLabel()->setNumberOfLines(detail.isNull() ? 2 : 1);
    layoutSubviews();
}

// Cells are shared between this row and track rows, so everything configureWithItem sets is set
// again here; otherwise a reused cell could keep an old artist line or a two-line title.
void KDMusicPlayerPlaylistsMusicTrackCell::configureAsAddMusicRow()
{
    imageView()->setImage(musicPlayerImage(QStringLiteral("MusicPlayer/Playlists/AddTrack")));
    textLabel()->setText(tr("Add Music"));
    detailTextLabel()->setText(QString());
    textLabel()->setNumberOfLines(1);
    layoutSubviews();
}

// --- KDMusicPlayerPlaylistsInfoController

KDMusicPlayerPlaylistsInfoController::KDMusicPlayerPlaylistsInfoController(QObject* parent)
    : ui::ViewController(parent)
{
}

// The playlist name and the record to add must be set before the view loads, as they are read
// here. The record to add is put in the list only when there is no name.
void KDMusicPlayerPlaylistsInfoController::viewDidLoad()
{
    if (!m_playlistName.isEmpty()) {
        setTitle(m_playlistName);
        m_items = KDMusicPlayerPlaylists::loadPlaylistWithName(m_playlistName);
    } else {
        setTitle(tr("New Playlist"));
        m_items.clear();
        if (m_itemToAdd)
            m_items << m_itemToAdd;
    }
    m_header = new QWidget(view());
    m_textField = new QLineEdit(m_header);
    m_textField->setPlaceholderText(tr("Playlist Name"));
    connect(m_textField, &QLineEdit::returnPressed, m_textField, [this] { m_textField->clearFocus(); });
    m_playButton = new QPushButton(tr("Play"), m_header);
    m_shuffleButton = new QPushButton(tr("Shuffle"), m_header);
    connect(m_playButton, &QPushButton::clicked, this, [this] { playPlaylist(); });
    connect(m_shuffleButton, &QPushButton::clicked, this, [this] { shufflePlaylist(); });
    m_tableView = new ui::TableView(ui::TableViewLayout::Style::Plain, view());
    m_tableView->setRowHeight(56);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    // Key presses in the table arrive in eventFilter, which handles deleting; the focus policy
    // lets the table take keyboard focus by click or Tab.
    m_tableView->installEventFilter(this);
    m_tableView->setFocusPolicy(Qt::StrongFocus);
    // This comes last because setEditMode uses the text field and the table and runs the layout,
    // which also needs the header and both buttons.
    setEditMode(m_playlistName.isEmpty());
}

void KDMusicPlayerPlaylistsInfoController::viewDidLayoutSubviews()
{
    const int w = view()->width();
    const int headerHeight = m_editing ? 100 : 150;
    m_header->setGeometry(0, 0, w, headerHeight);
    m_textField->setGeometry(16, 16, w - 32, 36);
    // Two equal buttons with 16 pixels at the sides and between them: a width of 320 gives 136
    // each, at 16 and 168, ending at 304.
    m_playButton->setGeometry(16, 70, (w - 48) / 2, 40);
    m_shuffleButton->setGeometry(32 + (w - 48) / 2, 70, (w - 48) / 2, 40);
    m_playButton->setVisible(!m_editing);
    m_shuffleButton->setVisible(!m_editing);
    m_tableView->setGeometry(0, headerHeight, w, qMax(0, view()->height() - headerHeight));
}

// Switches between showing and editing, replacing the bar buttons, the field's text and the rows
// together. Entering takes a fresh working copy from m_items; leaving clears it, so a caller that
// wants to keep the edits must store them first.
void KDMusicPlayerPlaylistsInfoController::setEditMode(bool editing)
{
    view();
    m_editing = editing;
    if (!editing) {
        m_editItems.clear();
        m_textField->setText(m_playlistName);
        m_textField->setReadOnly(true);
        setLeftBarButton(nullptr);
        auto* edit = ui::Button::barButton(tr("Edit"));
        connect(edit, &QAbstractButton::clicked, this, [this] { onEdit(); });
        setRightBarButton(edit);
    } else {
        m_editItems = m_items;
        // Editing shows the name without its last extension, "Mix.v2" for "Mix.v2.m3u8", while
        // viewing shows the full file name. For a new playlist the field is left as it is.
        if (!m_playlistName.isEmpty())
            m_textField->setText(QFileInfo(m_playlistName).completeBaseName());
        m_textField->setReadOnly(false);
        auto* cancel = ui::Button::barButton(tr("Cancel"));
        connect(cancel, &QAbstractButton::clicked, this, [this] { onCancel(); });
        setLeftBarButton(cancel);
        auto* save = ui::Button::barButton(tr("Save"), true);
        connect(save, &QAbstractButton::clicked, this, [this] { onSave(); });
        setRightBarButton(save);
    }
    setModalInPresentation(editing);
    if (auto* navigation = qobject_cast<ui::NavigationController*>(parentViewController()))
        navigation->setModalInPresentation(editing);
    // The header height and the visible buttons depend on the mode, and so does the row count, so
    // both layout and table are refreshed.
    viewDidLayoutSubviews();
    m_tableView->reloadData();
}

void KDMusicPlayerPlaylistsInfoController::onEdit()
{
    setEditMode(true);
}

void KDMusicPlayerPlaylistsInfoController::onCancel()
{
    // A stored playlist returns to its view; a new one has nothing to show, so its screen is left.
    if (!m_playlistName.isEmpty()) {
        setEditMode(false);
        return;
    }
    if (auto* navigation = qobject_cast<ui::NavigationController*>(parentViewController()))
        navigation->popViewController(true);
}

// Checks the name and the list, then either rewrites or renames a stored playlist or creates a new
// one. On failure it warns and returns with edit mode and the working copy untouched, so the user
// can try again.
void KDMusicPlayerPlaylistsInfoController::onSave()
{
    const QString typed = m_textField->text();
    if (typed.isEmpty()) {
        KNAlertUtils::showWarning(tr("Playlist name cannot be empty"));
        return;
    }
    if (m_editItems.isEmpty()) {
        KNAlertUtils::showWarning(tr("Playlist cannot be empty"));
        return;
    }
    if (!m_playlistName.isEmpty()) {
        // An unchanged name is passed as a null newName, which rewrites the file in place with its
        // extension. For "Mix.m3u", typing "Mix" keeps "Mix.m3u", while "Rock" writes "Rock.m3u8"
        // and removes the old file. Passing "Mix" for "Mix.m3u8" would be refused as already
        // taken.
        const QString newName = typed == QFileInfo(m_playlistName).completeBaseName() ? QString() : typed;
        const QString written = KDMusicPlayerPlaylists::savePlaylistWithName(m_playlistName, newName, m_editItems);
        if (written.isNull()) {
            KNAlertUtils::showWarning(tr("Playlist could not be saved"));
            return;
        }
        // Both members are updated before setEditMode(false), which clears m_editItems and shows
        // m_playlistName.
        m_items = m_editItems;
        m_playlistName = written;
        setEditMode(false);
        return;
    }
    if (!KDMusicPlayerPlaylists::createPlaylistWithName(typed, m_editItems)) {
        // Only a name already taken is reported as such; a name the store
        // refuses or a failed write is a save failure.
        const bool taken = KDMusicPlayerPlaylists::isAcceptableName(typed)
                           && KDMusicPlayerPlaylists::availablePlaylists().contains(typed + QStringLiteral(".m3u8"));
        KNAlertUtils::showWarning(taken ? tr("Playlist '%1' already exists").arg(typed)
                                        : tr("Playlist could not be saved"));
        return;
    }
    // When the screen was given a record to add, saving completes that task and closes everything;
    // otherwise it goes back one screen.
    if (m_itemToAdd) {
        closeAll();
        return;
    }
    if (auto* navigation = qobject_cast<ui::NavigationController*>(parentViewController()))
        navigation->popViewController(true);
}

// Dismisses through the parent when there is one, so the whole navigation stack goes and not just
// this screen.
void KDMusicPlayerPlaylistsInfoController::closeAll()
{
    ui::ViewController* navigation = parentViewController() ? parentViewController() : this;
    navigation->dismissViewControllerAnimated(true);
}

void KDMusicPlayerPlaylistsInfoController::playPlaylist()
{
    if (m_items.isEmpty())
        return;
    // The list and the delegate are copied to locals because closing may end this controller;
    // after closeAll no member is used. shufflePlaylist and didSelectRowAtIndexPath keep the same
    // order.
    const ItemList items = m_items;
    KDMusicPlayerPlaylistsDelegate* delegate = m_delegate.get();
    closeAll();
    if (delegate)
        delegate->playlistsDelegatePlayPlaylistWithItems(items);
}

void KDMusicPlayerPlaylistsInfoController::shufflePlaylist()
{
    if (m_items.isEmpty())
        return;
    const ItemList items = m_items;
    KDMusicPlayerPlaylistsDelegate* delegate = m_delegate.get();
    closeAll();
    if (delegate)
        delegate->playlistsDelegateShufflePlaylistWithItems(items);
}

void KDMusicPlayerPlaylistsInfoController::commitDeleteAtRow(int row)
{
    // Row 0 is the Add Music row and cannot be deleted. With three entries, rows 1 to 3 are valid
    // and row 3 removes index 2.
    if (!m_editing || row < 1 || row - 1 >= m_editItems.size())
        return;
    m_textField->clearFocus();
    m_editItems.removeAt(row - 1);
    m_tableView->reloadData();
}

void KDMusicPlayerPlaylistsInfoController::moveRow(int from, int to)
{
    to = targetRowForMove(to);
    // Both rows are table rows, one above their list index. There is no lower bound for the target
    // here, so targetRowForMove has to return at least 1.
    if (!m_editing || from < 1 || from == to || from - 1 >= m_editItems.size() || to - 1 >= m_editItems.size())
        return;
    m_textField->clearFocus();
    m_editItems.move(from - 1, to - 1);
    m_tableView->reloadData();
}

void KDMusicPlayerPlaylistsInfoController::openTrackPicker()
{
    auto* navigation = qobject_cast<ui::NavigationController*>(parentViewController());
    if (!navigation)
        return;
    auto* picker = new KDMusicPlayerPlaylistsAddTracksController;
    KDMusicPlayerPlaylistsDelegate* delegate = m_delegate.get();
    // The records are handed over before the push, since the picker reads them when its view
    // loads. Without a delegate the picker is empty.
    picker->setItems(delegate ? delegate->playlistsDelegateMediaList() : ItemList());
    // The same object goes in twice, as the interface to call and as the QObject whose lifetime is
    // watched.
    picker->setDelegate(this, this);
    navigation->pushViewController(picker, true);
}

void KDMusicPlayerPlaylistsInfoController::addTracks(const ItemList& items)
{
    // The records go to the end of the working copy, so Cancel still discards them. Duplicates are
    // not filtered: picking a record already in the list adds it again.
    m_editItems += items;
    m_tableView->reloadData();
}

int KDMusicPlayerPlaylistsInfoController::numberOfRowsInSection(ui::TableView*, int)
{
    // In edit mode an empty playlist still has one row, the one that opens the picker.
    return int(m_editing ? m_editItems.size() + 1 : m_items.size());
}

ui::TableViewCell* KDMusicPlayerPlaylistsInfoController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                              const ui::IndexPath& indexPath)
{
    auto* cell = qobject_cast<KDMusicPlayerPlaylistsMusicTrackCell*>(
        tableView->dequeueReusableCellWithIdentifier(QStringLiteral("Cell")));
    if (!cell)
        cell = new KDMusicPlayerPlaylistsMusicTrackCell;
    const int row = indexPath.item;
    if (m_editing) {
        if (row == 0)
            cell->configureAsAddMusicRow();
        else if (row - 1 < m_editItems.size())
            cell->configureWithItem(m_editItems.at(row - 1));
    } else if (row < m_items.size()) {
        cell->configureWithItem(m_items.at(row));
    }
    return cell;
}

void KDMusicPlayerPlaylistsInfoController::didSelectRowAtIndexPath(ui::TableView* tableView,
                                                                  const ui::IndexPath& indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    m_textField->clearFocus();
    const int row = indexPath.item;
    // While editing, only the first row reacts to a tap; track rows do nothing.
    if (m_editing) {
        if (row == 0)
            openTrackPicker();
        return;
    }
    if (m_items.isEmpty() || row < 0 || row >= m_items.size())
        return;
    const ItemList items = m_items;
    KDMusicPlayerPlaylistsDelegate* delegate = m_delegate.get();
    closeAll();
    // The delegate gets the whole list and the tapped row, which equals the list index because
    // viewing has no extra row.
    if (delegate)
        delegate->playlistsDelegatePlayItems(items, row);
}

bool KDMusicPlayerPlaylistsInfoController::eventFilter(QObject* watched, QEvent* event)
{
    // Only the table is watched, so Backspace in the name field still edits text. With a row
    // selected the key is consumed even if that is the Add Music row, which commitDeleteAtRow
    // ignores.
    if (watched == m_tableView && event->type() == QEvent::KeyPress && m_editing) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const auto selected = m_tableView->indexPathsForSelectedItems();
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && !selected.isEmpty()) {
            commitDeleteAtRow(selected.first().item);
            return true;
        }
    }
    return ui::ViewController::eventFilter(watched, event);
}
