/*
 * Shows one folder below Documents as a selectable table and lets the user open, create, delete
 * and move entries in it. Rows come from KDFilesList::browse, filtered by the process-wide kind in
 * s_state into m_files, and a row number is an index into that list, so the list and the table are
 * refreshed together. Selected rows are turned back into entries, and their paths are built from
 * raw file name bytes before anything on disk is touched. Deleting and creating end with a new
 * listing, while a move is handed to KDFoldersTree and the listing is renewed when this screen
 * appears again.
 */
#include "sources/local/KDFileManager.h"

#include "model/KDIconsManager.h"
#include "model/KDUtils.h"
#include "model/KNAlertUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/CustomViewBarButton.h"
#include "platform/ui/ImageSegmentedControl.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Toolbar.h"
#include "sources/local/KDFilesList.h"
#include "sources/local/KDFoldersTree.h"
#include "platform/ui/EscapeButton.h"
#include "sources/local/KDLocalFileOperations.h"

#include <QFile>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Shared by all managers on the navigation stack: a subfolder has no kind switch of its own and
// filters by what was chosen at the root.
int s_state = 0;

// Used both when a cell is made and when one is dequeued; the two must agree or recycled cells are
// not found.
const char* const kCellIdentifier = "CellIdentifier";

QImage namedImage(const char* name)
{
    return KDIconsManager::create(QStringLiteral("%ResourcesNamed%/Toolbar/FileManager/") + QLatin1String(name));
}

// The four folder types and any unknown code fall through to the same folder picture, so a typed
// folder looks like a plain one.
QImage imageForType(qint32 type)
{
    switch (type) {
    case KDFileTypeMusic:
        return namedImage("Music");
    case KDFileTypeVideo:
        return namedImage("Video");
    case KDFileTypeSubtitles:
        return namedImage("Subtitles");
    case KDFileTypeImage:
        return namedImage("Image");
    default:
        return namedImage("Folder");
    }
}

// A text with its "%@" placeholder filled.
QString withName(const char* english, const QString& name)
{
    // Looked up before the name goes in, because the fixed English text is the key; a filled text
    // would have no translation.
    QString text = foundation::localized(english);
    text.replace(QLatin1String("%@"), name);
    return text;
}

// A folder name the user typed that would not name one new entry of the
// listed folder: a path separator or NUL in it, or "." or "..".
bool isRefusedFolderName(const QString& name)
{
    // The check runs on the typed text, before the suffix is added. "a/b" would point into a
    // folder "a", a NUL would cut the path short at mkdir, and ".." with the music suffix would
    // become "...music", which is listed as "..".
    return name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name == QLatin1String(".")
        || name == QLatin1String("..");
}

// A file-manager row: no separator line, grey while selected.
class KDFileManagerCell : public ui::TableViewCell {
public:
    KDFileManagerCell()
        : ui::TableViewCell(ui::TableViewCell::Style::Default, QLatin1String(kCellIdentifier))
    {
        textLabel()->setFont(ui::Label::systemFont(16));
        textLabel()->setNumberOfLines(2);
        textLabel()->setLineBreakMode(ui::Label::LineBreakMode::TruncateTail);
        auto* selection = new QWidget;
        // A plain child QWidget does not paint its palette's window colour unless this is on;
        // without it the grey would not show.
        selection->setAutoFillBackground(true);
        QPalette palette = selection->palette();
        palette.setColor(QPalette::Window, QColor(217, 217, 217));
        selection->setPalette(palette);
        setSelectedBackgroundView(selection);
    }

protected:
    // Left empty so that the base class's own painting does not run.
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

KDFileManager::KDFileManager(const QString& folder, QObject* parent)
    : KDFileManager(QFile::encodeName(folder), parent)
{
}

KDFileManager::KDFileManager(const QByteArray& folderPath, QObject* parent)
    : ui::ViewController(parent)
    , m_folderPath(folderPath)
{
    // Only a suffix at the very end is removed and the parent folders stay in the title:
    // "Trips/Rome.images" is titled "Trips/Rome".
    setTitle(folderPath.isEmpty() ? foundation::localized("Documents")
                                  : KDFilesList::normalizedFolderName(folder(), nullptr, nullptr));
    setPreferredContentSize(QSizeF(600, 600));
}

int KDFileManager::state()
{
    return s_state;
}

// The value is not range-checked. With a number outside 0 to 2, showsType() lets only plain
// folders through and folderSuffix() adds nothing.
void KDFileManager::setState(int state)
{
    s_state = state;
}

bool KDFileManager::showsType(int kind, qint32 type)
{
    switch (type) {
    case KDFileTypeFolder:
        return true;
    case KDFileTypeMusicFolder:
    case KDFileTypeMusic:
        return kind == 0;
    case KDFileTypeVideosFolder:
    case KDFileTypeVideo:
    // Subtitles have no kind of their own and are listed beside the videos.
    case KDFileTypeSubtitles:
        return kind == 1;
    case KDFileTypeImagesFolder:
    case KDFileTypeImage:
        return kind == 2;
    default:
        return false;
    }
}

// These must stay among the suffixes KDFilesList::normalizedFolderName knows. A folder made as
// "Clips.videos" is then listed as "Clips" with the videos type, which showsType() accepts for
// kind 1; an unknown suffix would make it a plain folder shown under its full name.
QString KDFileManager::folderSuffix(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral(".music");
    case 1:
        return QStringLiteral(".videos");
    case 2:
        return QStringLiteral(".images");
    default:
        return QString();
    }
}

// Both widgets are children of the returned root and go away with it. No geometry is set here, so
// the calling screen has to place them.
QWidget* KDFileManager::makeTableScreen(ui::TableView** tableView, ui::Toolbar** toolbar)
{
    auto* root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::white);
    root->setPalette(palette);
    *tableView = new ui::TableView(ui::TableViewLayout::Style::Plain, root);
    *toolbar = new ui::Toolbar(root);
    return root;
}

// Sets the two members that viewDidLoad() uses without checking.
QWidget* KDFileManager::loadView()
{
    return makeTableScreen(&m_tableView, &m_toolbar);
}

void KDFileManager::viewDidLoad()
{
    setModalInPresentation(true);
    setPreferredContentSize(QSizeF(600, 600));
    m_tableView->setRowHeight(RowHeight);
    m_tableView->setAllowsMultipleSelection(true);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);

    if (m_folderPath.isEmpty()) {
        // The order of the pictures is the numbering of state(), since the segment index is stored
        // there unchanged: music 0, videos 1, images 2.
        auto* control = new ui::ImageSegmentedControl(
            {namedImage("MusicSmall"), namedImage("VideoSmall"), namedImage("ImageSmall")});
        // Selected before the signal is connected, so restoring the current kind does not trigger
        // a listing.
        control->setSelectedSegmentIndex(state());
        connect(control, &ui::SegmentedControl::valueChanged, this,
                [this](int index) { segmentedControlValueChanged(index); });
        m_segmentedControl = control;
        setLeftBarButton(new ui::CustomViewBarButton(control));
    }

    m_doneButton = ui::Button::barButton(foundation::localized("Done"), true);
    connect(m_doneButton, &QAbstractButton::clicked, this, [this] { onDone(); });
    setRightBarButton(m_doneButton);
    ui::setEscapeButton(m_doneButton);

    m_addButton = ui::Toolbar::systemButton(ui::Toolbar::SystemItem::Add);
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { onCreateFolder(); });
    m_moveButton = ui::Toolbar::systemButton(ui::Toolbar::SystemItem::Organize);
    connect(m_moveButton, &QAbstractButton::clicked, this, [this] { onMove(); });
    m_deleteButton = ui::Toolbar::systemButton(ui::Toolbar::SystemItem::Trash);
    connect(m_deleteButton, &QAbstractButton::clicked, this, [this] { onDelete(); });
    m_toolbar->setItems({m_addButton, nullptr, m_moveButton, nullptr, m_deleteButton});
}

void KDFileManager::viewDidLayoutSubviews()
{
    QWidget* root = view();
    // isHidden() is true only for an explicitly hidden toolbar. isVisible() would also be false
    // while the parent is not yet on screen, and the table would then be laid out over the
    // toolbar's place.
    const int toolbarHeight = !m_toolbar->isHidden() ? int(ui::Toolbar::Height) : 0;
    // A root shorter than the toolbar gives the table height 0, not a negative one.
    m_tableView->setGeometry(0, 0, root->width(), std::max(0, root->height() - toolbarHeight));
    m_toolbar->setGeometry(0, root->height() - toolbarHeight, root->width(), toolbarHeight);
}

void KDFileManager::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Called for its effect: the buttons and the toolbar used below are created with the view.
    view();
    // Listing on each appearance picks up what a pushed screen changed, such as entries moved away
    // or a subfolder's contents.
    updateFilesList();
    m_moveButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    m_toolbar->show();
    viewDidLayoutSubviews();
}

void KDFileManager::updateFilesList()
{
    const int kind = state();
    m_files.clear();
    // browse() returns the entries sorted and the filter keeps their order. A folder that cannot
    // be read gives no entries, hence an empty table and no error.
    for (const KDFilePtr& file : KDFilesList::browse(KDUtils::documentsFolderPath(m_folderPath))) {
        if (file && showsType(kind, file->type()))
            m_files.append(file);
    }
    // The table is null until the view is loaded; the list alone is filled then.
    if (m_tableView)
        m_tableView->reloadData();
}

int KDFileManager::numberOfRowsInSection(ui::TableView*, int)
{
    return int(m_files.size());
}

ui::TableViewCell* KDFileManager::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    // A recycled cell still carries its previous row's content, so text, picture and accessory are
    // all set again below.
    ui::TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(QLatin1String(kCellIdentifier));
    if (!cell)
        cell = new KDFileManagerCell;
    const int row = indexPath.item;
    // A row outside the list still gets a cell, without new content, so the table is not handed a
    // null.
    if (row < 0 || row >= m_files.size())
        return cell;
    const KDFilePtr& file = m_files.at(row);
    cell->textLabel()->setText(file->name());
    cell->imageView()->setImage(imageForType(file->type()));
    if (file->isFolder()) {
        auto* button = new ui::Button;
        button->setImage(namedImage("NextButton"));
        button->resize(30, 30);
        // The row travels with the button and is read when it is pressed. Each folder row gets a
        // new button here, so a recycled cell does not keep an old number.
        button->setProperty("tag", row);
        connect(button, &ui::Button::touchUpInside, this, [this, button] {
            accessoryButtonTapped(button->property("tag").toInt());
        });
        cell->setAccessoryView(button);
    } else {
        // Removes the button left from a folder row when the cell now shows a file.
        cell->setAccessoryView(nullptr);
    }
    return cell;
}

void KDFileManager::didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    // A row has just been selected, so the table need not be asked; after a deselection others may
    // remain, which is why updateButtons() counts there.
    m_moveButton->setEnabled(true);
    m_deleteButton->setEnabled(true);
}

void KDFileManager::didDeselectRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    updateButtons();
}

void KDFileManager::accessoryButtonTappedForRowWithIndexPath(ui::TableView*, const ui::IndexPath& indexPath)
{
    accessoryButtonTapped(indexPath.item);
}

void KDFileManager::updateButtons()
{
    const bool any = m_tableView && !m_tableView->indexPathsForSelectedItems().isEmpty();
    m_moveButton->setEnabled(any);
    m_deleteButton->setEnabled(any);
}

void KDFileManager::accessoryButtonTapped(int row)
{
    // The number comes from a button's tag and is checked against the present list, which may have
    // become shorter.
    if (row < 0 || row >= m_files.size())
        return;
    const KDFilePtr& file = m_files.at(row);
    // By its bytes: the folder's name need not be valid UTF-8.
    const QByteArray path = m_folderPath.isEmpty() ? file->fileSystemPath() : m_folderPath + '/' + file->fileSystemPath();
    if (auto* navigation = qobject_cast<ui::NavigationController*>(parentViewController()))
        navigation->pushViewController(new KDFileManager(path), true);
}

void KDFileManager::segmentedControlValueChanged(int index)
{
    // The kind has to be stored first because updateFilesList() reads it; the buttons come last,
    // as they depend on the selection after the reload.
    setState(index);
    updateFilesList();
    updateButtons();
}

QList<KDFilePtr> KDFileManager::selectedFiles() const
{
    QList<int> rows;
    if (m_tableView) {
        for (const ui::IndexPath& indexPath : m_tableView->indexPathsForSelectedItems())
            rows.append(indexPath.item);
    }
    // Puts the rows in list order whatever order the table reports: 4, 1 becomes 1, 4.
    std::sort(rows.begin(), rows.end());
    QList<KDFilePtr> files;
    for (int row : rows) {
        if (row >= 0 && row < m_files.size())
            files.append(m_files.at(row));
    }
    return files;
}

void KDFileManager::onDone()
{
    dismissViewControllerAnimated(true);
}

void KDFileManager::onDelete()
{
    // The handler below keeps its own copy of this list, so it deletes the entries the question
    // was about even if m_files has been rebuilt meanwhile.
    const QList<KDFilePtr> files = selectedFiles();
    if (files.isEmpty())
        return;
    const QString message = files.size() == 1
        ? withName("Delete \"%@\"?", files.first()->name())
        : foundation::localized("Delete %d items?").replace(QLatin1String("%d"), QString::number(files.size()));
    auto* alert = new ui::AlertController(foundation::localized("Delete"), message, ui::AlertController::StyleAlert);
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleDefault));
    // The answer may come after this screen is gone; the pointer is then null and nothing is
    // deleted.
    QPointer<KDFileManager> self(this);
    alert->addAction(std::make_shared<ui::AlertAction>(
        foundation::localized("Delete"), ui::AlertAction::StyleDestructive, [self, files] {
            if (!self)
                return;
            const QStringList remaining = self->deleteFiles(files);
            if (!remaining.isEmpty()) {
                QStringList quoted;
                for (const QString& name : remaining)
                    quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
                KNAlertUtils::showError(withName("Could not delete %@", quoted.join(QLatin1String(", "))));
            }
            // Needed after a partial failure too, since the other entries are already gone from
            // disk.
            self->updateFilesList();
            self->updateButtons();
        }));
    // An alert that could not be presented has to be freed here.
    if (!presentViewController(alert, true))
        delete alert;
}

// Uses the entry's real name, not name(), which lacks the suffix: the folder shown as "Rock" may
// be "Rock.music" on disk.
QByteArray KDFileManager::entryPath(const KDFilePtr& file) const
{
    return KDUtils::documentsFolderPath(m_folderPath) + '/' + file->fileSystemPath();
}

// One failure does not stop the loop; the remaining entries are still tried.
QStringList KDFileManager::deleteFiles(const QList<KDFilePtr>& files) const
{
    QStringList remaining;
    for (const KDFilePtr& file : files) {
        // A link goes, never what it points to; an entry that is gone
        // already counts as removed.
        if (!KDLocalFileOperations::removeItem(entryPath(file)))
            remaining.append(file->name());
    }
    return remaining;
}

void KDFileManager::onCreateFolder()
{
    auto* alert = new ui::AlertController(foundation::localized("Create a new folder"),
                                          foundation::localized("Enter folder name:"), ui::AlertController::StyleAlert);
    alert->addTextField([](QLineEdit* field) {
        // Sentence capitalisation has no counterpart on a desktop keyboard.
        Q_UNUSED(field);
    });
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleDefault));
    QPointer<KDFileManager> self(this);
    // The action is held by the alert itself, so it refers to it weakly. If the alert is gone when
    // the handler runs, the name stays empty and no folder is made.
    QPointer<ui::AlertController> weakAlert(alert);
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("OK"), ui::AlertAction::StyleDefault,
                                                       [self, weakAlert] {
                                                           if (!self)
                                                               return;
                                                           QString name;
                                                           if (weakAlert && !weakAlert->textFields().isEmpty())
                                                               name = weakAlert->textFields().first()->text();
                                                           self->createFolder(name);
                                                       }));
    if (!presentViewController(alert, true))
        delete alert;
}

// An empty name creates nothing and reports nothing. Otherwise "Rock" typed while music is shown
// becomes "Rock.music" and is listed as "Rock". A suffix the user typed is not recognised:
// "Rock.music" becomes "Rock.music.music" and appears as "Rock.music". If the name is already
// taken, mkdir fails and the general error is shown.
void KDFileManager::createFolder(const QString& name)
{
    if (!name.isEmpty()) {
        if (isRefusedFolderName(name)) {
            KNAlertUtils::showError(foundation::localized(
                "Could not create folder: a folder name cannot be \".\" or \"..\" or contain \"/\""));
        } else {
            const QByteArray path =
                KDUtils::documentsFolderPath(m_folderPath) + '/' + QFile::encodeName(name + folderSuffix(state()));
            // One level only: a missing parent makes this fail too.
            if (::mkdir(path.constData(), 0777) != 0)
                KNAlertUtils::showError(foundation::localized("Could not create folder"));
        }
    }
    updateFilesList();
    updateButtons();
}

void KDFileManager::onMove()
{
    const QList<KDFilePtr> files = selectedFiles();
    if (files.isEmpty())
        return;
    // Full paths are passed on, so the folder picker does not depend on this screen's rows or
    // selection.
    QList<QByteArray> paths;
    for (const KDFilePtr& file : files)
        paths.append(entryPath(file));
    if (auto* navigation = qobject_cast<ui::NavigationController*>(parentViewController()))
        navigation->pushViewController(new KDFoldersTree(m_folderPath, paths), true);
}
