/*
 * Turns the stored history into rows and has them rebuilt when a change is announced. The loader
 * subscribes for its whole lifetime and keeps no rows of its own, so a notice only has to call
 * sectionsUpdated(), and getItems() then starts from the store again. folderCommandForMedia()
 * works out each row's folder by location, because the sources do not all use the record's path
 * alike.
 */
#include "library/KDHistoryLoader.h"

#include "browser/KDGroupedResult.h"
#include "library/KDCacheUtils.h"
#include "library/KDFolderBrowsers.h"
#include "library/KDRemoveFromHistoryCommand.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// The path without its last component ("a/b/c" -> "a/b", "c" -> null).
QString withoutLastComponent(const QString& path)
{
    // Only the last slash counts: "a/b/" gives "a/b", and "/a" gives an empty string.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

KDHistoryLoader::KDHistoryLoader()
{
    // The handler holds a raw `this`. The same pointer is passed last as the key by which the
    // destructor removes the observer.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDRemoveFromHistoryCommand::historyChangedNotification(), nullptr,
        [this](const foundation::Notification&) { notifyUpdated(); }, this);
}

KDHistoryLoader::~KDHistoryLoader()
{
    // Without this, a later notice would call into a destroyed loader.
    foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void KDHistoryLoader::notifyUpdated()
{
    sectionsUpdated();
}

KDCommandPtr KDHistoryLoader::folderCommandForMedia(const KDMediaInfoPtr& media)
{
    // `media` must not be null here; getItems() skips null records before it calls this.
    const QString path = media->path();
    switch (media->location()) {
    case KDMediaLocationDLNA:
        // The last component of a DLNA path is taken as the item itself, so its parent is browsed.
        return KDFolderBrowsers::commandForFolder(*media, withoutLastComponent(path));
    case KDMediaLocationSMBHost:
    case KDMediaLocationSMBManual:
        // SMB records keep the whole path of their item.
        return KDFolderBrowsers::commandForFolder(*media, KDCacheUtils::smbFolderOfRecord(*media));
    default:
        // For other locations the path is passed on whole, as the folder to browse.
        return KDFolderBrowsers::commandForFolder(*media, path);
    }
}

KDGroupedResultPtr KDHistoryLoader::getItems()
{
    const QList<KDMediaInfoPtr> history = KDHistory::shared().allHistory();
    if (history.isEmpty()) {
        const auto row = KDListViewElement::elementWithName(foundation::localized("History is empty"),
                                                            QStringLiteral("%icons%/warning.png"), nullptr,
                                                            QStringLiteral("KDDefaultEmptyCell"), nullptr);
        return KDGroupedResult::resultWithSections({KDLoaderSection::sectionWithItems({row})},
                                                   QStringLiteral("KDDefaultEmptyLayout"));
    }
    QList<KDListViewElementPtr> rows;
    for (const KDMediaInfoPtr& media : history) {
        if (!media)
            continue;
        const KDCommandPtr folder = folderCommandForMedia(media);
        // A folder command that cannot be made (a manual server that is gone)
        // leaves "Delete" alone.
        QList<KDCommandPtr> extras;
        if (folder)
            extras.append(folder);
        // "Delete" is added last, so it follows the folder command when there is one.
        extras.append(KDCommand::command<KDRemoveFromHistoryCommand>());
        // Records of no known location give no row.
        KDListViewElementPtr row = KDCacheUtils::listViewElementForMedia(media, true, extras);
        if (!row)
            continue;
        // `extras` holds this same command object, which until now has the name its maker gave it.
        if (folder)
            folder->setName(foundation::localized("Open Folder"));
        rows.append(row);
    }
    return KDGroupedResult::resultWithSections({KDLoaderSection::sectionWithItems(rows)},
                                               QStringLiteral("KDDefaultGroupedLayout"));
}
