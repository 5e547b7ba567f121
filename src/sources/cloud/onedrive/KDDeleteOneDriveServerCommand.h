#pragma once

#include "access/cloud/onedrive/KDOneDriveServer.h"
#include "sources/cloud/KDDeleteCloudServerCommand.h"

// Deletes a OneDrive account after the confirmation, which names the account
// by its name (also when the row shows a description).
class KDDeleteOneDriveServerCommand : public KDDeleteCloudServerCommand {
public:
    static std::shared_ptr<KDDeleteOneDriveServerCommand> commandWithServer(const KDOneDriveServerPtr& server);
    KDOneDriveServerPtr server() const { return m_server; }

    QString confirmationName() const override { return m_server ? m_server->name() : QString(); }
    void deleteServer() override;

private:
    KDOneDriveServerPtr m_server;
};
