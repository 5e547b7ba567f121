/*
 * Describes the music player's settings screen as data, a single section with a single switch row,
 * and makes sure the screen's class is registered.
 */
#include "player/music/KDMusicPlayerSettingsCommand.h"

#include "platform/foundation/Localization.h"
#include "player/music/KDMusicPlayerSettingsViewController.h"
#include "player/music/KDNativeMusicPlayerSwitchCommand.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

KDMusicPlayerSettingsCommand::KDMusicPlayerSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
    // Runs on every construction, but registerClass() does its work only the first time.
    KDMusicPlayerSettingsViewController::registerClass();
}

QList<KDSettingsSectionPtr> KDMusicPlayerSettingsCommand::sections()
{
    // QT_TRANSLATE_NOOP only marks the literals for the translation tools and leaves them
    // unchanged, so localized() receives the source text.
    auto element = std::make_shared<KDSettingsListElement>(
        foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Native Formats Decoder")),
        foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "(mp3, aac, wav, aif, flac)")),
        QStringLiteral("%ResourcesNamed%/Toolbar/Settings/AudioWave"),
        std::make_shared<KDNativeMusicPlayerSwitchCommand>());
    element->style = KDSettingsListElement::StyleSubtitle;
    return {std::make_shared<KDSettingsSection>(QString(), QList<KDSettingsListElementPtr>{element})};
}
