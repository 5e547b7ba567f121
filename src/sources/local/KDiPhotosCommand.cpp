/*
 * Opens a plain list over the Photos library, passing the command's album identifier to a new
 * KDiPhotosLoader each time a controller is requested.
 */
#include "sources/local/KDiPhotosCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KNAnalytics.h"
#include "sources/local/KDiPhotosLoader.h"

KDiPhotosCommand::KDiPhotosCommand()
{
    setType(KDCommandTypeOpen);
}

std::shared_ptr<KDiPhotosCommand> KDiPhotosCommand::commandWithAlbumID(const QString& albumID)
{
    auto command = std::make_shared<KDiPhotosCommand>();
    command->setAlbumID(albumID);
    return command;
}

QWidget* KDiPhotosCommand::controllerWithFrame(const QRectF& frame)
{
    KNAnalytics::logEventWithName(QStringLiteral("browse_local"), QStringLiteral("iphotos"));
    auto loader = KDPlainLoader::loader<KDiPhotosLoader>();
    // Set before the holder receives the loader, because start() chooses between albums and
    // pictures by it.
    loader->setAlbumID(m_albumID);
    return new KDPlainCollectionViewHolder(frame, loader);
}
