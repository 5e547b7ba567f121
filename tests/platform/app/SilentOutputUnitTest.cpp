/*
 * Drives app::SilentOutputUnit through the life of an output audio unit: find the component,
 * create an instance, configure it, initialise, start, render on request, stop and dispose. The
 * fixture owns one unit plus the Calls record that the render callback writes into, and
 * buildRunning takes the unit up to the started state for the tests that need it there. Other
 * tests take single steps by hand to check which status each refusal gives. Injected failures and
 * session state sit behind static calls, not in the instance, so failures are cleared around each
 * test.
 */
#include "platform/app/SilentOutputUnit.h"

#include <gtest/gtest.h>

#include <vector>

using app::SilentOutputUnit;
using Step = SilentOutputUnit::Step;

namespace {

SilentOutputUnit::ComponentDescription outputDescription()
{
    return {SilentOutputUnit::TypeOutput, SilentOutputUnit::SubTypeRemoteIO, SilentOutputUnit::ManufacturerApple, 0, 0};
}

// Interleaved stereo: 2 channels of 32 bits make 8 bytes per frame, and with one frame per packet
// the packet is 8 bytes too. The sizes must agree, since a format with bytesPerFrame 4 is refused
// below.
SilentOutputUnit::StreamFormat floatStereo()
{
    SilentOutputUnit::StreamFormat f;
    f.sampleRate = 44100;
    f.formatID = SilentOutputUnit::FormatLinearPCM;
    f.formatFlags = SilentOutputUnit::FormatFlagIsFloat | SilentOutputUnit::FormatFlagIsPacked;
    f.bytesPerPacket = 8;
    f.framesPerPacket = 1;
    f.bytesPerFrame = 8;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = 32;
    return f;
}

// Passed to the callback as its context. The count adds up over calls, while frames keeps only the
// latest request.
struct Calls {
    int count = 0;
    quint32 frames = 0;
};

// Fills the whole first buffer with one marker byte, so a test can tell rendered data from what
// the buffer held before. Only buffer 0 is touched, which is enough for interleaved audio.
SilentOutputUnit::Status markingCallback(void* context, quint32 frameCount, SilentOutputUnit::BufferList* data)
{
    auto* calls = static_cast<Calls*>(context);
    ++calls->count;
    calls->frames = frameCount;
    auto* bytes = static_cast<unsigned char*>(data->buffers[0].data);
    for (quint32 i = 0; i < data->buffers[0].byteSize; ++i)
        bytes[i] = 0x5a;
    return SilentOutputUnit::NoError;
}

class SilentOutputUnitTest : public ::testing::Test {
protected:
    void SetUp() override { SilentOutputUnit::clearFailures(); }
    void TearDown() override
    {
        // Cleared first, so that a failure left by the test cannot decide the result of the
        // dispose below.
        SilentOutputUnit::clearFailures();
        // A test that disposes of the unit itself must set the pointer to null, or it would be
        // disposed of twice here.
        if (unit)
            SilentOutputUnit::dispose(unit);
    }

    // Runs every step up to a started unit.
    void buildRunning()
    {
        const auto* component = SilentOutputUnit::findComponent(outputDescription());
        ASSERT_NE(component, nullptr);
        ASSERT_EQ(SilentOutputUnit::newInstance(component, &unit), SilentOutputUnit::NoError);
        ASSERT_EQ(unit->enableIO(SilentOutputUnit::Output, 0, true), SilentOutputUnit::NoError);
        // Format and callback go on the input scope of element 0, where the program feeds the
        // output, while enabling uses the output scope. Both must come before initialize(), after
        // which a format change is refused.
        ASSERT_EQ(unit->setStreamFormat(SilentOutputUnit::Input, 0, floatStereo()), SilentOutputUnit::NoError);
        ASSERT_EQ(unit->setRenderCallback(SilentOutputUnit::Input, 0, markingCallback, &calls),
                  SilentOutputUnit::NoError);
        ASSERT_EQ(unit->initialize(), SilentOutputUnit::NoError);
        ASSERT_EQ(unit->start(), SilentOutputUnit::NoError);
    }

    SilentOutputUnit* unit = nullptr;
    Calls calls;
};

} // namespace

TEST_F(SilentOutputUnitTest, FullLifecycleRunsAndRendersOnlyWhenAsked)
{
    // Compared as a difference, so the test does not depend on how many instances exist already.
    const int instancesBefore = SilentOutputUnit::instanceCount();
    buildRunning();
    EXPECT_EQ(SilentOutputUnit::instanceCount(), instancesBefore + 1);
    EXPECT_TRUE(unit->isOutputEnabled());
    EXPECT_TRUE(unit->isRunning());
    EXPECT_EQ(unit->streamFormat(), floatStereo());
    EXPECT_EQ(calls.count, 0) << "the stand-in never renders on its own";

    // 512 frames of 8 bytes give 4096 bytes, preset to 1 so that the marker 0x5a can only come
    // from the callback.
    std::vector<unsigned char> bytes(512 * 8, 1);
    SilentOutputUnit::Buffer buffer{2, quint32(bytes.size()), bytes.data()};
    SilentOutputUnit::BufferList list{1, &buffer};
    EXPECT_EQ(unit->render(512, &list), SilentOutputUnit::NoError);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.frames, 512u);
    EXPECT_EQ(bytes.front(), 0x5a);

    EXPECT_EQ(unit->stop(), SilentOutputUnit::NoError);
    EXPECT_FALSE(unit->isRunning());
    // A stopped unit is still initialised, yet render refuses with Uninitialized and leaves the
    // callback uncalled, so the count stays at 1.
    EXPECT_EQ(unit->render(512, &list), SilentOutputUnit::Uninitialized);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(unit->uninitialize(), SilentOutputUnit::NoError);
    EXPECT_FALSE(unit->isInitialized());
    EXPECT_EQ(SilentOutputUnit::dispose(unit), SilentOutputUnit::NoError);
    unit = nullptr;
    EXPECT_EQ(SilentOutputUnit::instanceCount(), instancesBefore);
}

TEST_F(SilentOutputUnitTest, FindsOnlyTheRemoteOutputComponent)
{
    struct Case {
        const char* name;
        SilentOutputUnit::ComponentDescription description;
        bool found;
    };
    // Zero in the sub-type and manufacturer matches anything; a non-zero value must match exactly.
    // The last three cases each change one field of the full description.
    const Case cases[] = {
        {"remote I/O output", outputDescription(), true},
        {"any sub-type", {SilentOutputUnit::TypeOutput, 0, 0, 0, 0}, true},
        {"other sub-type",
         {SilentOutputUnit::TypeOutput, app::fourCharCode("vpio"), SilentOutputUnit::ManufacturerApple, 0, 0}, false},
        {"other type",
         {app::fourCharCode("aumx"), SilentOutputUnit::SubTypeRemoteIO, SilentOutputUnit::ManufacturerApple, 0, 0}, false},
        {"other manufacturer",
         {SilentOutputUnit::TypeOutput, SilentOutputUnit::SubTypeRemoteIO, app::fourCharCode("none"), 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SilentOutputUnit::findComponent(c.description) != nullptr, c.found) << c.name;
    // The first character lands in the highest byte: a, u, o, u are 0x61, 0x75, 0x6f, 0x75.
    EXPECT_EQ(app::fourCharCode("auou"), 0x61756f75u);
}

TEST_F(SilentOutputUnitTest, RefusesWhatTheAudioSystemRefuses)
{
    const auto* component = SilentOutputUnit::findComponent(outputDescription());
    ASSERT_EQ(SilentOutputUnit::newInstance(component, &unit), SilentOutputUnit::NoError);
    // Starts out non-null so that the check below proves newInstance overwrites the result with
    // null on failure.
    SilentOutputUnit* none = unit;
    EXPECT_EQ(SilentOutputUnit::newInstance(nullptr, &none), SilentOutputUnit::InvalidParameter);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(SilentOutputUnit::dispose(nullptr), SilentOutputUnit::InvalidParameter);

    EXPECT_EQ(unit->enableIO(SilentOutputUnit::Global, 0, true), SilentOutputUnit::InvalidScope);
    EXPECT_EQ(unit->enableIO(SilentOutputUnit::Output, 1, true), SilentOutputUnit::InvalidElement);
    EXPECT_EQ(unit->setRenderCallback(SilentOutputUnit::Output, 0, markingCallback, &calls),
              SilentOutputUnit::InvalidScope);

    SilentOutputUnit::StreamFormat badSizes = floatStereo();
    // Two 32-bit channels need 8 bytes per frame, so 4 contradicts the other fields.
    badSizes.bytesPerFrame = 4;
    EXPECT_EQ(unit->setStreamFormat(SilentOutputUnit::Input, 0, badSizes), SilentOutputUnit::FormatNotSupported);
    SilentOutputUnit::StreamFormat notPcm = floatStereo();
    notPcm.formatID = app::fourCharCode("aac ");
    EXPECT_EQ(unit->setStreamFormat(SilentOutputUnit::Input, 0, notPcm), SilentOutputUnit::FormatNotSupported);

    EXPECT_EQ(unit->start(), SilentOutputUnit::Uninitialized) << "start needs initialisation";
    EXPECT_FALSE(unit->isRunning());
    ASSERT_EQ(unit->initialize(), SilentOutputUnit::NoError);
    // The same format is accepted before initialisation in buildRunning, so the refusal here comes
    // from the unit's state.
    EXPECT_EQ(unit->setStreamFormat(SilentOutputUnit::Input, 0, floatStereo()),
              SilentOutputUnit::CannotDoInCurrentContext);
}

TEST_F(SilentOutputUnitTest, InjectedFailuresReturnTheirStatusAndLeaveTheUnitAsItWas)
{
    buildRunning();
    // The injected status is returned unchanged and the unit keeps running; once failures are
    // cleared, the same call succeeds.
    SilentOutputUnit::failStep(Step::Stop, -1);
    EXPECT_EQ(unit->stop(), -1);
    EXPECT_TRUE(unit->isRunning());
    SilentOutputUnit::clearFailures();
    EXPECT_EQ(unit->stop(), SilentOutputUnit::NoError);

    SilentOutputUnit::failStep(Step::FindComponent);
    EXPECT_EQ(SilentOutputUnit::findComponent(outputDescription()), nullptr);

    SilentOutputUnit::failStep(Step::Dispose, -7);
    const int before = SilentOutputUnit::instanceCount();
    EXPECT_EQ(SilentOutputUnit::dispose(unit), -7);
    // The instance is gone despite the error status, so TearDown must not see the old pointer.
    unit = nullptr;
    EXPECT_EQ(SilentOutputUnit::instanceCount(), before - 1) << "a failed dispose still frees the instance";
}

TEST_F(SilentOutputUnitTest, SessionRemembersCategoryAndActivation)
{
    EXPECT_TRUE(SilentOutputUnit::setSessionCategoryPlayback(true));
    EXPECT_TRUE(SilentOutputUnit::sessionMixesWithOthers());
    EXPECT_TRUE(SilentOutputUnit::setSessionActive(true));
    EXPECT_TRUE(SilentOutputUnit::isSessionActive());

    // A failed deactivation must leave the session active, not half changed.
    SilentOutputUnit::failStep(Step::SessionActivation);
    EXPECT_FALSE(SilentOutputUnit::setSessionActive(false));
    EXPECT_TRUE(SilentOutputUnit::isSessionActive());
    SilentOutputUnit::clearFailures();
    EXPECT_TRUE(SilentOutputUnit::setSessionActive(false));
    EXPECT_FALSE(SilentOutputUnit::isSessionActive());
}
