#pragma once
#include "access/ftp/KNFTPCredentials.h"

#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// A private local copy of a small FTP file, for a consumer that takes only
// addresses it opens itself (the engine's subtitle files): fetched with the
// login given, which stays in memory, into a folder of its own that only this
// user may enter, as a file only this user may read, under the file's name on
// the server (the engine names the track by it). Removed with the object.
class KNFTPLocalCopy {
public:
    // Blocks until the whole file is here; null when the transfer failed or
    // the copy could not be written (the reason is logged, never the login).
    // Any thread.
    static std::unique_ptr<KNFTPLocalCopy> fetch(const QUrl& url, const KNFTPCredentials& login,
                                                 int stallTimeoutMs = 10000);

    QString path() const { return m_path; }

private:
    KNFTPLocalCopy() = default;

    QTemporaryDir m_dir;
    QString m_path;
};
