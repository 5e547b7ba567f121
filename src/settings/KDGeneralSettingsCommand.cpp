#include "settings/KDGeneralSettingsCommand.h"

#include "cast/KDOtherDLNASettingsCommand.h"
#include "model/KDIconsManager.h"
#include "platform/foundation/Localization.h"
#include "player/music/KDMusicPlayerSettingsCommand.h"
#include "player/video/KDVideoPlayerSettingsCommand.h"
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
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"
#include "settings/KDSortingSettingsCommand.h"
#include "settings/KDViewModeSettingsCommand.h"
#include "sources/network/dlna/KDDLNAServersSettingsCommand.h"
#include "sources/network/smb/KDSMB2SettingsCommand.h"

namespace {

KDSettingsListElementPtr row(const char* name, const QString& details, const char* icon,
                             const KDSettingsCommandPtr& command)
{
    return std::make_shared<KDSettingsListElement>(foundation::localized(name), details, QLatin1String(icon), command);
}

KDSettingsSectionPtr section(const char* title, const QList<KDSettingsListElementPtr>& items)
{
    return std::make_shared<KDSettingsSection>(foundation::localized(title), items);
}

} // namespace

KDGeneralSettingsCommand::KDGeneralSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QList<KDSettingsSectionPtr> KDGeneralSettingsCommand::sections()
{
    const QString sorting = KDDLNASettings::nameForSortingFlag(KDDLNASettings::shared().currentSortingFlag());
    const QString viewMode = KDViewModeSettingsCommand::nameForViewMode(KDGeneralSettings::shared().viewMode());

    QList<KDSettingsSectionPtr> result;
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
    result << section(QT_TRANSLATE_NOOP("Vantroc", "Players"),
                      {
                          row(QT_TRANSLATE_NOOP("Vantroc", "Music Player"), QString(),
                              "%ResourcesNamed%/Toolbar/Settings/Music",
                              std::make_shared<KDMusicPlayerSettingsCommand>()),
                          row(QT_TRANSLATE_NOOP("Vantroc", "Video Player"), QString(),
                              "%ResourcesNamed%/Toolbar/Settings/Video",
                              std::make_shared<KDVideoPlayerSettingsCommand>()),
                          row(QT_TRANSLATE_NOOP("Vantroc", "History"), QString(),
                              "%ResourcesNamed%/Toolbar/Settings/History",
                              std::make_shared<KDPlayersHistorySettingsCommand>()),
                          row(QT_TRANSLATE_NOOP("Vantroc", "Use a second screen for playback"), QString(),
                              "%ResourcesNamed%/Toolbar/Settings/Play",
                              std::make_shared<KDSecondScreenSwitchCommand>()),
                      });
    result << section(QT_TRANSLATE_NOOP("Vantroc", "DLNA"),
                      {
                          row(QT_TRANSLATE_NOOP("Vantroc", "Remote Access"), QString(),
                              "%ResourcesNamed%/Toolbar/Settings/Server",
                              std::make_shared<KDDLNAServersSettingsCommand>()),
                          row(QT_TRANSLATE_NOOP("Vantroc", "Other"), QString(),
                              "%ResourcesNamed%/Toolbar/Settings/Other",
                              std::make_shared<KDOtherDLNASettingsCommand>()),
                      });
    result << section(QT_TRANSLATE_NOOP("Vantroc", "SMB"),
                      {
                          row(QT_TRANSLATE_NOOP("Vantroc", "SMB 2/3"), QString(), "%ResourcesNamed%/Servers/SMB",
                              std::make_shared<KDSMB2SettingsCommand>()),
                      });

    QList<KDSettingsListElementPtr> feedback;
    if (KDSendEmailController::canSendMail())
        feedback << row(QT_TRANSLATE_NOOP("Vantroc", "Email Support"), QString(),
                        "%ResourcesNamed%/Toolbar/Settings/Email", std::make_shared<KDEmailSupportSettingsCommand>());
    feedback << row(QT_TRANSLATE_NOOP("Vantroc", "Review App"), QString(), "%ResourcesNamed%/Toolbar/Settings/Write",
                    std::make_shared<KDReviewAppSettingsCommand>());
    result << section(QT_TRANSLATE_NOOP("Vantroc", "Feedback"), feedback);
    return result;
}
