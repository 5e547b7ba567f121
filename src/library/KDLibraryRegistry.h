#pragma once

// Hands the browser the library's row actions, once, as the program loads
// (before main(), so before any row is made): "Add to Favorites",
// "Download" and "Download All" for the loaders' rows. Calling it again does
// nothing. Main thread.
class KDLibraryRegistry {
public:
    static void registerRowActions();

    KDLibraryRegistry() = delete;
};
