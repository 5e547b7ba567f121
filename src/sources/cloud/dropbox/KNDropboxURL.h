#pragma once

#include "model/KNURL.h"
#include "model/KNURLParts.h"

#include <QString>

#include <memory>

// A file of a linked Dropbox account: dropbox://<token uid>/<Dropbox path>.
// The stored string is kept exactly as given.
class KNDropboxURL : public virtual KNURL {
public:
    // Accepts a well-formed URL string whose scheme is exactly "dropbox" and
    // which has a host.
    static std::shared_ptr<KNDropboxURL> initWithString(const QString& string);

    // The account's token uid as host and the file's path ("/" put in front
    // when missing); nullptr when no address can be formed (no token uid).
    static std::shared_ptr<KNDropboxURL> initWithDropboxTokenUid(const QString& tokenUid,
                                                                 const QString& path);

    QString string() const override { return m_string; }

    // The account's token uid and the file's path, percent-decoded.
    QString tokenUid() const;
    QString path() const;

    void generateURLWithCompletion(URLCompletion completion) override;

protected:
    KNDropboxURL(const QString& string, const KNURLParts& parts);

    static std::optional<KNURLParts> accept(const QString& string);
    static QString makeString(const QString& tokenUid, const QString& path);

private:
    QString m_string;
    KNURLParts m_parts;
};
