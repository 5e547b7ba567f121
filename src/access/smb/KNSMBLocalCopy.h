#pragma once

#include "access/smb/KNSMBCredentials.h"

#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// A private local copy of a small SMB file, for a consumer that takes only
// addresses it opens itself (the engine's subtitle files): read through the
// SMB reader with the log-on given, which stays in memory, into a folder of
// its own that only this user may enter, as a file only this user may read,
// under the file's name on the server (the engine names the track by it).
// Removed with the object.
class KNSMBLocalCopy {
public:
    // Blocks until the whole file is here; null when it could not be read
    // whole or the copy could not be written. Any thread but the main one.
    static std::unique_ptr<KNSMBLocalCopy> fetch(const QUrl& url, const KNSMBCredentials& login);

    QString path() const { return m_path; }

private:
    KNSMBLocalCopy() = default;

    QTemporaryDir m_dir;
    QString m_path;
};
