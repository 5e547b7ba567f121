#pragma once

#include "settings/KDSettingsCommand.h"

// "Background": a grid of the bundled backgrounds, one picture cell per
// "[thumbnail]" file of res/backgrounds/ in ascending name order, then the
// "Select From Gallery" cell. Opens in a grid of KDBackgroundSettingsCell.
class KDBackgroundSettingsCommand : public KDSettingsCommand {
public:
    static constexpr const char* ThumbnailPrefix = "[thumbnail]";

    explicit KDBackgroundSettingsCommand(Type type = Type::Load,
                                         const QString& uiClass = QStringLiteral(
                                             "KDGridSettingsViewController<KDBackgroundSettingsCell>"));

    // The background a thumbnail file stands for: the rest of the name after
    // the prefix with its extension replaced by "jpg"; null when the rest is
    // not a valid relative URL.
    static QString backgroundNameForThumbnail(const QString& thumbnailFileName);

    QList<KDSettingsSectionPtr> sections() override;
};
