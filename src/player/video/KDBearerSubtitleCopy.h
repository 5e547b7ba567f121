#pragma once

#include <QString>
#include <QUrl>

#include <memory>

// A private local copy of a small http(s) file that needs a bearer token
// (a cloud subtitle), or of any https one, for the engine, which opens
// subtitle files by address, cannot send the token and would follow a
// redirect from https down to http: read through vlc::HttpMediaReader (which
// renews a refused token once and never leaves https), into a folder only
// this user may enter, as a file only this user may read. Removed with the
// object. The token, null for none, stays in memory.
class KDBearerSubtitleCopy {
public:
    // Blocks until the file is here; null on failure or past `maxBytes`.
    // The reader's reason for a failure it knows (a certificate not trusted,
    // a redirect refused...) goes to the log, and to `failureReason` when
    // given. Any thread but the main one (a renewal waits for the main
    // thread).
    static std::shared_ptr<KDBearerSubtitleCopy> fetch(const QUrl& url, const QString& token,
                                                       qint64 maxBytes = 16 * 1024 * 1024,
                                                       QString* failureReason = nullptr);
    QString path() const { return m_path; }

private:
    struct Folder;
    std::shared_ptr<Folder> m_folder;
    QString m_path;
};
