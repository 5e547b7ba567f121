#pragma once

#include "model/KNURL.h"
#include "model/KNURLParts.h"

#include <QString>

#include <memory>

namespace cloud {
class DropboxUserClient;
}

// A file of a linked Dropbox account: dropbox://<token uid>/<Dropbox path>.
// The stored string is kept exactly as given.
class KNDropboxURL : public virtual KNURL, public std::enable_shared_from_this<KNDropboxURL> {
public:
    // Accepts a well-formed URL string whose scheme is exactly "dropbox" and
    // which has a host.
    static std::shared_ptr<KNDropboxURL> initWithString(const QString& string);

    // The account's token uid as host and the file's path ("/" put in front
    // when missing); nullptr when no address can be formed (no token uid).
    static std::shared_ptr<KNDropboxURL> initWithDropboxTokenUid(const QString& tokenUid,
                                                                 const QString& path);

    QString string() const override { return m_string; }
    // The parsed pieces of string().
    const KNURLParts& parts() const { return m_parts; }

    // The account's token uid and the file's path, percent-decoded.
    QString tokenUid() const;
    QString path() const;

    // Asks the account's client for a new temporary link of the file (no
    // token: the link needs none). Completes with an empty address when the
    // account is not linked or the link cannot be had: at once on the
    // caller's thread when the account is missing on the main thread, else
    // later on the main thread when asked there and on the global pool when
    // asked elsewhere.
    void generateURLWithCompletion(URLCompletion completion) override;

protected:
    KNDropboxURL(const QString& string, const KNURLParts& parts);

    static std::optional<KNURLParts> accept(const QString& string);
    // The parts of the address of `path` in the account `tokenUid`; nothing
    // without a token uid.
    static std::optional<KNURLParts> makeParts(const QString& tokenUid, const QString& path);
    // The client of the linked account of this address; nullptr for none.
    std::shared_ptr<cloud::DropboxUserClient> accountClient() const;

private:
    QString m_string;
    KNURLParts m_parts;
};
