#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <optional>

namespace media {

// The process's audio output as the players see it: interruptions (another
// application taking the output), route changes (the output device went away)
// the output volume and the output device the music plays on. The media
// module's device list drives the route changes (without the module there are
// none); the players follow the volume and the chosen device themselves.
class AudioSession : public QObject {
    Q_OBJECT
public:
    static AudioSession* shared();

    enum class RouteChangeReason { unknown, newDeviceAvailable, oldDeviceUnavailable, categoryChange };

    // 0 ... 1.
    float outputVolume() const { return m_outputVolume; }
    // The id of the chosen output device (a Qt Multimedia device id, which on
    // PulseAudio is the sink name libVLC also takes); empty for the system's
    // default output.
    QByteArray outputDevice() const { return m_outputDevice; }
    void setOutputDevice(const QByteArray& id);

    // Test and platform entry points: report an event as the system would.
    // An ended interruption says whether playback should resume.
    void reportInterruption(bool began, bool shouldResume = false);
    void reportRouteChange(RouteChangeReason reason);
    void reportOutputVolume(float volume);

    // The route change a new list of output device ids means, given the list
    // before and the default output before: the default output gone is
    // oldDeviceUnavailable, an id not seen before is newDeviceAvailable;
    // nothing otherwise.
    static std::optional<RouteChangeReason> routeChangeForOutputs(const QList<QByteArray>& before,
                                                                  const QByteArray& defaultBefore,
                                                                  const QList<QByteArray>& after);

signals:
    void interruptionBegan();
    void interruptionEnded(bool shouldResume);
    void routeChanged(media::AudioSession::RouteChangeReason reason);
    void outputVolumeChanged(float volume);
    void outputDeviceChanged(const QByteArray& id);

private:
    explicit AudioSession(QObject* parent = nullptr);
    void audioOutputsChanged();

    float m_outputVolume = 1.0f;
    QList<QByteArray> m_outputs;
    QByteArray m_defaultOutput;
    QByteArray m_outputDevice;
};

} // namespace media
