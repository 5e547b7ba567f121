/*
 * Imitates the life of an audio output unit without passing any sound to a device: it checks
 * parameters, keeps the state and runs the render callback only when render() is called. A caller
 * finds the component, makes a unit from it, sets it up, then calls initialize() and start(), and
 * ends with dispose(). I/O and stream format can be changed only while the unit is not
 * initialized. The session flags, the unit count and the table of forced failures belong to the
 * whole process, and most steps look in that table before they do their own work.
 */
#include "platform/app/SilentOutputUnit.h"


#include <atomic>
#include <mutex>

namespace app {

class SilentOutputUnit::Component {
public:
    ComponentDescription description{TypeOutput, SubTypeRemoteIO, ManufacturerApple, 0, 0};
};

namespace {

// Holds only while SessionActivation is the last step, since failures is indexed by the step's
// number; a step added after it would reach past the table.
constexpr int kStepCount = int(SilentOutputUnit::Step::SessionActivation) + 1;

// Process-wide state; never destroyed so that late calls at exit stay safe.
struct Shared {
    // Guards the failure table and both session flags; the instance count is atomic and does
    // without it.
    std::mutex mutex;
    SilentOutputUnit::Status failures[kStepCount] = {};
    bool sessionActive = false;
    bool sessionMixes = false;
    std::atomic<int> instances{0};
};

Shared& shared()
{
    static Shared* s = new Shared;
    return *s;
}

// The status a test asked this step to fail with, or NoError.
SilentOutputUnit::Status injected(SilentOutputUnit::Step step)
{
    // The lock ends with this function. The mutex is not recursive, so callers that need it
    // themselves must ask here first and lock afterwards.
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.failures[int(step)];
}

const SilentOutputUnit::Component& theComponent()
{
    static const SilentOutputUnit::Component* c = new SilentOutputUnit::Component;
    return *c;
}

// Zero in the wanted value is a wildcard: a description with type, subtype and manufacturer all 0
// finds the component, while one differing nonzero value rules it out.
bool matches(quint32 wanted, quint32 have)
{
    return wanted == 0 || wanted == have;
}

} // namespace

const SilentOutputUnit::Component* SilentOutputUnit::findComponent(const ComponentDescription& description)
{
    if (injected(Step::FindComponent) != NoError)
        return nullptr;
    const ComponentDescription& have = theComponent().description;
    if (!matches(description.type, have.type) || !matches(description.subType, have.subType)
        || !matches(description.manufacturer, have.manufacturer))
        return nullptr;
    return &theComponent();
}

SilentOutputUnit::Status SilentOutputUnit::newInstance(const Component* component, SilentOutputUnit** unit)
{
    if (!unit)
        return InvalidParameter;
    *unit = nullptr;
    // Components are told apart by address, so a copy with an equal description is refused, as is
    // null.
    if (component != &theComponent())
        return InvalidParameter;
    // Asked before the allocation, so a forced failure leaves *unit null and the count unchanged.
    if (const Status s = injected(Step::NewInstance))
        return s;
    *unit = new SilentOutputUnit;
    shared().instances.fetch_add(1);
    return NoError;
}

SilentOutputUnit::Status SilentOutputUnit::dispose(SilentOutputUnit* unit)
{
    if (!unit)
        return InvalidParameter;
    delete unit;
    shared().instances.fetch_sub(1);
    // The unit is gone even when a forced failure is returned, so the caller must not use or
    // dispose of it again.
    return injected(Step::Dispose);
}

// A forced failure comes before the parameter checks. Only the Output setting is stored; a valid
// request for Input succeeds without changing the unit.
SilentOutputUnit::Status SilentOutputUnit::enableIO(Scope scope, quint32 element, bool enabled)
{
    if (const Status s = injected(Step::EnableIO))
        return s;
    if (scope != Output && scope != Input)
        return InvalidScope;
    if (element != 0)
        return InvalidElement;
    if (m_initialized)
        return CannotDoInCurrentContext;
    if (scope == Output)
        m_outputEnabled = enabled;
    return NoError;
}

SilentOutputUnit::Status SilentOutputUnit::setStreamFormat(Scope scope, quint32 element, const StreamFormat& format)
{
    if (const Status s = injected(Step::SetStreamFormat))
        return s;
    if (scope != Input && scope != Output)
        return InvalidScope;
    if (element != 0)
        return InvalidElement;
    if (m_initialized)
        return CannotDoInCurrentContext;
    const bool isFloat = (format.formatFlags & FormatFlagIsFloat) != 0;
    // A frame holds one sample of each channel: 16-bit stereo needs 2 * 16 / 8 = 4 bytes per frame
    // and per packet, 32-bit float stereo needs 8. Zero channels are refused explicitly, since 0
    // bytes per frame would otherwise agree.
    const bool sizesAgree = format.framesPerPacket == 1 && format.channelsPerFrame > 0
        && format.bytesPerFrame == format.channelsPerFrame * format.bitsPerChannel / 8
        && format.bytesPerPacket == format.bytesPerFrame;
    const bool sampleOk = isFloat ? format.bitsPerChannel == 32 : format.bitsPerChannel == 16;
    // A refused format leaves the one set before in place.
    if (format.formatID != FormatLinearPCM || format.sampleRate <= 0 || !sizesAgree || !sampleOk)
        return FormatNotSupported;
    m_format = format;
    return NoError;
}

SilentOutputUnit::Status SilentOutputUnit::setRenderCallback(Scope scope, quint32 element, RenderCallback callback,
                                                             void* context)
{
    if (const Status s = injected(Step::SetRenderCallback))
        return s;
    if (scope != Input)
        return InvalidScope;
    if (element != 0)
        return InvalidElement;
    // Can be changed after initialize() too, and a null callback is accepted; the context is
    // handed back as the callback's first argument.
    m_callback = callback;
    m_context = context;
    return NoError;
}

SilentOutputUnit::Status SilentOutputUnit::initialize()
{
    if (const Status s = injected(Step::Initialize))
        return s;
    m_initialized = true;
    return NoError;
}

SilentOutputUnit::Status SilentOutputUnit::start()
{
    if (const Status s = injected(Step::Start))
        return s;
    if (!m_initialized)
        return Uninitialized;
    m_running = true;
    return NoError;
}

SilentOutputUnit::Status SilentOutputUnit::stop()
{
    if (const Status s = injected(Step::Stop))
        return s;
    // The unit stays initialized, so start() may follow directly. Stopping a unit that is not
    // running also succeeds.
    m_running = false;
    return NoError;
}

SilentOutputUnit::Status SilentOutputUnit::uninitialize()
{
    if (const Status s = injected(Step::Uninitialize))
        return s;
    // Clearing both keeps the rule that a running unit is initialized, which is why render() tests
    // m_running alone.
    m_running = false;
    m_initialized = false;
    return NoError;
}

SilentOutputUnit::Status SilentOutputUnit::render(quint32 frameCount, BufferList* data)
{
    if (!m_running)
        return Uninitialized;
    if (!data)
        return InvalidParameter;
    // Without a callback the buffers are left as the caller passed them, not filled with zeros.
    if (!m_callback)
        return NoError;
    return m_callback(m_context, frameCount, data);
}

bool SilentOutputUnit::setSessionCategoryPlayback(bool mixWithOthers)
{
    // Callers learn only that the step failed; the forced status itself is dropped.
    if (injected(Step::SessionCategory) != NoError)
        return false;
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sessionMixes = mixWithOthers;
    return true;
}

bool SilentOutputUnit::setSessionActive(bool active)
{
    if (injected(Step::SessionActivation) != NoError)
        return false;
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sessionActive = active;
    return true;
}

bool SilentOutputUnit::isSessionActive()
{
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.sessionActive;
}

bool SilentOutputUnit::sessionMixesWithOthers()
{
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.sessionMixes;
}

void SilentOutputUnit::failStep(Step step, Status status)
{
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Stays in force for each later call of the step until it is replaced or cleared; setting
    // NoError lifts this one failure.
    s.failures[int(step)] = status;
}

// Resets the failures only; the session flags and the instance count keep their values.
void SilentOutputUnit::clearFailures()
{
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (Status& f : s.failures)
        f = NoError;
}

// Units made and not yet disposed of, so a value above zero after all work has ended points to a
// missing dispose().
int SilentOutputUnit::instanceCount()
{
    return shared().instances.load();
}

} // namespace app
