/*
 * Opens a plain list over a KDiTunesArtistsLoader, for all artists or for the one whose identifier
 * is set.
 */
#include "sources/local/KDiTunesArtistsCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "sources/local/KDiTunesArtistsLoader.h"

KDiTunesArtistsCommand::KDiTunesArtistsCommand()
{
    setType(KDCommandTypeOpen);
}

std::shared_ptr<KDiTunesArtistsCommand> KDiTunesArtistsCommand::commandWithArtistID(quint64 artistID)
{
    auto command = KDCommand::command<KDiTunesArtistsCommand>();
    command->setArtistID(artistID);
    return command;
}

QWidget* KDiTunesArtistsCommand::controllerWithFrame(const QRectF& frame)
{
    auto loader = KDPlainLoader::loader<KDiTunesArtistsLoader>();
    // Has to precede handing over the loader, whose start() reads the identifier to choose its
    // list.
    loader->setArtistID(m_artistID);
    return new KDPlainCollectionViewHolder(frame, loader);
}
