#pragma once

#include <QByteArray>
#include <QString>

// Where the application keeps its files, and small file helpers.
// The folders are read from the application home on every call (cheap), so
// they follow a home switched while the process runs. Any thread.
class KDUtils {
public:
    static QString documentsDirectory();

    // The Documents folder joined with `name`; the folder itself for a null
    // or empty name.
    static QString documentsFile(const QString& name);
    // The same as documentsFile(); the folder is not created.
    static QString documentsFolder(const QString& folder);
    // The Documents folder joined with `folder` and then `file`; a null or
    // empty part is left out.
    static QString documentsFolder(const QString& folder, const QString& file);
    // documentsFolder() for a folder given as the file system's bytes, which
    // need not be valid UTF-8; the result is bytes too.
    static QByteArray documentsFolderPath(const QByteArray& folder);

    // The caches folder joined with `name` (the folder itself for null/empty).
    static QString cacheFile(const QString& name);
    // The application-support folder joined with `name` (the folder itself for
    // null/empty); the folder is not created.
    static QString applicationSupportFile(const QString& name);

    // Marks the item as excluded from backups (a user extended attribute,
    // "user.vantroc.exclude-from-backup" = "1"). Failures are ignored.
    static void addSkipBackupAttributeToItemAtPath(const QString& path);
    // The same for a path given as the file system's bytes.
    static void addSkipBackupAttributeToItemAtPath(const QByteArray& path);
    // Marks every entry directly inside Documents, hidden ones and names
    // that are not valid UTF-8 included; nothing deeper.
    static void addSkipBackupAttributeToDocumentsEntries();

    // The UTF-8 bytes of the string.
    static QByteArray cStringFromString(const QString& string);
};
