#pragma once

#include "model/KNURL.h"

#include <QString>
#include <QUrl>

#include <memory>

// The address of a file or folder on an FTP server: ftp://host[:port]/path.
// The stored string never carries a user or a password: credentials are looked
// up again when a playable address is made, so nothing secret ends up in
// records, archives or logs.
class KNFTPURL : public virtual KNURL {
public:
    // Accepts a well-formed URL string whose scheme is exactly "ftp" and which
    // has a host. User information in the string is dropped.
    static std::shared_ptr<KNFTPURL> initWithString(const QString& string);

    // Builds the address from a manual server's host text (which may carry a
    // port and a path prefix), a folder and a file. `user` and `password` are
    // not part of the address and are not kept.
    static std::shared_ptr<KNFTPURL> initWithHost(const QString& host, const QString& user,
                                                  const QString& password, const QString& folder,
                                                  const QString& file);

    QString string() const override { return m_string; }
    QUrl url() const { return m_url; }

    void generateURLWithCompletion(URLCompletion completion) override;

protected:
    KNFTPURL(const QString& string, const QUrl& url);

private:
    QString m_string;
    QUrl m_url;
};
