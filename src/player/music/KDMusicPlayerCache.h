#pragma once

// The persisted store of the music queues: what was queued survives a
// relaunch. Created once for the process on first use (the launch creates
// it). Main thread only.
class KDMusicPlayerCache {
public:
    static KDMusicPlayerCache& shared();
    // Whether the shared store exists (does not create it).
    static bool hasShared();
    // Tests: drops the shared store.
    static void resetShared();

    ~KDMusicPlayerCache();
    KDMusicPlayerCache(const KDMusicPlayerCache&) = delete;
    KDMusicPlayerCache& operator=(const KDMusicPlayerCache&) = delete;

private:
    KDMusicPlayerCache();
};
