/*
 * Opens the list of playlists by giving a new playlists loader to a new collection view holder,
 * without logging an event here.
 */
#include "sources/local/KDiTunesPlaylistsCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "sources/local/KDiTunesPlaylistsLoader.h"

KDiTunesPlaylistsCommand::KDiTunesPlaylistsCommand()
{
    setType(KDCommandTypeOpen);
}

QWidget* KDiTunesPlaylistsCommand::controllerWithFrame(const QRectF& frame)
{
    return new KDPlainCollectionViewHolder(frame, KDPlainLoader::loader<KDiTunesPlaylistsLoader>());
}
