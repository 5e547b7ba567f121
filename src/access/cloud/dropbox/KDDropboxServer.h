#pragma once

#include "platform/foundation/KeyedArchiver.h"

#include <QString>

#include <memory>

namespace cloud {
class DropboxUserClient;
}

// One linked Dropbox account. Its token uid is the key of the account
// everywhere: the serverID of its media records, the host of its URL strings,
// the value of the removal notification. Archived with the keys "tokenUid"
// (required), "name", "email" and "serverDescription"; the token itself stays
// in the Dropbox client's token store.
class KDDropboxServer : public foundation::Coding, public std::enable_shared_from_this<KDDropboxServer> {
public:
    explicit KDDropboxServer(const QString& tokenUid);

    QString tokenUid() const { return m_tokenUid; }
    QString name() const { return m_name; }
    void setName(const QString& v) { m_name = v; }
    QString email() const { return m_email; }
    void setEmail(const QString& v) { m_email = v; }
    QString serverDescription() const { return m_serverDescription; }
    // A changed description is announced with "dropboxServerInfoUpdatedNotification"
    // and the manager's list is saved; the same text again does nothing.
    void setServerDescription(const QString& v);

    // The account's client (not archived). Setting it asks Dropbox for the
    // account's name and e-mail once, unless the record has one of them: on
    // an answer they are set, "dropboxServerInfoUpdatedNotification" is
    // posted and the list is saved; a failure is not retried.
    std::shared_ptr<cloud::DropboxUserClient> client() const { return m_client; }
    void setClient(std::shared_ptr<cloud::DropboxUserClient> client);
    void updateAccountInfo();

    // Not archived: set once the account information was asked for.
    bool updateInProgress() const { return m_updateInProgress; }
    void setUpdateInProgress(bool v) { m_updateInProgress = v; }

    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    // nullptr when "tokenUid" is missing or not a string.
    static std::shared_ptr<KDDropboxServer> initWithCoder(foundation::KeyedUnarchiver& coder);
    static void registerArchiveClass();

private:
    QString m_tokenUid;
    QString m_name;
    QString m_email;
    QString m_serverDescription;
    bool m_updateInProgress = false;
    std::shared_ptr<cloud::DropboxUserClient> m_client;
};

using KDDropboxServerPtr = std::shared_ptr<KDDropboxServer>;
