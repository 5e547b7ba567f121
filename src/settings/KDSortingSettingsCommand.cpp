/*
 * Builds the list of sorting choices afresh on each sections() call, marking the row whose flag
 * equals the stored one. Every row carries its own command holding that flag. Running it writes
 * the flag to the shared KDDLNASettings and asks for a reload, upon which a listening screen reads
 * the sections again and the mark moves.
 */
#include "settings/KDSortingSettingsCommand.h"

#include "settings/KDDLNASettings.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"

namespace {

struct SortingRow {
    qint32 flag;
    const char* icon;
};

// The order here is the order of the rows. Titles are looked up by flag in sections(), so only the
// icon is kept beside it.
constexpr SortingRow kRows[] = {
    {KDDLNASortingFlagAuto, "%ResourcesNamed%/Toolbar/Settings/Sorting/Auto"},
    {KDDLNASortingFlagName, "%ResourcesNamed%/Toolbar/Settings/Sorting/Title"},
    {KDDLNASortingFlagArtist, "%ResourcesNamed%/Toolbar/Settings/Sorting/Artist"},
    {KDDLNASortingFlagAlbum, "%ResourcesNamed%/Toolbar/Settings/Sorting/Album"},
    {KDDLNASortingFlagTrackN, "%ResourcesNamed%/Toolbar/Settings/Sorting/TrackN"},
    {KDDLNASortingFlagDate, "%ResourcesNamed%/Toolbar/Settings/Sorting/Date"},
    {KDDLNASortingFlagNoSorting, "%ResourcesNamed%/Toolbar/Settings/Sorting/NoSorting"},
};

} // namespace

KDSortingSettingsCommand::KDSortingSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
}

QList<KDSettingsSectionPtr> KDSortingSettingsCommand::sections()
{
    const int current = KDDLNASettings::shared().currentSortingFlag();
    QList<KDSettingsListElementPtr> items;
    for (const SortingRow& row : kRows) {
        auto element = std::make_shared<KDSettingsListElement>(KDDLNASettings::nameForSortingFlag(row.flag), QString(),
                                                               QLatin1String(row.icon),
                                                               std::make_shared<KDSetSortingCommand>(row.flag));
        // If the stored flag matches no entry of kRows, no row is selected.
        element->selected = row.flag == current;
        items.append(element);
    }
    return {std::make_shared<KDSettingsSection>(QString(), items)};
}

KDSetSortingCommand::KDSetSortingCommand(qint32 flag)
    : KDSettingsCommand(Type::Execute)
    , m_flag(flag)
{
}

void KDSetSortingCommand::execute(ui::ViewController*)
{
    // Store before posting: sections() reads the flag back from the store, so a reload posted
    // first could still mark the old row.
    KDDLNASettings::shared().setCurrentSortingFlag(m_flag);
    postReloadNotification();
}
