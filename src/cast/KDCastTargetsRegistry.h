#pragma once

// Hands the browser and the players the playback targets, once, as the
// program loads (before main()): the current target from the renderers list,
// what each target plays, and the players of DLNA renderers and Cast devices
// (video screens, the picture players, the two remote music queues). This
// device stays the target chosen when no other is. Calling it again does
// nothing. Main thread only after start.
class KDCastTargetsRegistry {
public:
    static void registerTargets();

    KDCastTargetsRegistry() = delete;
};
