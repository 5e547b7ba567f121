#pragma once

// Hands the DLNA client, once, as the program loads (before main()), where
// the media renderers it finds go: they become KDDLNARenderer targets of
// KDRenderersList, which also takes their MIME types, their going and their
// transport state. The client calls these on the main thread. Calling it
// again does nothing.
class KDCastRegistry {
public:
    static void registerWithAccess();

    KDCastRegistry() = delete;
};
