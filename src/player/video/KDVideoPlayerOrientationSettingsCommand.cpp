/*
 * Builds the orientation list from the values KDVLCVideoPlayerSettings offers, each row carrying a
 * command that knows only its own raw number. Choosing a row stores that number and then posts the
 * reload notification, so a list built afterwards marks the new choice.
 */
#include "player/video/KDVideoPlayerOrientationSettingsCommand.h"

#include "platform/foundation/Localization.h"
#include "player/video/KDVLCVideoPlayerSettings.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

KDVideoPlayerOrientationSettingsCommand::KDVideoPlayerOrientationSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QList<KDSettingsSectionPtr> KDVideoPlayerOrientationSettingsCommand::sections()
{
    const int current = KDVLCVideoPlayerSettings::orientation();
    QList<KDSettingsListElementPtr> items;
    for (KDVLCVideoPlayerSettings::Orientation orientation : KDVLCVideoPlayerSettings::allOrientations()) {
        const int raw = int(orientation);
        auto element = std::make_shared<KDSettingsListElement>(
            KDVLCVideoPlayerSettings::displayName(orientation), QString(), QString(),
            std::make_shared<KDVideoPlayerSetOrientationSettingsCommand>(raw));
        // Both sides are raw integers, so a stored number that belongs to no orientation simply
        // leaves the rows unselected.
        element->selected = raw == current;
        items.append(element);
    }
    return {std::make_shared<KDSettingsSection>(foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Orientation")),
                                                items)};
}

KDVideoPlayerSetOrientationSettingsCommand::KDVideoPlayerSetOrientationSettingsCommand(int value)
    : KDSettingsCommand(Type::Execute)
    , m_value(value)
{
}

void KDVideoPlayerSetOrientationSettingsCommand::execute(ui::ViewController*)
{
    // Store before posting: a list rebuilt in answer to the notification would otherwise still
    // mark the earlier choice.
    KDVLCVideoPlayerSettings::setOrientation(m_value);
    postReloadNotification();
}
