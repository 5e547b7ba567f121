// Handing back the unchanged pages of a loaded library: every read-only
// mapping of it lets its pages go (code, headers and read-only data alike),
// and the library still works afterwards.
#include "platform/foundation/LoadedObjects.h"

#include "support/ResidentCode.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// A library the test program does not link, shipped with the engine.
constexpr const char* kLibrary = "libvlccore.so.9";

} // namespace

TEST(LoadedObjectsTest, AnObjectLoadedSinceIsListedAndItsUnchangedPagesGo)
{
    const std::set<std::string> before = foundation::loadedObjects();
    ASSERT_FALSE(before.empty());
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Mdate = long long (*)();
    const auto mdate = reinterpret_cast<Mdate>(dlsym(handle, "mdate"));
    ASSERT_NE(mdate, nullptr);
    EXPECT_GT(mdate(), 0);

    const std::set<std::string> added = foundation::objectsLoadedSince(before);
    std::set<std::string> library;
    for (const std::string& name : added) {
        if (name.find(kLibrary) != std::string::npos)
            library.insert(name);
    }
    ASSERT_EQ(library.size(), 1u) << "the library is among the objects loaded since";
    ASSERT_GT(residentcode::unchangedKib(kLibrary), 0);

    foundation::releaseUnchangedPages(library);
    // At most a page where a segment starts or ends part-way, per mapping
    // (headers, code, read-only data).
    const qint64 pageKiB = sysconf(_SC_PAGESIZE) / 1024;
    EXPECT_LE(residentcode::unchangedKib(kLibrary), 3 * pageKiB);
    // Its code runs again as before.
    EXPECT_GT(mdate(), 0);
    dlclose(handle);
}
