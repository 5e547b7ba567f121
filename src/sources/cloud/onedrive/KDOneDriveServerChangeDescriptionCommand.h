#pragma once

#include "sources/cloud/KDClouServerChangeDescriptionCommand.h"
#include "sources/cloud/onedrive/KDOneDriveServer.h"

// The description of a OneDrive account record: offers its description, else
// its name.
class KDOneDriveServerChangeDescriptionCommand : public KDClouServerChangeDescriptionCommand {
public:
    explicit KDOneDriveServerChangeDescriptionCommand(const KDOneDriveServerPtr& server);
};
