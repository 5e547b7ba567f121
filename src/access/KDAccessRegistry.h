#pragma once

// Hands the model what it knows of the sources' access classes, once, as
// the program loads (before main(), so before any record is read): the URL classes in their fixed order
// (the registry tries them one after the other) with the factory for plain
// file paths, and the server lists the stores of records prune against
// (manual servers, then the Dropbox, Google Drive and OneDrive accounts).
// Calling it again does nothing.
class KDAccessRegistry {
public:
    static void registerWithModel();

    KDAccessRegistry() = delete;
};
