/*
 * Controls media playback in the receiver application and mirrors the state it reports. Requests
 * go out through the channel to the application's transport and return the request id, or 0 when
 * nothing was sent. Loading and status requests need just the channel, while the other requests go
 * through command(), which also needs a media session from an earlier status. Session passes
 * incoming media messages to handle(), which replaces the stored status and emits signals.
 */
#include "platform/cast/RemoteMediaClient.h"

#include "platform/cast/CastChannel.h"

#include <QJsonArray>

#include <cmath>

namespace cast {

RemoteMediaClient::RemoteMediaClient(Channel* channel, QString transportID, QObject* parent)
    : QObject(parent), m_channel(channel), m_transportID(std::move(transportID))
{
}

// Extends the last reported position by the time since it arrived, while playing. At 30 s,
// received 4000 ms ago with rate 1.5, the result is 36 s, or 35 s if the media lasts that long.
double RemoteMediaClient::approximateStreamPosition() const
{
    if (!m_hasStatus)
        return 0;
    double position = m_status.streamPosition;
    if (m_status.playerState == MediaStatus::Playing) {
        const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - m_status.receivedAt;
        position += double(elapsed) / 1000.0 * m_status.playbackRate;
    }
    const double duration = m_status.mediaInformation.streamDuration;
    // An unknown duration is NaN and fails this test, so the position then has no upper limit.
    if (std::isfinite(duration) && duration > 0 && position > duration)
        position = duration;
    return position < 0 ? 0 : position;
}

int RemoteMediaClient::loadMedia(const MediaInformation& media, const MediaLoadOptions& options)
{
    QJsonObject payload{{QStringLiteral("type"), QStringLiteral("LOAD")},
                        {QStringLiteral("media"), media.toJson()},
                        {QStringLiteral("autoplay"), options.autoplay}};
    // NaN has no JSON form; leaving the key out lets the receiver choose the start.
    if (std::isfinite(options.playPosition))
        payload.insert(QStringLiteral("currentTime"), options.playPosition);
    return m_channel ? m_channel->send(ns::media, payload, m_transportID) : 0;
}

// The type and session id are inserted last and replace equal keys in `extra`. After an empty
// status list the session id is 0, so commands are not sent until media is loaded again.
int RemoteMediaClient::command(const QString& type, QJsonObject extra)
{
    if (!m_channel || !m_hasStatus || m_status.mediaSessionID == 0)
        return 0;
    extra.insert(QStringLiteral("type"), type);
    extra.insert(QStringLiteral("mediaSessionId"), m_status.mediaSessionID);
    return m_channel->send(ns::media, extra, m_transportID);
}

int RemoteMediaClient::play()
{
    return command(QStringLiteral("PLAY"));
}

int RemoteMediaClient::pause()
{
    return command(QStringLiteral("PAUSE"));
}

// Stops the media session; the application keeps running, unlike with the STOP that Session::end()
// sends on the receiver namespace.
int RemoteMediaClient::stop()
{
    return command(QStringLiteral("STOP"));
}

int RemoteMediaClient::seekToTime(double seconds)
{
    return command(QStringLiteral("SEEK"), QJsonObject{{QStringLiteral("currentTime"), seconds}});
}

// Works without a media session, so it can obtain the first status, which command() depends on.
int RemoteMediaClient::requestStatus()
{
    return m_channel ? m_channel->send(ns::media, QJsonObject{{QStringLiteral("type"), QStringLiteral("GET_STATUS")}},
                                       m_transportID)
                     : 0;
}

namespace {

QJsonArray queueItemsJson(const QList<MediaQueueItem>& items)
{
    QJsonArray array;
    for (const MediaQueueItem& item : items)
        array.append(item.toJson());
    return array;
}

} // namespace

// Bypasses command() because loading a queue needs no existing media session.
int RemoteMediaClient::queueLoad(const QList<MediaQueueItem>& items, int startIndex, RepeatMode repeatMode)
{
    if (!m_channel || items.isEmpty())
        return 0;
    const QJsonObject payload{{QStringLiteral("type"), QStringLiteral("QUEUE_LOAD")},
                              {QStringLiteral("items"), queueItemsJson(items)},
                              {QStringLiteral("startIndex"), qBound(0, startIndex, int(items.size()) - 1)},
                              {QStringLiteral("repeatMode"), repeatModeName(repeatMode)}};
    return m_channel->send(ns::media, payload, m_transportID);
}

int RemoteMediaClient::queueInsertItems(const QList<MediaQueueItem>& items, int beforeItemID)
{
    if (items.isEmpty())
        return 0;
    QJsonObject extra{{QStringLiteral("items"), queueItemsJson(items)}};
    // Without insertBefore the receiver appends the items to the end of the queue.
    if (beforeItemID != 0)
        extra.insert(QStringLiteral("insertBefore"), beforeItemID);
    return command(QStringLiteral("QUEUE_INSERT"), extra);
}

// The stored status keeps its old repeat mode until the receiver reports the new one.
int RemoteMediaClient::queueSetRepeatMode(RepeatMode repeatMode)
{
    return command(QStringLiteral("QUEUE_UPDATE"),
                   QJsonObject{{QStringLiteral("repeatMode"), repeatModeName(repeatMode)}});
}

int RemoteMediaClient::queueNextItem()
{
    return command(QStringLiteral("QUEUE_NEXT"));
}

int RemoteMediaClient::queuePreviousItem()
{
    return command(QStringLiteral("QUEUE_PREV"));
}

void RemoteMediaClient::handle(const QJsonObject& payload)
{
    const QString type = payload.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("MEDIA_STATUS")) {
        const QJsonArray statuses = payload.value(QStringLiteral("status")).toArray();
        m_lastStatusRequestId = payload.value(QStringLiteral("requestId")).toInt();
        if (statuses.isEmpty()) {
            // An empty list is still a status: it says that nothing is loaded, so the old media
            // and its session id are cleared.
            m_hasStatus = true;
            m_status = MediaStatus();
        } else {
            m_status = MediaStatus::fromJson(statuses.first().toObject(), m_status);
            m_hasStatus = true;
        }
        emit mediaStatusUpdated();
    } else if (type == QLatin1String("LOAD_FAILED") || type == QLatin1String("LOAD_CANCELLED")) {
        // A failed load leaves the stored status as it was; the request id lets listeners match it
        // to the value loadMedia() returned.
        emit loadFailed(payload.value(QStringLiteral("requestId")).toInt());
    }
}

} // namespace cast
