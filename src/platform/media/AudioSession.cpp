/*
 * Turns changes in the backend's list of audio outputs into route-change signals, and passes on
 * interruptions, volume and the chosen device to whoever listens. Each device-list callback is
 * compared with the snapshot kept from the previous one, which the constructor takes first.
 */
#include "platform/media/AudioSession.h"

#include "platform/media/MediaModule.h"

namespace media {

namespace {

QList<QByteArray> outputIds()
{
    QList<QByteArray> ids;
    for (const AudioOutputDevice& device : audioOutputs())
        ids.append(device.id);
    return ids;
}

} // namespace

AudioSession* AudioSession::shared()
{
    static AudioSession* session = new AudioSession;
    return session;
}

AudioSession::AudioSession(QObject* parent) : QObject(parent)
{
    m_outputs = outputIds();
    m_defaultOutput = defaultAudioOutput();
    if (MediaBackend* backend = mediaBackend())
        backend->watchAudioOutputs(this, [this] { audioOutputsChanged(); });
}

void AudioSession::audioOutputsChanged()
{
    const QList<QByteArray> now = outputIds();
    // Must run before the two members below are overwritten: it needs the old list and the old
    // default.
    const std::optional<RouteChangeReason> reason = routeChangeForOutputs(m_outputs, m_defaultOutput, now);
    m_outputs = now;
    m_defaultOutput = defaultAudioOutput();
    // A chosen device that went away: the music falls back to the default.
    if (!m_outputDevice.isEmpty() && !now.contains(m_outputDevice))
        setOutputDevice({});
    // Reported last, so a routeChanged handler already reads the new outputDevice().
    if (reason)
        reportRouteChange(*reason);
}

std::optional<AudioSession::RouteChangeReason> AudioSession::routeChangeForOutputs(const QList<QByteArray>& before,
                                                                                   const QByteArray& defaultBefore,
                                                                                   const QList<QByteArray>& after)
{
    // Loss of the default wins over an arrival: from {a, b} with default a to {b, c}, the result
    // is oldDeviceUnavailable, though c is new.
    if (!defaultBefore.isEmpty() && !after.contains(defaultBefore))
        return RouteChangeReason::oldDeviceUnavailable;
    for (const QByteArray& id : after)
        if (!before.contains(id))
            return RouteChangeReason::newDeviceAvailable;
    return std::nullopt;
}

void AudioSession::reportInterruption(bool began, bool shouldResume)
{
    if (began)
        emit interruptionBegan();
    else
        emit interruptionEnded(shouldResume);
}

void AudioSession::reportRouteChange(RouteChangeReason reason)
{
    emit routeChanged(reason);
}

void AudioSession::setOutputDevice(const QByteArray& id)
{
    if (id == m_outputDevice)
        return;
    m_outputDevice = id;
    emit outputDeviceChanged(id);
}

void AudioSession::reportOutputVolume(float volume)
{
    volume = qBound(0.0f, volume, 1.0f);
    // qFuzzyCompare is relative and useless near 0, so both sides are shifted to 1...2;
    // differences around 0.00001 are then dropped.
    if (qFuzzyCompare(volume + 1.0f, m_outputVolume + 1.0f))
        return;
    m_outputVolume = volume;
    emit outputVolumeChanged(volume);
}

} // namespace media
