#pragma once

#include "access/cloud/onedrive/KDOneDriveServer.h"
#include "sources/cloud/KDClouServerChangeDescriptionCommand.h"

// The description of a OneDrive account record: offers its description, else
// its name.
class KDOneDriveServerChangeDescriptionCommand : public KDClouServerChangeDescriptionCommand {
public:
    explicit KDOneDriveServerChangeDescriptionCommand(const KDOneDriveServerPtr& server);
};
