/*
 * Lets the user pick a folder of Documents and moves a given set of entries into it. The
 * constructor walks Documents once, keeps the folders that suit the shown kind and finds the row
 * of the folder the entries are in. The table only reads that list, so folders made later do not
 * show up. Selecting a row records its number, and Move turns that number back into a path and
 * moves the entries one by one. Rows and list indexes differ by one, because row 0 is Documents
 * itself.
 */
#include "sources/local/KDFoldersTree.h"

#include "model/KDIconsManager.h"
#include "model/KDUtils.h"
#include "model/KNAlertUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Toolbar.h"
#include "sources/local/KDFileManager.h"
#include "sources/local/KDFilesList.h"
#include "sources/local/KDFoldersTreeCell.h"
#include "sources/local/KDLocalFileOperations.h"
#include "platform/ui/EscapeButton.h"

#include <QFile>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kCellIdentifier = "Cell";

// Every folder below the open folder `dirFd` (which it closes), depth first:
// each folder followed by its own subfolders, siblings in the order the file
// system gives them, hidden ones included. Read by their bytes, so names that
// are not valid UTF-8 are reached; links are not followed.
void collectFolders(int dirFd, const QByteArray& relative, QList<QByteArray>& out)
{
    // fdopendir() takes the descriptor over only when it succeeds, and closedir() then closes it;
    // the failure branch has to close it by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* raw = entry->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        struct stat st;
        // Some file systems report DT_UNKNOWN instead of a type, and just those entries cost an
        // fstatat(). AT_SYMLINK_NOFOLLOW makes a link to a folder count as a link, so it is
        // skipped here too.
        if (entry->d_type != DT_DIR
            && (entry->d_type != DT_UNKNOWN || ::fstatat(::dirfd(dir), raw, &st, AT_SYMLINK_NOFOLLOW) != 0
                || !S_ISDIR(st.st_mode)))
            continue;
        // Paths get no leading slash: "A" at the top, then "A/B" below it. The constructor counts
        // the slashes for the level and compares these paths byte by byte.
        const QByteArray path = relative.isEmpty() ? QByteArray(raw) : relative + '/' + raw;
        out.append(path);
        // Opened by raw name relative to the folder being read. O_NOFOLLOW makes this fail if the
        // entry has become a link since it was read. A folder that cannot be opened stays in the
        // list, just without its subfolders.
        const int sub = ::openat(::dirfd(dir), raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0)
            collectFolders(sub, path, out);
    }
    ::closedir(dir);
}

// A typed folder takes one kind only: images 2, videos 1, music 0. An untyped folder takes any
// kind unless it is named Inbox, and every other type is left out.
bool folderFitsKind(qint32 type, const QString& name, int kind)
{
    switch (type) {
    case KDFileTypeImagesFolder:
        return kind == 2;
    case KDFileTypeVideosFolder:
        return kind == 1;
    case KDFileTypeMusicFolder:
        return kind == 0;
    case KDFileTypeFolder:
        return name != QLatin1String("Inbox");
    default:
        return false;
    }
}

} // namespace

// A null or empty text encodes to an empty array, which the other constructor takes as the root.
KDFoldersTree::KDFoldersTree(const QString& folder, const QList<QByteArray>& files, QObject* parent)
    : KDFoldersTree(QFile::encodeName(folder), files, parent)
{
}

KDFoldersTree::KDFoldersTree(const QByteArray& folderPath, const QList<QByteArray>& files, QObject* parent)
    : ui::ViewController(parent)
    , m_files(files)
{
    setTitle(foundation::localized("Move to..."));
    setPreferredContentSize(QSizeF(600, 600));

    const int kind = KDFileManager::state();
    QList<QByteArray> paths;
    // If Documents cannot be opened, the list stays empty and the root is the only row.
    const int documents = ::open(KDUtils::documentsFolderPath(QByteArray()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (documents >= 0)
        collectFolders(documents, QByteArray(), paths);
    for (const QByteArray& path : std::as_const(paths)) {
        const QString text = QFile::decodeName(path);
        const QString last = text.section(QLatin1Char('/'), -1);
        qint32 type = KDFileTypeFolder;
        const QString name = KDFilesList::normalizedFolderName(last, nullptr, &type);
        if (!folderFitsKind(type, name, kind))
            continue;
        KDFolderPtr entry = KDFolder::folderWithName(name);
        entry->setPath(text);
        entry->setFileSystemPath(path);
        // "A/B/C" has two slashes and gets level 3; level 0 is left to the Documents row.
        entry->setLevel(qint32(path.count('/') + 1));
        m_folders.append(entry);
    }

    if (folderPath.isEmpty()) {
        m_current = 0;
    } else {
        m_current = -1;
        for (int i = 0; i < m_folders.size(); ++i) {
            // Compared as bytes, since two different names can decode to the same text. folderPath
            // has to be spelled as collectFolders() does, without a slash at either end, or
            // m_current stays -1. A match at index 2 gives row 3.
            if (m_folders.at(i)->fileSystemPath() == folderPath) {
                m_current = i + 1;
                break;
            }
        }
    }
    m_selected = m_current;
}

QWidget* KDFoldersTree::loadView()
{
    return KDFileManager::makeTableScreen(&m_tableView, &m_toolbar);
}

void KDFoldersTree::viewDidLoad()
{
    setModalInPresentation(true);
    m_cancelButton = ui::Button::barButton(foundation::localized("Cancel"));
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] { cancel(); });
    setLeftBarButton(m_cancelButton);
    ui::setEscapeButton(m_cancelButton);
    m_moveButton = ui::Button::barButton(foundation::localized("Move"), true);
    // Stays off until didSelectRowAtIndexPath() reports a row other than the current one.
    m_moveButton->setEnabled(false);
    connect(m_moveButton, &QAbstractButton::clicked, this, [this] { move(); });
    setRightBarButton(m_moveButton);
    m_tableView->setRowHeight(50);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
}

void KDFoldersTree::viewDidLayoutSubviews()
{
    QWidget* root = view();
    // A hidden toolbar counts as height 0, which leaves the whole view to the table.
    const int toolbarHeight = !m_toolbar->isHidden() ? int(ui::Toolbar::Height) : 0;
    m_tableView->setGeometry(0, 0, root->width(), std::max(0, root->height() - toolbarHeight));
    m_toolbar->setGeometry(0, root->height() - toolbarHeight, root->width(), toolbarHeight);
}

void KDFoldersTree::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    view();
    m_toolbar->show();
    // Needed after show(), because the visible toolbar now takes its height from the table.
    viewDidLayoutSubviews();
    if (m_current >= 0) {
        // The rows need their positions before the current one can be scrolled to the middle.
        m_tableView->layoutIfNeeded();
        m_tableView->selectRowAtIndexPath(ui::IndexPath{0, m_current}, false,
                                          ui::CollectionView::ScrollPosition::CenteredVertically);
    }
}

int KDFoldersTree::numberOfRowsInSection(ui::TableView*, int)
{
    return int(m_folders.size()) + 1;
}

ui::TableViewCell* KDFoldersTree::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    // The cast holds because this class creates nothing but KDFoldersTreeCell for this identifier.
    auto* cell = static_cast<KDFoldersTreeCell*>(tableView->dequeueReusableCellWithIdentifier(QLatin1String(kCellIdentifier)));
    if (!cell)
        cell = new KDFoldersTreeCell(QLatin1String(kCellIdentifier));
    const int row = indexPath.item;
    cell->imageView()->setImage(
        KDIconsManager::create(QStringLiteral("%ResourcesNamed%/Toolbar/FileManager/Folder")));
    // Cells are reused, so font, text and level are set anew for each row; a recycled cell would
    // otherwise keep the look of the row it showed before.
    cell->textLabel()->setFont(ui::Label::systemFont(16, false, row == m_current));
    if (row == 0) {
        cell->textLabel()->setText(foundation::localized("Documents"));
        cell->setLevel(0);
    } else if (row - 1 < m_folders.size()) {
        const KDFolderPtr& folder = m_folders.at(row - 1);
        cell->textLabel()->setText(folder->name());
        cell->setLevel(folder->level());
    }
    return cell;
}

void KDFoldersTree::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    m_selected = indexPath.item;
    m_moveButton->setEnabled(m_selected != m_current);
}

void KDFoldersTree::move()
{
    // Rows run from 0 to m_folders.size(): with three folders, row 3 is the last one and stands
    // for index 2.
    if (m_selected < 0 || m_selected > m_folders.size() || m_selected == m_current || m_current == -1)
        return;
    const QByteArray destination =
        KDUtils::documentsFolderPath(m_selected == 0 ? QByteArray() : m_folders.at(m_selected - 1)->fileSystemPath());
    for (const QByteArray& path : std::as_const(m_files)) {
        const QByteArray name = KDLocalFileOperations::lastComponentOf(path);
        // An entry of the same name in the destination makes moveItem() fail, which ends the loop.
        // Entries moved before that stay in the new folder.
        if (!KDLocalFileOperations::moveItem(path, destination + '/' + name)) {
            QString text = foundation::localized("Could not move \"%@\"");
            text.replace(QLatin1String("%@"),
                         KDFilesList::normalizedFolderName(QFile::decodeName(name), nullptr, nullptr));
            KNAlertUtils::showError(text);
            break;
        }
    }
    pop();
}

void KDFoldersTree::cancel()
{
    pop();
}

void KDFoldersTree::pop()
{
    auto* navigation = qobject_cast<ui::NavigationController*>(parentViewController());
    // Pops only while this picker is on top, so a call made when another screen covers it does not
    // remove that screen.
    if (navigation && navigation->topViewController() == this)
        navigation->popViewController(true);
}
