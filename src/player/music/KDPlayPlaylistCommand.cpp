/*
 * Turns a tapped row into playback: the row's file name selects the playlist, the playlist gives
 * the records, and KDMusicPlayerUtils starts them on the checked current target. An invalid row, a
 * missing target or an empty playlist each ends the command before playback is touched.
 */
#include "player/music/KDPlayPlaylistCommand.h"

#include "browser/KDPlaybackTargets.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/Localization.h"
#include "player/music/KDMusicPlayerPlaylists.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerUtils.h"

#include <QDebug>
#include <QRandomGenerator>

KDPlayPlaylistCommand::KDPlayPlaylistCommand()
{
    setType(KDCommandTypePlayList);
    setName(foundation::localized("Play"));
}

void KDPlayPlaylistCommand::playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start)
{
    if (start < 0 || start >= array.size() || !array.at(start))
        return;
    const QString name = array.at(start)->filename();
    const QList<KDMediaInfoPtr> records = KDMusicPlayerPlaylists::loadPlaylistWithName(name);
    const KDPlaybackTargets::TargetPtr renderer = KDPlaybackTargets::checkedCurrentTarget();
    if (!renderer)
        return;
    if (records.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[KDPlayPlaylistCommand] playlist \"%1\" has no playable records").arg(name);
        return;
    }
    // The bound is exclusive, so 8 records give a start from 0 to 7; the empty list has already
    // returned.
    const qint64 first = KDMusicPlayerSettings::shared().shuffle()
        ? qint64(QRandomGenerator::global()->bounded(quint64(records.size())))
        : 0;
    KDMusicPlayerUtils::shared().playOnRenderer(renderer, records, first);
}
