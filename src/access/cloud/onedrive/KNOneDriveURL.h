#pragma once

#include "model/KNURL.h"
#include "model/KNURLParts.h"

#include <QString>

#include <memory>

class KDOneDriveServer;

// An item of a linked OneDrive account:
//   onedrive://<account id>/<item id>              (the account's own drive)
//   onedrive://<account id>/<item id>?<drive id>   (an item of another drive)
// The stored string is kept exactly as given.
class KNOneDriveURL : public virtual KNURL {
public:
    // Accepts a well-formed URL string whose scheme is exactly "onedrive" and
    // which has a host.
    static std::shared_ptr<KNOneDriveURL> initWithString(const QString& string);

    // The account identifier as host, "/" + the item identifier as path and,
    // when `driveId` is not empty, the drive identifier as the whole query;
    // nullptr when no address can be formed (no account identifier).
    static std::shared_ptr<KNOneDriveURL> initWithServerId(const QString& serverId,
                                                           const QString& driveId,
                                                           const QString& identifier);

    QString string() const override { return m_string; }
    // The parsed pieces of string().
    const KNURLParts& parts() const { return m_parts; }

    // The account (the host, decoded), the item (the path without its leading
    // "/", decoded) and the drive (the query as written; null when none).
    QString serverId() const;
    QString identifier() const;
    QString driveId() const;

    // The item's download address from the Graph service (no token); at once
    // on the calling thread with nothing when the account is not signed in;
    // otherwise later, on the main queue when asked on the main thread, else
    // on the global queue. Any thread.
    void generateURLWithCompletion(URLCompletion completion) override;

protected:
    // The signed-in account of the host; nullptr when there is none.
    std::shared_ptr<KDOneDriveServer> account() const;

    KNOneDriveURL(const QString& string, const KNURLParts& parts);

    static std::optional<KNURLParts> accept(const QString& string);
    // The parts of initWithServerId's address; nullopt without an account.
    static std::optional<KNURLParts> makeParts(const QString& serverId, const QString& driveId,
                                               const QString& identifier);

private:
    QString m_string;
    KNURLParts m_parts;
};
