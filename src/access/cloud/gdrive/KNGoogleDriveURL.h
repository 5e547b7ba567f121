#pragma once

#include "model/KNURL.h"
#include "model/KNURLParts.h"

#include <QString>

#include <memory>

// A file of a linked Google Drive account: googledrive://<server id>/<file id>.
// The stored string is kept exactly as given.
class KNGoogleDriveURL : public virtual KNURL, public std::enable_shared_from_this<KNGoogleDriveURL> {
public:
    // Accepts a well-formed URL string whose scheme is exactly "googledrive"
    // and which has a host.
    static std::shared_ptr<KNGoogleDriveURL> initWithString(const QString& string);

    // The account's server id as host and "/" + the Drive file id as path;
    // nullptr when no address can be formed (no server id).
    static std::shared_ptr<KNGoogleDriveURL> initWithServerId(const QString& serverId,
                                                              const QString& fileId);

    QString string() const override { return m_string; }

    // The account's server id (the host) and the file id (the path without its
    // leading "/"), percent-decoded.
    QString serverId() const;
    QString fileId() const;

    // The address of the file's contents (<api>/drive/v3/files/<id>?alt=media)
    // with a fresh access token of the account (renewed first when expired);
    // nothing when the account is gone or no token can be had. Completes
    // later, on the main queue when asked on the main thread, else on the
    // global queue.
    void generateURLWithCompletion(URLCompletion completion) override;

protected:
    KNGoogleDriveURL(const QString& string, const KNURLParts& parts);

    static std::optional<KNURLParts> accept(const QString& string);
    static QString makeString(const QString& serverId, const QString& fileId);

private:
    QString m_string;
    KNURLParts m_parts;
};
