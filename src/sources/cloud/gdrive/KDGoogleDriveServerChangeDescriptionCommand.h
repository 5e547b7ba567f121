#pragma once

#include "access/cloud/gdrive/KDGoogleDriveServer.h"
#include "sources/cloud/KDClouServerChangeDescriptionCommand.h"

// The description of a Google Drive account record: offers its description,
// else its name.
class KDGoogleDriveServerChangeDescriptionCommand : public KDClouServerChangeDescriptionCommand {
public:
    explicit KDGoogleDriveServerChangeDescriptionCommand(const KDGoogleDriveServerPtr& server);
};
