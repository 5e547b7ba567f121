#pragma once

// Hands the lower areas what they need of the sources, once, as the program
// loads (before main(), so before any stored record becomes a row): the
// command that browses a folder of each record location (Documents, the
// music library and Photos, SMB hosts and manual servers, FTP, Dropbox,
// Google Drive, OneDrive) for the favourite and history rows. Calling it
// again does nothing. Main thread.
class KDSourcesRegistry {
public:
    static void registerWithLibrary();

    KDSourcesRegistry() = delete;
};
