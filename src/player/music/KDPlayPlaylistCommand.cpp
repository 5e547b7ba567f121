#include "player/music/KDPlayPlaylistCommand.h"

#include "cast/KDRenderersList.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/Localization.h"

#include <QDebug>

namespace {

QString& lastPlaylistName()
{
    static QString name;
    return name;
}

} // namespace

KDPlayPlaylistCommand::KDPlayPlaylistCommand()
{
    setType(KDCommandTypePlayList);
    setName(foundation::localized("Play"));
}

void KDPlayPlaylistCommand::playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start)
{
    if (start < 0 || start >= array.size() || !array.at(start))
        return;
    if (!KDRenderersUtils::currentRenderer())
        return;
    lastPlaylistName() = array.at(start)->filename();
    qInfo().noquote() << QStringLiteral("[KDPlayPlaylistCommand] playlist \"%1\" asked to play; playlist entries "
                                        "are not read yet")
                             .arg(lastPlaylistName());
}

QString KDPlayPlaylistCommand::lastPlaylist()
{
    return lastPlaylistName();
}

void KDPlayPlaylistCommand::resetLastPlaylist()
{
    lastPlaylistName() = QString();
}
