#pragma once

#include "settings/KDSettingsCommand.h"

// The root settings list, in five sections: "Interface" (sorting, view mode,
// icon set, background, application icon), "Players" (music and video
// player, history), "DLNA" (remote access, other), "SMB" (SMB 2/3) and
// "Feedback" (support mail while the desktop can send mail, review page).
// Rebuilt from the stores at every call. The player, DLNA and SMB screens are
// the ones their parts list in KDSettingsCatalogue; a row nobody listed is
// left out, and so is a section left without rows.
class KDGeneralSettingsCommand : public KDSettingsCommand {
public:
    explicit KDGeneralSettingsCommand(Type type = Type::Execute, const QString& uiClass = QString());

    QList<KDSettingsSectionPtr> sections() override;
};
