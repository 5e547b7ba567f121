#pragma once

#include <QFileDevice>
#include <QString>

namespace foundation {

// What the program keeps in its home is the user's alone: the folders it
// makes are 0700 and the files it writes 0600, whatever the umask. Existing
// entries are tightened in place; symbolic links are never followed or
// changed, and entries of another owner are left as they are.
class PrivateFiles {
public:
    static constexpr QFileDevice::Permissions kFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    static constexpr QFileDevice::Permissions kFolderPermissions = kFilePermissions | QFileDevice::ExeOwner;

    // Creates the folder `path` and any missing parent; each folder made here
    // is 0700, folders that already exist keep their mode. True when `path`
    // is a folder afterwards.
    static bool makeFolder(const QString& path);
    // The same; on failure *failedFolder gets the folder that could not be
    // made and *failure why, as an errno value: ENOTDIR for an entry that is
    // not a folder, ELOOP for a loop of symbolic links, ENOENT for a link to
    // nothing, else the error of mkdir (ENOSPC, EACCES, EROFS...).
    static bool makeFolder(const QString& path, QString* failedFolder, int* failure);

    // Restricts an open file to its owner. On a QSaveFile call it before the
    // first byte goes in: the committed file keeps these permissions.
    static bool restrict(QFileDevice& file);
    // Restricts the file at `path` (not a link) to its owner.
    static bool restrict(const QString& path);

    // Takes group and other access away from `path` and, when `recursive`,
    // from everything below it. A link, at `path` or below it, is skipped.
    static void tighten(const QString& path, bool recursive);
};

} // namespace foundation
