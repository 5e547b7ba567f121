#pragma once

#include "access/cloud/gdrive/KDGoogleDriveServer.h"
#include "sources/cloud/KDDeleteCloudServerCommand.h"

// Deletes a Google Drive account after the confirmation, which names the
// account by its name (also when the row shows a description).
class KDDeleteGoogleDriveServerCommand : public KDDeleteCloudServerCommand {
public:
    static std::shared_ptr<KDDeleteGoogleDriveServerCommand> commandWithServer(const KDGoogleDriveServerPtr& server);
    KDGoogleDriveServerPtr server() const { return m_server; }

    QString confirmationName() const override { return m_server ? m_server->name() : QString(); }
    void deleteServer() override;

private:
    KDGoogleDriveServerPtr m_server;
};
