#pragma once

#include "platform/cloud/GoogleDriveWire.h"
#include "platform/cloud/RestClient.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace cloud {

// The Drive API (version 3) calls of one account: every request carries a
// fresh access token from the account's provider (RestClient renews an
// expired one first, and once on a 401). Completions run later on the main
// thread; `status` is the HTTP status of a failure (0: no answer).
class GoogleDriveClient {
public:
    GoogleDriveClient(QUrl apiBase, std::shared_ptr<AccessTokenProvider> tokens);

    QUrl apiBase() const { return m_apiBase; }
    std::shared_ptr<AccessTokenProvider> tokens() const { return m_tokens; }
    // The file's contents: <api>/drive/v3/files/<id>?alt=media.
    QUrl mediaUrl(const QString& fileId) const;

    using AboutCompletion = std::function<void(const std::optional<DriveUser>& user, int status)>;
    using ListCompletion = std::function<void(const std::optional<DriveFileList>& list, int status)>;
    using FileCompletion = std::function<void(const std::optional<DriveFile>& file, int status)>;

    // about?fields=user
    void about(AboutCompletion done);
    // files.list with q, orderBy, fields and (when not null) pageToken.
    void listFiles(const QString& q, const QString& orderBy, const QString& fields, const QString& pageToken,
                   ListCompletion done);
    // files.get of `fileId` with `fields`.
    void getFile(const QString& fileId, const QString& fields, FileCompletion done);

private:
    QUrl endpoint(const QString& path) const;
    void get(const QUrl& url, std::function<void(const RestReply&)> done);

    QUrl m_apiBase;
    std::shared_ptr<AccessTokenProvider> m_tokens;
};

} // namespace cloud
