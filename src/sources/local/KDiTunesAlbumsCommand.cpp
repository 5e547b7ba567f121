/*
 * Opens a plain list over a new KDiTunesAlbumsLoader, created afresh for each requested
 * controller.
 */
#include "sources/local/KDiTunesAlbumsCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "sources/local/KDiTunesAlbumsLoader.h"

KDiTunesAlbumsCommand::KDiTunesAlbumsCommand()
{
    setType(KDCommandTypeOpen);
}

QWidget* KDiTunesAlbumsCommand::controllerWithFrame(const QRectF& frame)
{
    return new KDPlainCollectionViewHolder(frame, KDPlainLoader::loader<KDiTunesAlbumsLoader>());
}
