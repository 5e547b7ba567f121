/*
 * Lists the view modes as rows built anew on each sections() call, with the name, icon and command
 * of a row all derived from the same mode number. Running a row's command stores its number in the
 * shared KDGeneralSettings and then posts the reload, after which a listening screen reads the
 * sections again and finds the new mode selected.
 */
#include "settings/KDViewModeSettingsCommand.h"

#include "platform/foundation/Localization.h"
#include "settings/KDGeneralSettings.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

namespace {

// Indexed by view mode, so the order must match the cases of nameForViewMode: mode 2 is named
// "Tiles" and takes kIcons[2], the Tiles icon.
constexpr const char* kIcons[] = {
    "%ResourcesNamed%/Toolbar/Settings/ViewMode/Auto",
    "%ResourcesNamed%/Toolbar/Settings/ViewMode/Icons",
    "%ResourcesNamed%/Toolbar/Settings/ViewMode/Tiles",
    "%ResourcesNamed%/Toolbar/Settings/ViewMode/Columns",
};

} // namespace

KDViewModeSettingsCommand::KDViewModeSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QString KDViewModeSettingsCommand::nameForViewMode(int viewMode)
{
    switch (viewMode) {
    case 0:
        return foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Auto"));
    case 1:
        return foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Large Icons"));
    case 2:
        return foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Tiles"));
    case 3:
        return foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "List"));
    default:
        return QString();
    }
}

QList<KDSettingsSectionPtr> KDViewModeSettingsCommand::sections()
{
    const int current = KDGeneralSettings::shared().viewMode();
    QList<KDSettingsListElementPtr> items;
    // The bound must equal the number of icons, since a larger one would read past kIcons. A new
    // mode needs an icon, a name and a higher bound together.
    for (int mode = 0; mode < 4; ++mode) {
        auto element = std::make_shared<KDSettingsListElement>(nameForViewMode(mode), QString(),
                                                               QLatin1String(kIcons[mode]),
                                                               std::make_shared<KDSetViewModeCommand>(mode));
        element->selected = mode == current;
        items.append(element);
    }
    return {std::make_shared<KDSettingsSection>(QString(), items)};
}

KDSetViewModeCommand::KDSetViewModeCommand(qint32 viewMode)
    : KDSettingsCommand(Type::Execute)
    , m_viewMode(viewMode)
{
}

void KDSetViewModeCommand::execute(ui::ViewController*)
{
    // The mode is stored first because the reload leads back to sections(), which compares each
    // row with the stored value.
    KDGeneralSettings::shared().setViewMode(m_viewMode);
    postReloadNotification();
}
