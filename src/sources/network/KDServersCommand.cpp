/*
 * Opens the servers screen as a grouped list over one lazily made loader, held in a function-local
 * static so that each screen and resetSharedLoader() reach the same slot.
 */
#include "sources/network/KDServersCommand.h"

#include "browser/KDGroupedCollectionViewHolder.h"
#include "model/KNAnalytics.h"
#include "platform/foundation/Localization.h"
#include "sources/network/KDServersLoader.h"

namespace {

std::shared_ptr<KDServersLoader>& loaderSlot()
{
    static std::shared_ptr<KDServersLoader> loader;
    return loader;
}

} // namespace

KDServersCommand::KDServersCommand()
{
    setType(KDCommandTypeOpen);
    setName(foundation::localized("Open"));
}

std::shared_ptr<KDServersLoader> KDServersCommand::sharedLoader()
{
    std::shared_ptr<KDServersLoader>& loader = loaderSlot();
    // After a reset the slot is empty, so the next call makes and stores a new loader; screens
    // opened earlier still have the old one.
    if (!loader)
        loader = KDGroupedLoader::loader<KDServersLoader>();
    return loader;
}

void KDServersCommand::resetSharedLoader()
{
    loaderSlot().reset();
}

QWidget* KDServersCommand::controllerWithFrame(const QRectF& frame)
{
    KNAnalytics::logEventWithName(QStringLiteral("menu_action"), QStringLiteral("servers"));
    return new KDGroupedCollectionViewHolder(frame, sharedLoader());
}
