#pragma once

#include <QtGlobal>

namespace app {

// A four-character code as the audio system spells its identifiers.
constexpr quint32 fourCharCode(const char (&c)[5])
{
    return (quint32(quint8(c[0])) << 24) | (quint32(quint8(c[1])) << 16) | (quint32(quint8(c[2])) << 8)
        | quint32(quint8(c[3]));
}

// The output audio unit that keeps a phone application alive in the
// background, as a desktop stand-in. It goes through the same steps (find the
// component, create an instance, enable output, set the stream format and the
// render callback, initialise, start, stop, uninitialise, dispose), checks them
// the way the audio system does and reports each by status, but it opens no
// sound device and never calls the render callback by itself: render() does,
// once per call, so a test can see what the callback writes.
//
// Instances are used on one thread (the main thread); render() may be called
// from any thread. The static session and test hooks are thread-safe.
class SilentOutputUnit {
public:
    using Status = qint32;
    static constexpr Status NoError = 0;
    static constexpr Status InvalidParameter = -50;
    static constexpr Status InvalidScope = -10866;
    static constexpr Status Uninitialized = -10867;
    static constexpr Status FormatNotSupported = -10868;
    static constexpr Status InvalidElement = -10877;
    static constexpr Status CannotDoInCurrentContext = -10863;

    static constexpr quint32 TypeOutput = fourCharCode("auou");
    static constexpr quint32 SubTypeRemoteIO = fourCharCode("rioc");
    static constexpr quint32 ManufacturerApple = fourCharCode("appl");
    static constexpr quint32 FormatLinearPCM = fourCharCode("lpcm");
    static constexpr quint32 FormatFlagIsFloat = 1;
    static constexpr quint32 FormatFlagIsPacked = 8;

    enum Scope : quint32 { Global = 0, Input = 1, Output = 2 };

    struct ComponentDescription {
        quint32 type = 0;
        quint32 subType = 0;
        quint32 manufacturer = 0;
        quint32 flags = 0;
        quint32 flagsMask = 0;
    };

    struct StreamFormat {
        double sampleRate = 0;
        quint32 formatID = 0;
        quint32 formatFlags = 0;
        quint32 bytesPerPacket = 0;
        quint32 framesPerPacket = 0;
        quint32 bytesPerFrame = 0;
        quint32 channelsPerFrame = 0;
        quint32 bitsPerChannel = 0;
        bool operator==(const StreamFormat&) const = default;
    };

    struct Buffer {
        quint32 channelCount = 0;
        quint32 byteSize = 0;
        void* data = nullptr;
    };

    struct BufferList {
        quint32 bufferCount = 0;
        Buffer* buffers = nullptr;
    };

    using RenderCallback = Status (*)(void* context, quint32 frameCount, BufferList* data);

    // The one component there is: the remote I/O output unit.
    class Component;

    // The component matching the description (type, sub-type and
    // manufacturer; zero fields match anything), or nullptr.
    static const Component* findComponent(const ComponentDescription& description);
    // Creates an instance of the component into *unit (nullptr on failure).
    static Status newInstance(const Component* component, SilentOutputUnit** unit);
    // Frees the instance. A failure is reported but the instance is gone all
    // the same; nullptr is an invalid parameter.
    static Status dispose(SilentOutputUnit* unit);

    // Output is enabled on the output scope, element 0 only.
    Status enableIO(Scope scope, quint32 element, bool enabled);
    // Accepts interleaved linear PCM (float or 16-bit integer) with consistent
    // sizes on the input or output scope, element 0, before initialisation.
    Status setStreamFormat(Scope scope, quint32 element, const StreamFormat& format);
    // The callback that fills buffers for the output (input scope, element 0).
    Status setRenderCallback(Scope scope, quint32 element, RenderCallback callback, void* context);
    Status initialize();
    Status start(); // needs initialize()
    Status stop();
    Status uninitialize(); // stops first when running

    bool isOutputEnabled() const { return m_outputEnabled; }
    bool isInitialized() const { return m_initialized; }
    bool isRunning() const { return m_running; }
    StreamFormat streamFormat() const { return m_format; }
    bool hasRenderCallback() const { return m_callback != nullptr; }

    // Calls the render callback once for frameCount frames, as the audio
    // system's render thread would; Uninitialized unless running.
    Status render(quint32 frameCount, BufferList* data);

    // The audio session under which the unit plays. The category and the
    // activation are only remembered: a desktop has no session to configure.
    static bool setSessionCategoryPlayback(bool mixWithOthers);
    static bool setSessionActive(bool active);
    static bool isSessionActive();
    static bool sessionMixesWithOthers();

    // Tests: make a step fail with a status (FindComponent finds nothing).
    enum class Step {
        FindComponent,
        NewInstance,
        EnableIO,
        SetStreamFormat,
        SetRenderCallback,
        Initialize,
        Start,
        Stop,
        Uninitialize,
        Dispose,
        SessionCategory,
        SessionActivation,
    };
    static void failStep(Step step, Status status = CannotDoInCurrentContext);
    static void clearFailures();
    // Instances created and not disposed.
    static int instanceCount();

    SilentOutputUnit(const SilentOutputUnit&) = delete;
    SilentOutputUnit& operator=(const SilentOutputUnit&) = delete;

private:
    SilentOutputUnit() = default;
    ~SilentOutputUnit() = default;

    bool m_outputEnabled = false;
    bool m_initialized = false;
    bool m_running = false;
    StreamFormat m_format;
    RenderCallback m_callback = nullptr;
    void* m_context = nullptr;
};

} // namespace app
