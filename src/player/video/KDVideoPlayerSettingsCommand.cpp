/*
 * Assembles the video settings list out of rows that each pair a translated name with the command
 * behind it. The values shown beside the names are read from the settings classes while the list
 * is built, so a change shows up only when sections() is called again. Which rows appear depends
 * on the device idiom and on the automatic subtitles switch.
 */
#include "player/video/KDVideoPlayerSettingsCommand.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/Device.h"
#include "player/video/KDNativeVideoPlayerSwitchCommand.h"
#include "player/video/KDNextVideoAutoplaySwitchCommand.h"
#include "player/video/KDResetPlayedTimeRecordsSettingsCommand.h"
#include "player/video/KDVLCVideoPlayerSettings.h"
#include "player/video/KDVideoPlayerOrientationSettingsCommand.h"
#include "player/video/KDVideoPlayerPreferredAudioLanguageSettingsCommand.h"
#include "player/video/KDVideoPlayerPreferredSubtitlesLanguageSettingsCommand.h"
#include "player/video/KDVideoPlayerSettingsViewController.h"
#include "player/video/KDVideoSubtitlesAutoEnableSwitchCommand.h"
#include "player/video/KNVideoPlayerSettings.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

namespace {

// Both icons are texts with a %ResourcesNamed% placeholder, which is handed on as it stands.
const QString kPlayIcon = QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Play");
const QString kClearIcon = QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Clear");

QString text(const char* english)
{
    return foundation::localized(english);
}

// `name` is the untranslated English text and is localised here; `details` is shown as given, so
// callers translate it first. The style is set after construction and defaults to StyleValue1.
KDSettingsListElementPtr row(const char* name, const QString& details, const QString& icon,
                             const KDSettingsCommandPtr& command, int style = KDSettingsListElement::StyleValue1)
{
    auto element = std::make_shared<KDSettingsListElement>(text(name), details, icon, command);
    element->style = style;
    return element;
}

} // namespace

KDVideoPlayerSettingsCommand::KDVideoPlayerSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
    // The default uiClass refers to the screen by its name only, so the class has to be registered
    // before that name is looked up. Making the command again is harmless, as the registration
    // runs once.
    KDVideoPlayerSettingsViewController::registerClass();
}

QList<KDSettingsSectionPtr> KDVideoPlayerSettingsCommand::sections()
{
    QList<KDSettingsListElementPtr> player;
    // The list of file types is the detail text; the subtitle style puts it under the name, which
    // is why this section gets the taller rows in KDVideoPlayerSettingsViewController.
    player << row(QT_TRANSLATE_NOOP("Vantroc", "Native Player"), text(QT_TRANSLATE_NOOP("Vantroc", "(mp4, mov, m4v, 3gp)")),
                  kPlayIcon, std::make_shared<KDNativeVideoPlayerSwitchCommand>(), KDSettingsListElement::StyleSubtitle);
    player << row(QT_TRANSLATE_NOOP("Vantroc", "Next File Autoplay"), QString(), kPlayIcon,
                  std::make_shared<KDNextVideoAutoplaySwitchCommand>());
    if (ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Phone) {
        // The setting is a raw number that may match no orientation; the row then shows the name
        // of the automatic one instead of failing on an empty optional.
        const auto orientation = KDVLCVideoPlayerSettings::orientationFromRawValue(KDVLCVideoPlayerSettings::orientation())
                                     .value_or(KDVLCVideoPlayerSettings::Orientation::automatic);
        player << row(QT_TRANSLATE_NOOP("Vantroc", "Orientation"), KDVLCVideoPlayerSettings::displayName(orientation),
                      kPlayIcon, std::make_shared<KDVideoPlayerOrientationSettingsCommand>());
    }
    player << row(QT_TRANSLATE_NOOP("Vantroc", "Reset Played Time Records"), QString(), kClearIcon,
                  std::make_shared<KDResetPlayedTimeRecordsSettingsCommand>());

    QList<KDSettingsListElementPtr> audio;
    audio << row(QT_TRANSLATE_NOOP("Vantroc", "Preferred Language"), KNVideoPlayerSettings::preferredAudioLanguageName(),
                 kPlayIcon, std::make_shared<KDVideoPlayerPreferredAudioLanguageSettingsCommand>());

    QList<KDSettingsListElementPtr> subtitles;
    subtitles << row(QT_TRANSLATE_NOOP("Vantroc", "Auto Turn On"), QString(), kPlayIcon,
                     std::make_shared<KDVideoSubtitlesAutoEnableSwitchCommand>());
    // The language row exists only while the switch above is on. The switch command posts the
    // reload notification on a change, which lets the list be rebuilt with or without this row.
    if (KNVideoPlayerSettings::subtitlesAutoEnable()) {
        subtitles << row(QT_TRANSLATE_NOOP("Vantroc", "Preferred Language"),
                         KNVideoPlayerSettings::preferredSubtitlesLanguageName(), kPlayIcon,
                         std::make_shared<KDVideoPlayerPreferredSubtitlesLanguageSettingsCommand>());
    }

    // The player section must stay first: the screen picks the row height by section number, and
    // section 0 is the tall one.
    return {
        std::make_shared<KDSettingsSection>(QString(), player),
        std::make_shared<KDSettingsSection>(text(QT_TRANSLATE_NOOP("Vantroc", "Audio")), audio),
        std::make_shared<KDSettingsSection>(text(QT_TRANSLATE_NOOP("Vantroc", "Subtitles")), subtitles),
    };
}
