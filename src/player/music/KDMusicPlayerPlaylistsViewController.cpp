/*
 * Lists the stored playlists in a table where row 0 is "New Playlist" and the playlist at index i
 * sits at row i + 1. Each appearance reads the names into m_playlists, and the row count, cells,
 * taps and deletes all work from that copy. Whether a record to add is set decides what a tap on a
 * playlist does: append the record and close, or push the editor onto the navigation controller.
 * The delegate is only held here and passed on to the editor.
 */
#include "player/music/KDMusicPlayerPlaylistsViewController.h"

#include "model/KNAlertUtils.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "player/music/KDMusicPlayerPlaylists.h"
#include "player/music/KDMusicPlayerPlaylistsInfoController.h"
#include "player/music/KDMusicPlayerUIDelegate.h"
#include "player/music/MusicPlayer2Views.h"
#include "platform/ui/ImageView.h"

#include <QKeyEvent>

void KDMusicPlayerPlaylistsDelegateRef::set(KDMusicPlayerPlaylistsDelegate* delegate)
{
    m_delegate = delegate;
    // The cast goes across to QObject because the delegate interface need not derive from it; it
    // gives null for a plain object or a null delegate.
    m_object = dynamic_cast<QObject*>(delegate);
    m_isObject = m_object != nullptr;
}

KDMusicPlayerPlaylistsDelegate* KDMusicPlayerPlaylistsDelegateRef::get() const
{
    // m_object is null both for a destroyed QObject and for a delegate that never was one, so the
    // flag tells them apart. A delegate that is not a QObject comes back as set, and its owner
    // must clear it before it goes.
    if (m_isObject && !m_object)
        return nullptr;
    return m_delegate;
}

KDMusicPlayerPlaylistsViewController::KDMusicPlayerPlaylistsViewController(QObject* parent)
    : ui::ViewController(parent)
{
}

ui::NavigationController* KDMusicPlayerPlaylistsViewController::controller()
{
    return new ui::NavigationController(new KDMusicPlayerPlaylistsViewController);
}

KDMusicPlayerPlaylistsViewController* KDMusicPlayerPlaylistsViewController::playlistsScreen(
    ui::NavigationController* navigation)
{
    if (!navigation || navigation->viewControllers().isEmpty())
        return nullptr;
    // The playlists screen is the root of the stack, so it is found even while an editor is on
    // top; a root of another class gives null.
    return qobject_cast<KDMusicPlayerPlaylistsViewController*>(navigation->viewControllers().first());
}

namespace {

// The header label above the rows.
constexpr int kHeaderHeight = 30;

} // namespace

void KDMusicPlayerPlaylistsViewController::viewDidLoad()
{
    // The title is chosen once, as the view loads, so the record to add has to be set before that.
    setTitle(m_itemToAdd ? tr("Add to a Playlist") : tr("Playlists"));
    auto* closeButton = ui::Button::barButton(tr("Close"));
    connect(closeButton, &QAbstractButton::clicked, this, [this] { close(); });
    setLeftBarButton(closeButton);
    m_headerLabel = new ui::Label(view());
    m_headerLabel->setFont(ui::Label::systemFont(15, false, true));
    m_headerLabel->setText(QStringLiteral("   ") + tr("Playlists", "Playlists header"));
    m_tableView = new ui::TableView(ui::TableViewLayout::Style::Plain, view());
    m_tableView->setRowHeight(60);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    // Key presses go to the table, not to this controller, so they are caught by a filter; the
    // focus policy lets the table take focus by click or Tab.
    m_tableView->installEventFilter(this);
    m_tableView->setFocusPolicy(Qt::StrongFocus);
    installSwipeToDelete(m_tableView, [this](const ui::IndexPath& indexPath) { commitDeleteAtRow(indexPath.item); });
}

void KDMusicPlayerPlaylistsViewController::viewDidLayoutSubviews()
{
    const QRect bounds = view()->rect();
    m_headerLabel->setGeometry(0, 0, bounds.width(), kHeaderHeight);
    m_tableView->setGeometry(bounds.adjusted(0, kHeaderHeight, 0, 0));
}

void KDMusicPlayerPlaylistsViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // m_tableView is null until viewDidLoad has run, so the view has to be loaded before the
    // reload below.
    view();
    m_playlists = KDMusicPlayerPlaylists::availablePlaylists();
    m_tableView->reloadData();
}

void KDMusicPlayerPlaylistsViewController::close()
{
    // Inside a navigation controller the parent is dismissed, which takes the whole stack with it
    // and not just this screen.
    ui::ViewController* top = parentViewController() ? parentViewController() : this;
    top->dismissViewControllerAnimated(true);
}

int KDMusicPlayerPlaylistsViewController::numberOfRowsInSection(ui::TableView*, int)
{
    return int(m_playlists.size()) + 1;
}

ui::TableViewCell* KDMusicPlayerPlaylistsViewController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                              const ui::IndexPath& indexPath)
{
    ui::TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(QStringLiteral("Cell"));
    if (!cell)
        cell = new ui::TableViewCell(ui::TableViewCell::Style::Default, QStringLiteral("Cell"));
    // Cells are reused, so both branches set image, text and accessory; one left out would show
    // what the cell's former row had.
    const int row = indexPath.item;
    if (row == 0) {
        cell->imageView()->setImage(musicPlayerImage(QStringLiteral("MusicPlayer/Playlists/Add")));
        cell->textLabel()->setText(tr("New Playlist"));
        cell->setAccessoryType(ui::TableViewCell::AccessoryType::None);
    } else if (row - 1 < m_playlists.size()) {
        cell->imageView()->setImage(musicPlayerImage(QStringLiteral("MusicPlayer/Playlists/Playlist")));
        cell->textLabel()->setText(m_playlists.at(row - 1));
        // The arrow promises another screen, which a playlist row opens only when there is no
        // record to add.
        cell->setAccessoryType(m_itemToAdd ? ui::TableViewCell::AccessoryType::None
                                           : ui::TableViewCell::AccessoryType::DisclosureIndicator);
    }
    return cell;
}

void KDMusicPlayerPlaylistsViewController::commitDeleteAtRow(int row)
{
    // With three playlists, rows 1 to 3 pass, while 0 and 4 are refused. This also protects the
    // "New Playlist" row, which the Delete key can reach.
    if (row < 1 || row - 1 >= m_playlists.size())
        return;
    KDMusicPlayerPlaylists::deletePlaylistWithName(m_playlists.at(row - 1));
    // The name goes from the copy before the reload, because the table takes its row count and
    // texts from there.
    m_playlists.removeAt(row - 1);
    m_tableView->reloadData();
}

bool KDMusicPlayerPlaylistsViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tableView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const auto selected = m_tableView->indexPathsForSelectedItems();
        // With a row selected the key is consumed, even on row 0 where nothing is deleted; without
        // a selection it goes on to the base class.
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && !selected.isEmpty()) {
            commitDeleteAtRow(selected.first().item);
            return true;
        }
    }
    return ui::ViewController::eventFilter(watched, event);
}

void KDMusicPlayerPlaylistsViewController::didSelectRowAtIndexPath(ui::TableView* tableView,
                                                                  const ui::IndexPath& indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    const int row = indexPath.item;
    // Row 0 is left out here and falls through to openEditor, which hands the record to a new
    // playlist.
    if (m_itemToAdd && row >= 1) {
        if (row - 1 >= m_playlists.size())
            return;
        const QString name = m_playlists.at(row - 1);
        // A failed save leaves the screen open, so another playlist can be tapped.
        if (!KDMusicPlayerPlaylists::addItem(m_itemToAdd, name)) {
            KNAlertUtils::showError(tr("Playlist could not be saved"));
            return;
        }
        KNAlertUtils::showInfo(tr("1 song added to '%1'").arg(name));
        close();
        return;
    }
    openEditor(row);
}

void KDMusicPlayerPlaylistsViewController::openEditor(int row)
{
    auto* navigation = qobject_cast<ui::NavigationController*>(parentViewController());
    if (!navigation)
        return;
    auto* editor = new KDMusicPlayerPlaylistsInfoController;
    editor->setDelegate(m_delegate.get());
    // Row 0 sets no name, which makes the editor start a new playlist; playlist rows shift down by
    // one, so row 2 opens index 1.
    if (row >= 1 && row - 1 < m_playlists.size())
        editor->setPlaylistName(m_playlists.at(row - 1));
    if (m_itemToAdd)
        editor->setItemToAdd(m_itemToAdd);
    navigation->pushViewController(editor, true);
}
