/*
 * Builds the root settings list as sections of rows, each row joining a translated name, a detail
 * text and an icon template to the command behind it. sections() puts fresh lists together on each
 * call through the helpers in the anonymous namespace. Some rows create their command directly;
 * others ask KDSettingsCatalogue for it and appear only when it supplies one. The class keeps no
 * state of its own between calls, so a list already handed out does not follow later changes.
 */
#include "settings/KDGeneralSettingsCommand.h"

#include "model/KDIconsManager.h"
#include "platform/foundation/Localization.h"
#include "settings/KDAppIconSettingsCommand.h"
#include "settings/KDBackgroundSettingsCommand.h"
#include "settings/KDDLNASettings.h"
#include "settings/KDEmailSupportSettingsCommand.h"
#include "settings/KDGeneralSettings.h"
#include "settings/KDIconsSettingsCommand.h"
#include "settings/KDPlayersHistorySettingsCommand.h"
#include "settings/KDReviewAppSettingsCommand.h"
#include "settings/KDSecondScreenSwitchCommand.h"
#include "settings/KDSendEmailController.h"
#include "settings/KDSettingsCatalogue.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"
#include "settings/KDSortingSettingsCommand.h"
#include "settings/KDViewModeSettingsCommand.h"

namespace {

// The name comes in as an untranslated source string and is looked up here, so each rebuild
// translates it anew. The details are shown as given, which means a caller has to pass text that
// is ready to read. The icon stays a template: its %...% part is not resolved here.
KDSettingsListElementPtr row(const char* name, const QString& details, const char* icon,
                             const KDSettingsCommandPtr& command)
{
    return std::make_shared<KDSettingsListElement>(foundation::localized(name), details, QLatin1String(icon), command);
}

KDSettingsSectionPtr section(const char* title, const QList<KDSettingsListElementPtr>& items)
{
    return std::make_shared<KDSettingsSection>(foundation::localized(title), items);
}

// The row of a screen another part of the program registered; no row when
// nothing is registered for it.
void addCataloguedRow(QList<KDSettingsListElementPtr>& rows, const char* name, const char* icon,
                      KDSettingsCatalogue::Entry entry)
{
    // The condition both makes the command and tests it, so a row from here always has a command
    // behind it. The details stay empty for these rows.
    if (KDSettingsCommandPtr command = KDSettingsCatalogue::makeCommand(entry))
        rows << row(name, QString(), icon, command);
}

// For sections whose rows all come from the catalogue, where the list may end up empty and a title
// would stand over nothing. Sections with at least one unconditional row are appended directly
// instead.
void addSection(QList<KDSettingsSectionPtr>& sections, const char* title,
                const QList<KDSettingsListElementPtr>& items)
{
    if (!items.isEmpty())
        sections << section(title, items);
}

} // namespace

KDGeneralSettingsCommand::KDGeneralSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QList<KDSettingsSectionPtr> KDGeneralSettingsCommand::sections()
{
    // The sorting and view mode names become the detail texts of the first two rows. They are read
    // once per call, so a new choice shows only after sections() runs again.
    const QString sorting = KDDLNASettings::nameForSortingFlag(KDDLNASettings::shared().currentSortingFlag());
    const QString viewMode = KDViewModeSettingsCommand::nameForViewMode(KDGeneralSettings::shared().viewMode());

    QList<KDSettingsSectionPtr> result;
    // QT_TRANSLATE_NOOP returns the literal unchanged and only marks it for the translation tools.
    // A new row needs the macro too, or its name is not collected for translation; the lookup
    // itself happens in row() and section().
    result << section(QT_TRANSLATE_NOOP("Vantroc", "Interface"),
                      {
                          row(QT_TRANSLATE_NOOP("Vantroc", "Sort by"), sorting,
                              "%ResourcesNamed%/Toolbar/Settings/Sorting/Auto",
                              std::make_shared<KDSortingSettingsCommand>()),
                          row(QT_TRANSLATE_NOOP("Vantroc", "View"), viewMode,
                              "%ResourcesNamed%/Toolbar/Settings/ViewMode/Auto",
                              std::make_shared<KDViewModeSettingsCommand>()),
                          row(QT_TRANSLATE_NOOP("Vantroc", "Icons"), KDIconsManager::iconsSetName(),
                              "%ResourcesNamed%/Toolbar/Settings/Folder", std::make_shared<KDIconsSettingsCommand>()),
                          row(QT_TRANSLATE_NOOP("Vantroc", "Background"), QString(),
                              "%ResourcesNamed%/Toolbar/Settings/Star",
                              std::make_shared<KDBackgroundSettingsCommand>()),
                          row(QT_TRANSLATE_NOOP("Vantroc", "App Icon"), QString(),
                              "%ResourcesNamed%/Toolbar/Settings/AppIcon",
                              std::make_shared<KDAppIconSettingsCommand>()),
                      });
    using Entry = KDSettingsCatalogue::Entry;
    // Rows appear in the order they are added. With neither player registered the list still holds
    // History and the second screen row, so the section needs no test for emptiness.
    QList<KDSettingsListElementPtr> players;
    addCataloguedRow(players, QT_TRANSLATE_NOOP("Vantroc", "Music Player"),
                     "%ResourcesNamed%/Toolbar/Settings/Music", Entry::MusicPlayer);
    addCataloguedRow(players, QT_TRANSLATE_NOOP("Vantroc", "Video Player"),
                     "%ResourcesNamed%/Toolbar/Settings/Video", Entry::VideoPlayer);
    players << row(QT_TRANSLATE_NOOP("Vantroc", "History"), QString(), "%ResourcesNamed%/Toolbar/Settings/History",
                   std::make_shared<KDPlayersHistorySettingsCommand>());
    players << row(QT_TRANSLATE_NOOP("Vantroc", "Use a second screen for playback"), QString(),
                   "%ResourcesNamed%/Toolbar/Settings/Play", std::make_shared<KDSecondScreenSwitchCommand>());
    result << section(QT_TRANSLATE_NOOP("Vantroc", "Players"), players);

    // Holds zero, one or two rows, depending on what is registered; with only Entry::DLNAOther
    // present, the section consists of that single row.
    QList<KDSettingsListElementPtr> dlna;
    addCataloguedRow(dlna, QT_TRANSLATE_NOOP("Vantroc", "Remote Access"),
                     "%ResourcesNamed%/Toolbar/Settings/Server", Entry::DLNARemoteAccess);
    addCataloguedRow(dlna, QT_TRANSLATE_NOOP("Vantroc", "Other"), "%ResourcesNamed%/Toolbar/Settings/Other",
                     Entry::DLNAOther);
    addSection(result, QT_TRANSLATE_NOOP("Vantroc", "DLNA"), dlna);

    QList<KDSettingsListElementPtr> smb;
    addCataloguedRow(smb, QT_TRANSLATE_NOOP("Vantroc", "SMB 2/3"), "%ResourcesNamed%/Servers/SMB", Entry::SMB2);
    addSection(result, QT_TRANSLATE_NOOP("Vantroc", "SMB"), smb);

    // Whether mail can be sent is asked on each rebuild, so the support row may come and go
    // between calls. The review row is unconditional and keeps this section from being empty.
    QList<KDSettingsListElementPtr> feedback;
    if (KDSendEmailController::canSendMail())
        feedback << row(QT_TRANSLATE_NOOP("Vantroc", "Email Support"), QString(),
                        "%ResourcesNamed%/Toolbar/Settings/Email", std::make_shared<KDEmailSupportSettingsCommand>());
    feedback << row(QT_TRANSLATE_NOOP("Vantroc", "Review App"), QString(), "%ResourcesNamed%/Toolbar/Settings/Write",
                    std::make_shared<KDReviewAppSettingsCommand>());
    result << section(QT_TRANSLATE_NOOP("Vantroc", "Feedback"), feedback);
    return result;
}
