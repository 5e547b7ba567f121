#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "sources/local/KDFolder.h"

#include <QList>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QAbstractButton;

namespace ui {
class Toolbar;
}

// The folder picker of the file manager: every folder of Documents that can
// take entries of the shown kind (KDFileManager::state()), as an indented
// tree under the Documents root. Choosing one and Move moves the entries
// there; the picker is then popped.
class KDFoldersTree : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    // `folder`: the folder the entries are in, relative to Documents (null or
    // empty for the root); `files`: the absolute paths of the entries as the
    // file system's bytes (names need not be valid UTF-8). Walks Documents at
    // once.
    KDFoldersTree(const QString& folder, const QList<QByteArray>& files, QObject* parent = nullptr);
    // The same for a folder given as the file system's bytes.
    KDFoldersTree(const QByteArray& folderPath, const QList<QByteArray>& files, QObject* parent = nullptr);

    // Row n of the picker is folders()[n - 1]; row 0 is the Documents root.
    const QList<KDFolderPtr>& folders() const { return m_folders; }
    QList<QByteArray> files() const { return m_files; }
    // The row of the folder the entries are in; -1 when it is not offered.
    qint32 current() const { return m_current; }
    // The chosen row.
    qint32 selected() const { return m_selected; }

    ui::TableView* tableView() const { return m_tableView; }
    ui::Toolbar* toolbar() const { return m_toolbar; }
    QAbstractButton* moveButton() const { return m_moveButton; }
    QAbstractButton* cancelButton() const { return m_cancelButton; }

    // Moves every entry into the chosen folder, stopping at the first that
    // cannot be moved (reported), then pops the picker. Does nothing when no
    // other folder than the current one is chosen.
    void move();
    // Pops the picker without moving anything.
    void cancel();

    void viewWillAppear(bool animated) override;

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void pop();

    QList<QByteArray> m_files;
    QList<KDFolderPtr> m_folders;
    qint32 m_current = -1;
    qint32 m_selected = -1;
    ui::TableView* m_tableView = nullptr;
    ui::Toolbar* m_toolbar = nullptr;
    QAbstractButton* m_moveButton = nullptr;
    QAbstractButton* m_cancelButton = nullptr;
};
