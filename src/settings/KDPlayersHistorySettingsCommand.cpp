/*
 * Builds the history screen's single section: a switch row followed by a row that clears the
 * history.
 */
#include "settings/KDPlayersHistorySettingsCommand.h"

#include "platform/foundation/Localization.h"
#include "settings/KDClearHistorySettingsCommand.h"
#include "settings/KDSaveHistorySwitchCommand.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

KDPlayersHistorySettingsCommand::KDPlayersHistorySettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QList<KDSettingsSectionPtr> KDPlayersHistorySettingsCommand::sections()
{
    // QT_TRANSLATE_NOOP only marks the literal for the translation tools and yields it unchanged;
    // localized() receives it at each call.
    auto save = std::make_shared<KDSettingsListElement>(
        foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Save History")), QString(),
        QStringLiteral("%ResourcesNamed%/Toolbar/Settings/History"), std::make_shared<KDSaveHistorySwitchCommand>());
    auto clear = std::make_shared<KDSettingsListElement>(
        foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Clear History")), QString(),
        QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Clear"), std::make_shared<KDClearHistorySettingsCommand>());
    // The null title leaves the section without a header, and the order of the list is the order
    // of the rows.
    return {std::make_shared<KDSettingsSection>(QString(), QList<KDSettingsListElementPtr>{save, clear})};
}
