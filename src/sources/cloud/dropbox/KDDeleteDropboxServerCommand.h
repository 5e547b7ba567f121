#pragma once

#include "sources/cloud/KDDeleteCloudServerCommand.h"

// Deletes a Dropbox account after the confirmation, which names the account
// as its row showed it when the list was built; "Delete" unlinks the token uid.
class KDDeleteDropboxServerCommand : public KDDeleteCloudServerCommand {
public:
    static std::shared_ptr<KDDeleteDropboxServerCommand> commandWithTokenUid(const QString& tokenUid,
                                                                            const QString& serverName);
    QString tokenUid() const { return m_tokenUid; }
    QString serverName() const { return m_serverName; }

    QString confirmationName() const override { return m_serverName; }
    void deleteServer() override;

private:
    QString m_tokenUid;
    QString m_serverName;
};
