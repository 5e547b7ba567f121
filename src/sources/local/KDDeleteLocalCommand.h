#pragma once

#include "browser/KDCommand.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// "Delete" of a Documents file or folder row: after a confirmation, removes
// the folder with everything in it, or the record's file with its subtitle
// files (except those another video of the folder uses too). A failure shows
// the error "Could not delete \"<name>\"". The open list sees the change
// through its file monitor.
class KDDeleteLocalCommand : public KDCommand {
public:
    KDDeleteLocalCommand();

    // A command acting on the folder `folder` (relative to Documents).
    static std::shared_ptr<KDDeleteLocalCommand> commandWithFolder(const QString& folder);
    // The same for a folder given as the file system's bytes.
    static std::shared_ptr<KDDeleteLocalCommand> commandWithFolderPath(const QByteArray& folderPath);

    // The decoded text of folderPath().
    QString folder() const { return QFile::decodeName(m_folderPath); }
    void setFolder(const QString& folder) { m_folderPath = QFile::encodeName(folder); }
    // The folder as the file system's bytes, which need not be valid UTF-8.
    QByteArray folderPath() const { return m_folderPath; }
    void setFolderPath(const QByteArray& folderPath) { m_folderPath = folderPath; }

    // Asks in an alert on the top-most screen, then deletes.
    void executeWithMedia(const KDMediaInfoPtr& media) override;

    // What the Delete button does.
    void deleteItem(const KDMediaInfoPtr& media);

    // The name the question and the error show: the folder's last component
    // without type suffix, or the record's file name.
    QString displayName(const KDMediaInfoPtr& media) const;

private:
    QByteArray m_folderPath;
};
