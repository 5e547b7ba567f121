#pragma once

#include "browser/KDPlainLoader.h"
#include "platform/photos/PhotoLibrary.h"

#include <memory>

// Every video of the Photos library, newest first as the library orders them.
// The list follows the library: on any change it hands its list a fresh
// loader.
class KDiPhotosVideosLoader : public KDPlainLoader, public photos::PhotoLibraryChangeObserver {
public:
    KDiPhotosVideosLoader(); // rows keep the loader's order
    ~KDiPhotosVideosLoader() override; // stops observing the library

    void start() override; // load()

    // Reads the videos smart album on the calling thread, reports, and
    // observes the library when the album exists.
    void load();

    // Hands the list a fresh loader on the main thread.
    void photoLibraryDidChange() override;

private:
    std::shared_ptr<photos::PhotoLibrary> m_library;
};
