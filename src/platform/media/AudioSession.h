#pragma once
#include <QObject>

namespace media {

// The process's audio output as the players see it: interruptions (another
// application taking the output), route changes (the output device went away)
// and the output volume. Qt Multimedia's device list drives the route changes.
class AudioSession : public QObject {
    Q_OBJECT
public:
    static AudioSession* shared();

    enum class RouteChangeReason { unknown, newDeviceAvailable, oldDeviceUnavailable, categoryChange };

    // 0 ... 1.
    float outputVolume() const { return m_outputVolume; }

    // Test and platform entry points: report an event as the system would.
    void reportInterruption(bool began);
    void reportRouteChange(RouteChangeReason reason);
    void reportOutputVolume(float volume);

signals:
    void interruptionBegan();
    void interruptionEnded();
    void routeChanged(media::AudioSession::RouteChangeReason reason);
    void outputVolumeChanged(float volume);

private:
    explicit AudioSession(QObject* parent = nullptr);
    float m_outputVolume = 1.0f;
};

} // namespace media
