#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "sources/local/KDFile.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

class QAbstractButton;

namespace ui {
class SegmentedControl;
class Toolbar;
}

// The file manager of the Documents folder. `folder` is relative to
// Documents; a null or empty folder is the root, titled "Documents".
//
// It shows one kind of media at a time (state(): 0 music, 1 videos, 2 images)
// besides the plain folders; several rows can be selected and deleted or
// moved into another folder (KDFoldersTree); new folders get the type suffix
// of the kind shown. A folder row's button opens that folder in a new file
// manager pushed on the same navigation controller.
class KDFileManager : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    static constexpr qreal RowHeight = 56;

    explicit KDFileManager(const QString& folder = QString(), QObject* parent = nullptr);
    // The same for a folder given as the file system's bytes.
    explicit KDFileManager(const QByteArray& folderPath, QObject* parent = nullptr);

    // The decoded text of folderPath().
    QString folder() const { return QFile::decodeName(m_folderPath); }
    // The folder as the file system's bytes: what is listed and changed.
    QByteArray folderPath() const { return m_folderPath; }

    // The kind of media shown (0 music, 1 videos, 2 images), one value for
    // the whole process; 0 at start, not kept across launches.
    static int state();
    static void setState(int state);

    // Whether entries of `type` (KDFileType) are listed while `kind` is shown:
    // plain folders always, otherwise the folders and files of that kind.
    static bool showsType(int kind, qint32 type);
    // The suffix a folder created while `kind` is shown gets (".music",
    // ".videos", ".images"); empty for an unknown kind.
    static QString folderSuffix(int kind);

    // The rows, in listing order.
    const QList<KDFilePtr>& files() const { return m_files; }

    // Created with the view.
    ui::TableView* tableView() const { return m_tableView; }
    ui::Toolbar* toolbar() const { return m_toolbar; }
    QAbstractButton* moveButton() const { return m_moveButton; }
    QAbstractButton* deleteButton() const { return m_deleteButton; }
    QAbstractButton* addButton() const { return m_addButton; }
    QAbstractButton* doneButton() const { return m_doneButton; }
    // At the root only; nullptr below it.
    ui::SegmentedControl* segmentedControl() const { return m_segmentedControl; }

    // Lists the folder again (plain folders and the entries of the shown
    // kind) and reloads the table.
    void updateFilesList();

    // Actions.
    void onDone();
    void onMove();
    void onDelete();
    void onCreateFolder();
    void segmentedControlValueChanged(int index);
    // A folder row's button: opens the folder of row `row`.
    void accessoryButtonTapped(int row);

    void viewWillAppear(bool animated) override;

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didDeselectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath);

    // A white screen holding a plain table and a bottom toolbar, laid out by
    // the screen; shared with the folder picker.
    static QWidget* makeTableScreen(ui::TableView** tableView, ui::Toolbar** toolbar);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    // The selected entries, in row order.
    QList<KDFilePtr> selectedFiles() const;
    // Removes the entries; answers the display names of those that remain.
    QStringList deleteFiles(const QList<KDFilePtr>& files) const;
    // The absolute path of a listed entry, as the file system's bytes.
    QByteArray entryPath(const KDFilePtr& file) const;
    void createFolder(const QString& name);
    void updateButtons();

    QByteArray m_folderPath;
    QList<KDFilePtr> m_files;
    ui::TableView* m_tableView = nullptr;
    ui::Toolbar* m_toolbar = nullptr;
    QAbstractButton* m_moveButton = nullptr;
    QAbstractButton* m_deleteButton = nullptr;
    QAbstractButton* m_addButton = nullptr;
    QAbstractButton* m_doneButton = nullptr;
    ui::SegmentedControl* m_segmentedControl = nullptr;
};
