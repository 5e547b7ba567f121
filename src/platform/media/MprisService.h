#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

namespace media {

class RemoteCommandCenter;

// Publishes the remote commands and the now-playing information as an MPRIS
// player ("org.mpris.MediaPlayer2.vantroc", object "/org/mpris/MediaPlayer2")
// on a D-Bus connection. Method calls fire the commands; property reads come
// from the now-playing information, and its changes are announced with
// PropertiesChanged.
class MprisService : public QObject {
    Q_OBJECT
public:
    static QString serviceName();  // "org.mpris.MediaPlayer2.vantroc"
    static QString objectPath();   // "/org/mpris/MediaPlayer2"

    // Registers on `connection`; isRegistered() tells whether that worked.
    MprisService(const QDBusConnection& connection, RemoteCommandCenter* center, QObject* parent = nullptr);
    ~MprisService() override;

    bool isRegistered() const { return m_registered; }
    RemoteCommandCenter* center() const { return m_center; }

    // What the player interface answers now.
    QString playbackStatus() const;   // "Playing", "Paused" or "Stopped"
    QVariantMap metadata() const;
    qint64 positionMicroseconds() const;

    // Tells every live service that the now-playing information changed.
    static void nowPlayingInfoChanged();

private:
    void announce();

    QDBusConnection m_connection;
    RemoteCommandCenter* m_center;
    bool m_registered = false;
};

} // namespace media
