#pragma once

#include "browser/KDCommand.h"

#include <QString>

// "Play Folder" / "Add Folder To Playback" of a Documents folder row.
class KDPlayMusicFolderCommand : public KDCommand {
public:
    KDPlayMusicFolderCommand();

    // Plays every music file below `folder` (relative to Documents).
    static std::shared_ptr<KDPlayMusicFolderCommand> commandWithFolder(const QString& folder);
    // Appends them to the device music queue instead.
    static std::shared_ptr<KDPlayMusicFolderCommand> addFolderCommand(const QString& folder);

    QString folder() const { return m_folder; }
    void setFolder(const QString& folder) { m_folder = folder; }
    bool addFolder() const { return m_addFolder; }
    void setAddFolder(bool addFolder) { m_addFolder = addFolder; }

private:
    QString m_folder;
    bool m_addFolder = false;
};
