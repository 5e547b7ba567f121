/*
 * Builds playlist rows from the files in Documents and replaces itself with a new loader when the
 * folder changes, so rows are not patched in place.
 */
#include "player/music/KDLocalPlaylistsLoader.h"

#include "browser/KDListViewElement.h"
#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "player/music/KDDeleteLocalPlaylistCommand.h"
#include "player/music/KDMusicPlayerPlaylists.h"
#include "player/music/KDPlayPlaylistCommand.h"

#include <QUrl>

KDLocalPlaylistsLoader::KDLocalPlaylistsLoader() = default;

KDLocalPlaylistsLoader::~KDLocalPlaylistsLoader()
{
    // Others can hold the monitor through fileMonitor() and keep it alive, so the delegate is
    // cleared first: no change may be reported to a destroyed loader.
    if (m_fileMonitor) {
        m_fileMonitor->setDelegate(nullptr);
        m_fileMonitor->stop();
    }
}

void KDLocalPlaylistsLoader::startMonitoring()
{
    // A monitor already present, created here or set from outside, is kept.
    if (m_fileMonitor)
        return;
    m_fileMonitor = KDFileMonitor::initWithURL(QUrl::fromLocalFile(KDUtils::documentsDirectory()));
    m_fileMonitor->setDelegate(this);
}

void KDLocalPlaylistsLoader::start()
{
    startMonitoring();
    QList<KDListViewElementPtr> rows;
    for (const QString& name : KDMusicPlayerPlaylists::availablePlaylists()) {
        auto media = std::make_shared<KDMediaInfo>();
        media->setFilename(name);
        media->setType(KDMediaTypePlaylist);
        media->setLocation(KDMediaLocationDocuments);
        // "road.trip.m3u8" is shown as "road.trip". A dot in first place is no extension, so the
        // row's name cannot become empty.
        const qsizetype dot = name.lastIndexOf(u'.');
        rows.append(KDListViewElement::elementWithName(dot > 0 ? name.left(dot) : name,
                                                       QStringLiteral("%icons%/music.png"), true, nullptr, media,
                                                       QStringLiteral("KDDefaultCell"),
                                                       std::make_shared<KDPlayPlaylistCommand>(),
                                                       {std::make_shared<KDDeleteLocalPlaylistCommand>()}));
    }
    addItems(rows);
    updateResult(KDLoaderResultDone);
}

void KDLocalPlaylistsLoader::fileMonitorDidSeeChange(KDFileMonitor*)
{
    reinitWithLoader(KDPlainLoader::loader<KDLocalPlaylistsLoader>());
}
