/*
 * Plays silence through an audio output unit, and holds a background task, for as long as handles
 * are alive. Creating or destroying a handle queues a counted request on the main queue, so the
 * count, the unit and the task are handled there without a lock. The first handle starts the task,
 * a further one rebuilds the unit, and the last one to go stops both. The render callback uses
 * none of this state, since it runs on the audio thread.
 */
#include "model/KDFakeAudio.h"

#include "model/KDMusicPlayerBackgroundTask.h"
#include "model/KNLogs.h"
#include "platform/foundation/Dispatch.h"

#include <cstring>

using app::SilentOutputUnit;

namespace {

// Interleaved stereo in 32-bit floats: 2 channels of 4 bytes make a frame of 8 bytes, and with one
// frame per packet the packet is 8 bytes too. These fields depend on one another, so change them
// together.
SilentOutputUnit::StreamFormat silentFormat()
{
    SilentOutputUnit::StreamFormat f;
    f.sampleRate = 44100;
    f.formatID = SilentOutputUnit::FormatLinearPCM;
    f.formatFlags = SilentOutputUnit::FormatFlagIsFloat | SilentOutputUnit::FormatFlagIsPacked; // 9
    f.bytesPerPacket = 8;
    f.framesPerPacket = 1;
    f.bytesPerFrame = 8;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = 32;
    return f;
}

void debugLine(const char* format)
{
    KNLogs::log(format, KNLogLevel::Debug, QVariantList{});
}

void debugLine(const char* format, qint32 value)
{
    KNLogs::log(format, KNLogLevel::Debug, QVariantList{value});
}

} // namespace

KDFakeAudio& KDFakeAudio::shared()
{
    static KDFakeAudio instance;
    return instance;
}

KDFakeAudio::KDFakeAudio()
    : bgTask(std::make_unique<KDMusicPlayerBackgroundTask>())
{
}

KDFakeAudio::~KDFakeAudio() = default;

void KDFakeAudio::start()
{
    foundation::Dispatch::mainAsync([this] { startOnMain(); });
}

void KDFakeAudio::stop()
{
    foundation::Dispatch::mainAsync([this] { stopOnMain(); });
}

void KDFakeAudio::startOnMain()
{
    ++m_count;
    debugLine("[KDFA] Start: %d", m_count);
    // Only the step from 0 to 1 starts the task; a second or third handle finds it already
    // started.
    if (m_count == 1)
        bgTask->start();
    // Every start request restarts the unit.
    stopAudioUnit();
    startAudioUnit();
}

void KDFakeAudio::stopOnMain()
{
    --m_count;
    debugLine("[KDFA] Stop: %d", m_count);
    // Other handles are still alive, so the unit and the task go on; a step from 2 to 1 ends here.
    if (m_count != 0)
        return;
    debugLine("[KDFA] Call stop");
    bgTask->stop();
    stopAudioUnit();
}

void KDFakeAudio::startAudioUnit()
{
    SilentOutputUnit::ComponentDescription description;
    description.type = SilentOutputUnit::TypeOutput;
    description.subType = SilentOutputUnit::SubTypeRemoteIO;
    description.manufacturer = SilentOutputUnit::ManufacturerApple;
    au_component = SilentOutputUnit::findComponent(description);
    if (!au_component) {
        debugLine("[KDFA] we cannot find our audio component");
        return;
    }

    SilentOutputUnit::Status status = SilentOutputUnit::newInstance(au_component, &au_unit);
    if (status != SilentOutputUnit::NoError) {
        au_unit = nullptr;
        debugLine("[KDFA] we cannot open our audio component (%i)", status);
        return;
    }

    // A unit left behind by a failed step below is torn down by the next
    // stopAudioUnit.
    status = au_unit->enableIO(SilentOutputUnit::Output, 0, true);
    if (status != SilentOutputUnit::NoError)
        debugLine("[KDFA] failed to set IO mode (%i)", status);

    status = au_unit->setStreamFormat(SilentOutputUnit::Input, 0, silentFormat());
    if (status != SilentOutputUnit::NoError) {
        debugLine("[KDFA] failed to set stream format (%i)", status);
        return;
    }

    // The callback sits on the same scope and bus as the format above, so the buffer it fills has
    // that layout. Its context is null because it needs no state.
    status = au_unit->setRenderCallback(SilentOutputUnit::Input, 0, &KDFakeAudio::renderSilence, nullptr);
    if (status != SilentOutputUnit::NoError) {
        debugLine("[KDFA] render callback setup failed (%i)", status);
        return;
    }

    status = au_unit->initialize();
    if (status != SilentOutputUnit::NoError) {
        debugLine("[KDFA] failed to init AudioUnit (%i)", status);
        return;
    }

    SilentOutputUnit::setSessionCategoryPlayback(true);
    SilentOutputUnit::setSessionActive(true);
    status = au_unit->start();
    debugLine("[KDFA] audio output unit started: %i", status);
}

void KDFakeAudio::stopAudioUnit()
{
    // Having no unit is normal here: startOnMain calls this before the very first unit exists.
    if (!au_unit)
        return;
    // A failed step is logged and the teardown goes on, so the unit is still disposed of and the
    // pointer cleared.
    SilentOutputUnit::Status status = au_unit->stop();
    if (status != SilentOutputUnit::NoError)
        debugLine("[KDFA] failed to stop AudioUnit (%i)", status);
    status = au_unit->uninitialize();
    if (status != SilentOutputUnit::NoError)
        debugLine("[KDFA] failed to uninitialize AudioUnit (%i)", status);
    status = SilentOutputUnit::dispose(au_unit);
    if (status != SilentOutputUnit::NoError)
        debugLine("[KDFA] failed to dispose Audio Component instance (%i)", status);
    au_unit = nullptr;
    debugLine("[KDFA] Stopped");
    SilentOutputUnit::setSessionActive(false);
}

SilentOutputUnit::Status KDFakeAudio::renderSilence(void*, quint32, SilentOutputUnit::BufferList* data)
{
    // All-zero bytes are 0.0 as a float, so clearing the buffer gives silence; the interleaved
    // channels share this first buffer.
    if (data && data->bufferCount > 0 && data->buffers[0].data)
        std::memset(data->buffers[0].data, 0, data->buffers[0].byteSize);
    return SilentOutputUnit::NoError;
}

KDFakeAudioWrapper::KDFakeAudioWrapper()
{
    KDFakeAudio::shared().start();
}

KDFakeAudioWrapper::~KDFakeAudioWrapper()
{
    KDFakeAudio::shared().stop();
}
