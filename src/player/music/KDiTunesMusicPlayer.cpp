#include "player/music/KDiTunesMusicPlayer.h"

namespace {

std::unique_ptr<KDiTunesMusicPlayer>& storage()
{
    static std::unique_ptr<KDiTunesMusicPlayer> instance;
    return instance;
}

} // namespace

KDiTunesMusicPlayer& KDiTunesMusicPlayer::shared()
{
    if (!storage())
        storage().reset(new KDiTunesMusicPlayer);
    return *storage();
}

bool KDiTunesMusicPlayer::exists()
{
    return storage() != nullptr;
}

void KDiTunesMusicPlayer::resetShared()
{
    storage().reset();
}

void KDiTunesMusicPlayer::playWithItems(const QList<std::shared_ptr<KDMediaInfo>>& items, qint64 start)
{
    m_items = items;
    m_start = start;
    m_playing = !items.isEmpty();
}

void KDiTunesMusicPlayer::stop()
{
    m_playing = false;
}
