#pragma once

#include "platform/app/SilentOutputUnit.h"

#include <memory>

class KDMusicPlayerBackgroundTask;

// Keeps the application running in the background while work that makes no
// sound goes on: it plays silence through the output audio unit and holds a
// background task while at least one KDFakeAudioWrapper exists. Only the
// wrapper sends start and stop.
class KDFakeAudio {
public:
    static KDFakeAudio& shared();
    ~KDFakeAudio();
    KDFakeAudio(const KDFakeAudio&) = delete;
    KDFakeAudio& operator=(const KDFakeAudio&) = delete;

    // Counted requests. Any thread; each returns at once and does its work
    // on the main queue, in the order the requests were made.
    void start();
    void stop();

    // Builds and starts the silent unit, or stops and tears it down. Main
    // thread.
    void startAudioUnit();
    void stopAudioUnit();

    // Main thread: the live handles, the unit (nullptr when none) and the
    // background-task holder.
    int count() const { return m_count; }
    const app::SilentOutputUnit* unit() const { return au_unit; }
    KDMusicPlayerBackgroundTask& backgroundTask() { return *bgTask; }

    // The render callback: fills the first buffer with zero bytes. Runs on
    // the audio system's thread; no allocation, no locking.
    static app::SilentOutputUnit::Status renderSilence(void* context, quint32 frameCount,
                                                       app::SilentOutputUnit::BufferList* data);

private:
    KDFakeAudio();
    void startOnMain();
    void stopOnMain();

    const app::SilentOutputUnit::Component* au_component = nullptr;
    app::SilentOutputUnit* au_unit = nullptr;
    qint32 m_count = 0;
    std::unique_ptr<KDMusicPlayerBackgroundTask> bgTask;
};

// One handle on the keep-alive: creating it is a start request, destroying it
// a stop request.
class KDFakeAudioWrapper {
public:
    KDFakeAudioWrapper();
    ~KDFakeAudioWrapper();
    KDFakeAudioWrapper(const KDFakeAudioWrapper&) = delete;
    KDFakeAudioWrapper& operator=(const KDFakeAudioWrapper&) = delete;
};
