// libVLC is opened the first time the engine is asked for: a process that has
// not played anything has loaded neither libvlc nor libvlccore.
#include "VlcTestSupport.h"

#include "platform/vlc/Instance.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

bool loaded(const char* library)
{
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

} // namespace

TEST(VlcLibraryTest, OpenedWhenTheEngineIsFirstAskedFor)
{
    vlctest::useDummyAudio();
    EXPECT_FALSE(loaded("libvlc.so.5"));
    EXPECT_FALSE(loaded("libvlccore.so.9"));

    ASSERT_NE(vlc::Instance::shared(), nullptr);
    EXPECT_TRUE(loaded("libvlc.so.5"));
    EXPECT_TRUE(loaded("libvlccore.so.9"));
}
