#pragma once

#include "browser/KDCommand.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// "Rename" of a Documents file or folder row. A folder keeps its type suffix
// (Concerts.music renamed to Live becomes Live.music), a file its extension; a
// video takes its subtitle files along unless another video of the folder
// uses them too. An existing item is never replaced. The open list sees the
// change through its file monitor.
class KDRenameLocalCommand : public KDCommand {
public:
    KDRenameLocalCommand();

    // A command acting on the folder `folder` (relative to Documents).
    static std::shared_ptr<KDRenameLocalCommand> commandWithFolder(const QString& folder);
    // The same for a folder given as the file system's bytes.
    static std::shared_ptr<KDRenameLocalCommand> commandWithFolderPath(const QByteArray& folderPath);

    // The decoded text of folderPath().
    QString folder() const { return QFile::decodeName(m_folderPath); }
    void setFolder(const QString& folder) { m_folderPath = QFile::encodeName(folder); }
    // The folder as the file system's bytes, which need not be valid UTF-8.
    QByteArray folderPath() const { return m_folderPath; }
    void setFolderPath(const QByteArray& folderPath) { m_folderPath = folderPath; }

    // Asks for the new name in an alert on the top-most screen, then renames
    // the folder of the command, or the record's file when there is no folder.
    void executeWithMedia(const KDMediaInfoPtr& media) override;

    // What the OK button does with the typed name. Failures show the error
    // "Could not rename \"<old name>\"" and leave the disk as it was.
    void renameTo(const KDMediaInfoPtr& media, const QString& newName);

    // The name the text field starts with: the folder's last component
    // without type suffix, or the record's file name without extension.
    QString oldName(const KDMediaInfoPtr& media) const;

private:
    void renameFolder(const QString& oldName, const QString& newName);
    void renameFile(const KDMediaInfoPtr& media, const QString& oldName, const QString& newName);

    QByteArray m_folderPath;
};
