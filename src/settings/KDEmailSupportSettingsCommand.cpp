/*
 * Turns a fixed table of subjects into one untitled section, with a row and a mail command for
 * each. The rows follow the order of the table, so a new subject needs only a new entry there.
 */
#include "settings/KDEmailSupportSettingsCommand.h"

#include "platform/foundation/Localization.h"
#include "settings/KDSendEmailSettingsCommand.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

KDEmailSupportSettingsCommand::KDEmailSupportSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QList<KDSettingsSectionPtr> KDEmailSupportSettingsCommand::sections()
{
    // The row names are translated; the subjects always go out in English.
    static const char* const kSubjects[] = {
        QT_TRANSLATE_NOOP("Vantroc", "Bug Report"),
        QT_TRANSLATE_NOOP("Vantroc", "Feature Request"),
        QT_TRANSLATE_NOOP("Vantroc", "Help"),
    };
    QList<KDSettingsListElementPtr> items;
    // QT_TRANSLATE_NOOP only marks a string for extraction and leaves it unchanged; the
    // translation is looked up here, at each call. Entries must stay within Latin-1 for the
    // conversion of the subject.
    for (const char* subject : kSubjects) {
        items.append(std::make_shared<KDSettingsListElement>(
            foundation::localized(subject), QString(), QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Email"),
            std::make_shared<KDSendEmailSettingsCommand>(QString::fromLatin1(subject))));
    }
    return {std::make_shared<KDSettingsSection>(QString(), items)};
}
