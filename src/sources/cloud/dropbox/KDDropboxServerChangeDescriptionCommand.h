#pragma once

#include "sources/cloud/KDClouServerChangeDescriptionCommand.h"

// The description of a Dropbox account, looked up by its token uid on every
// use: offers its description, else its name, else its e-mail; nothing and no
// saving when no account has that token uid.
class KDDropboxServerChangeDescriptionCommand : public KDClouServerChangeDescriptionCommand {
public:
    explicit KDDropboxServerChangeDescriptionCommand(const QString& tokenUid);
};
