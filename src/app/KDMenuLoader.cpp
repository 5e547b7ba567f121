/*
 * Supplies the home column's fixed rows and the means to draw them. Registration ties two string
 * names to factories for the layout and the cell; getItems then refers to both by those names
 * alone. The column is a general grouped list fed by this loader, and each row carries the command
 * it stands for.
 */
#include "app/KDMenuLoader.h"

#include "app/KDMenuCell.h"
#include "app/KDMenuLayout.h"
#include "browser/KDCollectionViewLayout.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "browser/KDViewClasses.h"
#include "library/KDFavoritesCommand.h"
#include "library/KDHistoryCommand.h"
#include "platform/foundation/Localization.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/network/KDServersCommand.h"

KDMenuLoader::KDMenuLoader() = default;
KDMenuLoader::~KDMenuLoader() = default;

void KDMenuLoader::registerClasses()
{
    // The flag lasts for the process and has no lock, so calls must not overlap on different
    // threads.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    KDCollectionViewLayout::registerLayoutClass(QStringLiteral("KDMenuLayout"), [] { return new KDMenuLayout; });
    KDViewClasses::registerCellClass(QStringLiteral("KDMenuCell"), [] { return new KDMenuCell; });
}

QWidget* KDMenuLoader::homeColumn(const QRectF& frame)
{
    // Registering comes before the list is built, so both names are known by the time it can look
    // them up.
    registerClasses();
    return new KDGroupedCollectionViewHolder(frame, KDGroupedLoader::loader<KDMenuLoader>());
}

KDGroupedResultPtr KDMenuLoader::getItems()
{
    // Repeated here for loaders that were not made through homeColumn.
    registerClasses();
    const QString cell = QStringLiteral("KDMenuCell");
    // The English name doubles as the localization key, so rewording it also means changing the
    // translations. The lambda holds cell by reference and must not outlive this call.
    auto entry = [&cell](const char* name, const char* icon, KDCommandPtr command) {
        return KDListViewElement::elementWithName(foundation::localized(name), QString::fromLatin1(icon), nullptr,
                                                  cell, std::move(command));
    };
    // The order here decides the places on screen: in a tall view Servers, Favorites and History
    // fill the left column, in a wide one the top row.
    const QList<KDListViewElementPtr> items{
        entry("Servers", "%icons%/server.png", KDCommand::command<KDServersCommand>()),
        entry("Favorites", "%icons%/favorites.png", KDCommand::command<KDFavoritesCommand>()),
        entry("History", "%icons%/history.png", KDCommand::command<KDHistoryCommand>()),
        entry("Music", "%icons%/music.png", KDBrowseLocalCommand::musicCommandWithFolder(QString())),
        entry("Videos", "%icons%/video.png", KDBrowseLocalCommand::videoCommandWithFolder(QString())),
        entry("Images", "%icons%/image.png", KDBrowseLocalCommand::imageCommandWithFolder(QString())),
    };
    return KDGroupedResult::resultWithSections({KDLoaderSection::sectionWithItems(items)},
                                               QStringLiteral("KDMenuLayout"));
}
