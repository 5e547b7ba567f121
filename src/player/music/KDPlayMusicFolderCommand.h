#pragma once

#include "browser/KDCommand.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// "Play Folder" / "Add Folder To Playback Queue" of a Documents folder row: every
// music file below the folder, at any depth, on this device. A DLNA renderer
// or a Cast target only gets its warning.
class KDPlayMusicFolderCommand : public KDCommand {
public:
    KDPlayMusicFolderCommand(); // type 2, "Play Folder"

    // Plays every music file below `folder` (relative to Documents).
    static std::shared_ptr<KDPlayMusicFolderCommand> commandWithFolder(const QString& folder);
    // Appends them to the device music queue instead.
    static std::shared_ptr<KDPlayMusicFolderCommand> addFolderCommand(const QString& folder);
    // The same two for a folder given as the file system's bytes.
    static std::shared_ptr<KDPlayMusicFolderCommand> commandWithFolderPath(const QByteArray& folderPath);
    static std::shared_ptr<KDPlayMusicFolderCommand> addFolderPathCommand(const QByteArray& folderPath);

    // The decoded text of folderPath().
    QString folder() const { return QFile::decodeName(m_folderPath); }
    void setFolder(const QString& folder) { m_folderPath = QFile::encodeName(folder); }
    // The folder as the file system's bytes, which need not be valid UTF-8.
    QByteArray folderPath() const { return m_folderPath; }
    void setFolderPath(const QByteArray& folderPath) { m_folderPath = folderPath; }
    bool addFolder() const { return m_addFolder; }
    // Also names the command.
    void setAddFolder(bool addFolder);

    // The record is not used: the command acts on its folder.
    void executeWithMedia(const KDMediaInfoPtr& media) override;

    // The music records of every file below `folder` of Documents, at any
    // depth, in listing order: type 100, location 100, file name, title
    // without extension, a KDLocalURL of the path relative to Documents,
    // native by extension, tags still to be read, `path` the file's folder.
    // Empty when the folder cannot be listed or lies outside Documents.
    static QList<KDMediaInfoPtr> musicRecordsInFolder(const QString& folder);
    // The same for a folder given as the file system's bytes; files are
    // reached by their bytes too, whether or not their names are valid UTF-8.
    static QList<KDMediaInfoPtr> musicRecordsInFolderPath(const QByteArray& folder);


private:
    QByteArray m_folderPath;
    bool m_addFolder = false;
};
