#include "player/music/KDMusicPlayerCache.h"

#include <memory>

namespace {

std::unique_ptr<KDMusicPlayerCache>& sharedCache()
{
    static std::unique_ptr<KDMusicPlayerCache> cache;
    return cache;
}

} // namespace

KDMusicPlayerCache& KDMusicPlayerCache::shared()
{
    auto& cache = sharedCache();
    if (!cache)
        cache.reset(new KDMusicPlayerCache);
    return *cache;
}

bool KDMusicPlayerCache::hasShared()
{
    return sharedCache() != nullptr;
}

void KDMusicPlayerCache::resetShared()
{
    sharedCache().reset();
}

KDMusicPlayerCache::KDMusicPlayerCache() = default;

KDMusicPlayerCache::~KDMusicPlayerCache() = default;
