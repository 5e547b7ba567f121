/*
 * Offers the preferred audio language as a list of rows and stores the one chosen. Both sides work
 * through KNVideoPlayerSettings: sections() reads the entries and the present choice, and a row's
 * command writes its entry back and then posts the reload notification.
 */
#include "player/video/KDVideoPlayerPreferredAudioLanguageSettingsCommand.h"

#include "platform/foundation/Localization.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

KDVideoPlayerPreferredAudioLanguageSettingsCommand::KDVideoPlayerPreferredAudioLanguageSettingsCommand(
    Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QList<KDSettingsSectionPtr> KDVideoPlayerPreferredAudioLanguageSettingsCommand::sections()
{
    const std::optional<QString> current = KNVideoPlayerSettings::preferredAudioLanguage().value;
    QList<KDSettingsListElementPtr> items;
    for (const KNVideoPlayerSettings::PreferredLanguage& language : KNVideoPlayerSettings::preferredLanguages()) {
        auto element = std::make_shared<KDSettingsListElement>(
            language.localizedName, QString(), QString(),
            std::make_shared<KDVideoPlayerSetPreferredAudioLanguageSettingsCommand>(language));
        // "Off" has no value, and two empty optionals compare equal, so its row is the selected
        // one while no language is chosen.
        element->selected = language.value == current;
        items.append(element);
    }
    return {std::make_shared<KDSettingsSection>(
        foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Preferred Language")), items)};
}

KDVideoPlayerSetPreferredAudioLanguageSettingsCommand::KDVideoPlayerSetPreferredAudioLanguageSettingsCommand(
    const KNVideoPlayerSettings::PreferredLanguage& language)
    : KDSettingsCommand(Type::Execute)
    , m_language(language)
{
}

void KDVideoPlayerSetPreferredAudioLanguageSettingsCommand::execute(ui::ViewController*)
{
    // Storing comes first so that a list rebuilt on the notification reads the new entry.
    KNVideoPlayerSettings::setPreferredAudioLanguage(m_language);
    postReloadNotification();
}
