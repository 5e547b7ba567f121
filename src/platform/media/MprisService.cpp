/*
 * Shows the program to the desktop as an MPRIS player on D-Bus. Two adaptors hang on the service
 * object: what clients read is worked out from NowPlayingInfoCenter at the moment of asking, and
 * what they call is fired as a command of the RemoteCommandCenter. In the other direction
 * nowPlayingInfoChanged() has every live service send its new state to the bus. The list of live
 * services and the last cover file are shared by the whole process without a lock, so all of this
 * belongs on one thread.
 */
#include "platform/media/MprisService.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/media/RemoteCommands.h"

#include <QBuffer>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>
#include <QList>

namespace media {

namespace {

// The cover as a PNG file the desktop can open, under Library/Caches: written
// once per picture, the previous one removed. Null when it cannot be written.
QString artworkFile(const QImage& image)
{
    // The picture written last and its file. Copies of a QImage share their cacheKey and a changed
    // image gets a new one, so the key tells whether the picture is still the same without
    // comparing pixels.
    static qint64 lastKey = 0;
    static QString lastPath;
    // The file is looked for too, since a caches folder may be emptied while the program runs; the
    // picture is then written again.
    if (image.cacheKey() == lastKey && QFile::exists(lastPath))
        return lastPath;
    const QString dir = foundation::AppHome::cachesPath() + QStringLiteral("/NowPlaying");
    // The key goes into the name in hexadecimal, unsigned so that no minus sign can appear:
    // 4294967298 gives cover-100000002.png. A new picture thus gets a new address, and a client
    // that remembers pictures by address does not show the old one.
    const QString path = dir + QStringLiteral("/cover-%1.png").arg(quint64(image.cacheKey()), 0, 16);
    QByteArray png;
    {
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return {};
    }
    // Whoever reads the address finds the whole picture or no file.
    if (!foundation::PrivateFiles::makeFolder(dir)
        || !foundation::AtomicFile::write(path, png, "[MPRIS]", foundation::AtomicFile::Kind::Cache))
        return {};
    // Only now, with the new file in place, does the old one go; a failed write above leaves it
    // and its key as they were. The paths are equal when the same picture was written again after
    // its file had vanished, and removing it would then delete the fresh file.
    if (!lastPath.isEmpty() && lastPath != path)
        QFile::remove(lastPath);
    lastKey = image.cacheKey();
    lastPath = path;
    return path;
}

QList<MprisService*>& liveServices()
{
    static QList<MprisService*> services;
    return services;
}

// A command counts only when it is enabled and something handles it, so buttons nobody would
// answer are shown as unavailable.
bool commandAvailable(RemoteCommandCenter* center, RemoteCommand::Kind kind)
{
    RemoteCommand* command = center->command(kind);
    return command->isEnabled() && command->hasTargets();
}

QString trackPath()
{
    return QStringLiteral("/org/mpris/MediaPlayer2/vantroc/track/current");
}

} // namespace

// org.mpris.MediaPlayer2: who the player is. It cannot be raised or quit
// from outside.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service) {}
    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Vantroc"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }
public slots:
    void Raise() {}
    void Quit() {}
};

// org.mpris.MediaPlayer2.Player: the commands and what plays now.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), m_service(service) {}

    QString playbackStatus() const { return m_service->playbackStatus(); }
    QVariantMap metadata() const { return m_service->metadata(); }
    qlonglong position() const { return m_service->positionMicroseconds(); }
    // Serves Rate, MinimumRate and MaximumRate alike, which tells clients that the speed cannot be
    // changed. A pause shows in PlaybackStatus, not as a rate of 0.
    double rate() const { return 1.0; }
    bool canGoNext() const { return available(RemoteCommand::Kind::nextTrack); }
    bool canGoPrevious() const { return available(RemoteCommand::Kind::previousTrack); }
    bool canPlay() const
    {
        return available(RemoteCommand::Kind::play) || available(RemoteCommand::Kind::togglePlayPause);
    }
    bool canPause() const
    {
        return available(RemoteCommand::Kind::pause) || available(RemoteCommand::Kind::togglePlayPause);
    }
    bool canSeek() const { return available(RemoteCommand::Kind::changePlaybackPosition); }
    bool canControl() const { return true; }

public slots:
    void Play() { fire(RemoteCommand::Kind::play); }
    void Pause() { fire(RemoteCommand::Kind::pause); }
    void PlayPause() { fire(RemoteCommand::Kind::togglePlayPause); }
    void Stop() { fire(RemoteCommand::Kind::stop); }
    void Next() { fire(RemoteCommand::Kind::nextTrack); }
    void Previous() { fire(RemoteCommand::Kind::previousTrack); }
    // MPRIS counts in microseconds, the command in seconds: 90500000 becomes a positionTime of
    // 90.5. Negative positions are dropped.
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position)
    {
        Q_UNUSED(trackId);
        if (position < 0)
            return;
        fire(RemoteCommand::Kind::changePlaybackPosition,
             {{QStringLiteral("positionTime"), double(position) / 1e6}});
    }

private:
    bool available(RemoteCommand::Kind kind) const { return commandAvailable(m_service->center(), kind); }
    // The event stays empty for plain commands; SetPosition alone fills it.
    void fire(RemoteCommand::Kind kind, const QVariantMap& event = {})
    {
        m_service->center()->command(kind)->fire(event);
    }
    // Not owned: the service is the adaptor's parent and deletes it.
    MprisService* m_service;
};

QString MprisService::serviceName()
{
    return QStringLiteral("org.mpris.MediaPlayer2.vantroc");
}

QString MprisService::objectPath()
{
    return QStringLiteral("/org/mpris/MediaPlayer2");
}

MprisService::MprisService(const QDBusConnection& connection, RemoteCommandCenter* center, QObject* parent)
    : QObject(parent), m_connection(connection), m_center(center)
{
    // Both adaptors are made before registerObject(), which exports the adaptors it finds on the
    // object. As children of the service they need no delete.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    // The object goes up before the name, so a client that sees the name appear already finds the
    // player behind it. If the name cannot be had, the object is withdrawn again and the service
    // stays silent: announce() and the destructor both go by m_registered.
    if (m_connection.isConnected() && m_connection.registerObject(objectPath(), this)) {
        m_registered = m_connection.registerService(serviceName());
        if (!m_registered)
            m_connection.unregisterObject(objectPath());
    }
    liveServices().append(this);
}

MprisService::~MprisService()
{
    liveServices().removeAll(this);
    if (m_registered) {
        m_connection.unregisterObject(objectPath());
        m_connection.unregisterService(serviceName());
    }
}

// No info at all means stopped. With info, only a playbackRate of exactly 0 means paused; a
// missing rate or one of 0.5 counts as playing.
QString MprisService::playbackStatus() const
{
    const std::optional<QVariantMap> info = NowPlayingInfoCenter::shared()->nowPlayingInfo();
    if (!info)
        return QStringLiteral("Stopped");
    const QVariant rate = info->value(QStringLiteral("playbackRate"));
    return rate.isValid() && rate.toDouble() == 0.0 ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

// Fields absent from the info are left out of the map rather than sent empty. Without info the map
// holds just the NoTrack path, which MPRIS reserves for that case.
QVariantMap MprisService::metadata() const
{
    const std::optional<QVariantMap> info = NowPlayingInfoCenter::shared()->nowPlayingInfo();
    QVariantMap map;
    if (!info) {
        map.insert(QStringLiteral("mpris:trackid"),
                   QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackPath())));
    if (info->contains(QStringLiteral("title")))
        map.insert(QStringLiteral("xesam:title"), info->value(QStringLiteral("title")).toString());
    // MPRIS defines the artist as a list of strings, so the single name is wrapped in one.
    if (info->contains(QStringLiteral("artist")))
        map.insert(QStringLiteral("xesam:artist"), QStringList{info->value(QStringLiteral("artist")).toString()});
    if (info->contains(QStringLiteral("albumTitle")))
        map.insert(QStringLiteral("xesam:album"), info->value(QStringLiteral("albumTitle")).toString());
    // A missing entry or one that is no QImage gives a null image here, and the track then goes
    // out without a cover, as it does when the file cannot be written.
    const QImage artwork = info->value(QStringLiteral("artwork")).value<QImage>();
    if (!artwork.isNull()) {
        const QString file = artworkFile(artwork);
        if (!file.isEmpty())
            map.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(file).toString());
    }
    // Seconds to microseconds, as a 64-bit integer because D-Bus values carry their type: 215.5
    // becomes 215500000.
    if (info->contains(QStringLiteral("playbackDuration")))
        map.insert(QStringLiteral("mpris:length"),
                   qlonglong(info->value(QStringLiteral("playbackDuration")).toDouble() * 1e6));
    return map;
}

// Converts the elapsed seconds found in the info, 12.25 to 12250000, and adds no time of its own.
// A missing entry gives 0.
qint64 MprisService::positionMicroseconds() const
{
    const std::optional<QVariantMap> info = NowPlayingInfoCenter::shared()->nowPlayingInfo();
    if (!info)
        return 0;
    return qint64(info->value(QStringLiteral("elapsedPlaybackTime")).toDouble() * 1e6);
}

void MprisService::nowPlayingInfoChanged()
{
    for (MprisService* service : liveServices())
        service->announce();
}

// Qt's adaptors do not send PropertiesChanged by themselves, so the signal is built by hand.
// Building the metadata may first write a new cover file, so its address is valid by the time
// clients read it. Position is not included; MPRIS clients ask for it when they need it.
void MprisService::announce()
{
    if (!m_registered)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    QVariantMap changed;
    changed.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
    changed.insert(QStringLiteral("Metadata"), metadata());
    // The order is fixed by the D-Bus standard: the interface, the changed properties with their
    // values, then the names of those changed without a value, of which there are none here.
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    m_connection.send(signal);
}

} // namespace media

#include "MprisService.moc"
