#include "cast/KDChromecastMusicPlayer.h"

#include <QDebug>

namespace {

std::unique_ptr<KDChromecastMusicPlayer>& storage()
{
    static std::unique_ptr<KDChromecastMusicPlayer> instance;
    return instance;
}

} // namespace

KDChromecastMusicPlayer& KDChromecastMusicPlayer::shared()
{
    if (!storage())
        storage().reset(new KDChromecastMusicPlayer);
    return *storage();
}

void KDChromecastMusicPlayer::resetShared()
{
    storage().reset();
}

void KDChromecastMusicPlayer::playOnRenderer(const std::shared_ptr<KDRenderer>& renderer,
                                             const QList<std::shared_ptr<KDMediaInfo>>& mediaItems, qint64 start)
{
    m_renderer = renderer;
    m_items = mediaItems;
    m_start = start;
    m_playing = !mediaItems.isEmpty();
    qInfo().noquote() << QStringLiteral("[KDChromecastMusicPlayer] play %1 record(s) from %2").arg(mediaItems.size()).arg(start);
}

void KDChromecastMusicPlayer::stop()
{
    m_playing = false;
    ++m_stops;
}
