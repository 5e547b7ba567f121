#pragma once

#include "sources/cloud/KDClouServerChangeDescriptionCommand.h"
#include "sources/cloud/gdrive/KDGoogleDriveServer.h"

// The description of a Google Drive account record: offers its description,
// else its name.
class KDGoogleDriveServerChangeDescriptionCommand : public KDClouServerChangeDescriptionCommand {
public:
    explicit KDGoogleDriveServerChangeDescriptionCommand(const KDGoogleDriveServerPtr& server);
};
