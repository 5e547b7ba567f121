/*
 * Offers the preferred subtitle language as a list of rows and stores the one chosen. The entries
 * are the same as for the audio language, but the choice is read and written separately, so the
 * two can differ.
 */
#include "player/video/KDVideoPlayerPreferredSubtitlesLanguageSettingsCommand.h"

#include "platform/foundation/Localization.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

KDVideoPlayerPreferredSubtitlesLanguageSettingsCommand::KDVideoPlayerPreferredSubtitlesLanguageSettingsCommand(
    Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QList<KDSettingsSectionPtr> KDVideoPlayerPreferredSubtitlesLanguageSettingsCommand::sections()
{
    const std::optional<QString> current = KNVideoPlayerSettings::preferredSubtitlesLanguage().value;
    QList<KDSettingsListElementPtr> items;
    for (const KNVideoPlayerSettings::PreferredLanguage& language : KNVideoPlayerSettings::preferredLanguages()) {
        // The command keeps its own copy of the entry, so it stays usable after this list is gone.
        auto element = std::make_shared<KDSettingsListElement>(
            language.localizedName, QString(), QString(),
            std::make_shared<KDVideoPlayerSetPreferredSubtitlesLanguageSettingsCommand>(language));
        // Values are compared, not localised names; for "Off" both optionals are empty and so
        // equal.
        element->selected = language.value == current;
        items.append(element);
    }
    return {std::make_shared<KDSettingsSection>(
        foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Preferred Language")), items)};
}

KDVideoPlayerSetPreferredSubtitlesLanguageSettingsCommand::KDVideoPlayerSetPreferredSubtitlesLanguageSettingsCommand(
    const KNVideoPlayerSettings::PreferredLanguage& language)
    : KDSettingsCommand(Type::Execute)
    , m_language(language)
{
}

void KDVideoPlayerSetPreferredSubtitlesLanguageSettingsCommand::execute(ui::ViewController*)
{
    // The setter runs before the notification so that rebuilt rows see the new choice.
    KNVideoPlayerSettings::setPreferredSubtitlesLanguage(m_language);
    postReloadNotification();
}
