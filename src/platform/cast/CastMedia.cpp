/*
 * Translates between the media types and the JSON of Cast media messages. On the way out,
 * MediaQueueItem::toJson() nests MediaInformation::toJson(), which leaves out optional fields
 * without a usable value. On the way in, MediaStatus::fromJson() reads a status, using
 * MediaInformation::fromJson() for its media, and fills some gaps from the previous status because
 * an update can be partial. Reading reports no errors: a missing or mistyped field ends up as a
 * default.
 */
#include "platform/cast/CastMedia.h"

#include <QJsonArray>

namespace cast {

namespace {

// The title's key in the JSON. In metadata.strings the same text sits under kMetadataKeyTitle, and
// toJson() and fromJson() translate between the two.
const QString kTitle = QStringLiteral("title");

// Names must match exactly, case included. A missing or unrecognised state becomes Unknown rather
// than Idle, so it is not mistaken for playback having ended.
int playerStateFrom(const QString& name)
{
    if (name == QLatin1String("IDLE"))
        return MediaStatus::Idle;
    if (name == QLatin1String("PLAYING"))
        return MediaStatus::Playing;
    if (name == QLatin1String("PAUSED"))
        return MediaStatus::Paused;
    if (name == QLatin1String("BUFFERING"))
        return MediaStatus::Buffering;
    if (name == QLatin1String("LOADING"))
        return MediaStatus::Loading;
    return MediaStatus::Unknown;
}

// None stands for a missing reason as well as for an unrecognised one.
int idleReasonFrom(const QString& name)
{
    if (name == QLatin1String("FINISHED"))
        return MediaStatus::Finished;
    if (name == QLatin1String("CANCELLED"))
        return MediaStatus::Cancelled;
    if (name == QLatin1String("INTERRUPTED"))
        return MediaStatus::Interrupted;
    if (name == QLatin1String("ERROR"))
        return MediaStatus::Error;
    return MediaStatus::None;
}

} // namespace

QJsonObject MediaInformation::toJson() const
{
    QJsonObject media{{QStringLiteral("contentId"), contentID},
                      {QStringLiteral("streamType"), QStringLiteral("BUFFERED")},
                      {QStringLiteral("contentType"), contentType}};
    // NaN, infinite, zero and negative durations count as unknown and are left out; JSON has no
    // number for the first two.
    if (std::isfinite(streamDuration) && streamDuration > 0)
        media.insert(QStringLiteral("duration"), streamDuration);
    QJsonObject meta{{QStringLiteral("metadataType"), metadata.metadataType}};
    // The title is the one entry of metadata.strings that is sent.
    if (metadata.strings.contains(kMetadataKeyTitle))
        meta.insert(kTitle, metadata.strings.value(kMetadataKeyTitle));
    if (!metadata.images.isEmpty()) {
        QJsonArray images;
        for (const MediaImage& image : metadata.images) {
            QJsonObject entry{{QStringLiteral("url"), image.url.toString()}};
            // Width and height go out as a pair or not at all: 480 by 0 sends only the URL.
            if (image.width > 0 && image.height > 0) {
                entry.insert(QStringLiteral("width"), image.width);
                entry.insert(QStringLiteral("height"), image.height);
            }
            images.append(entry);
        }
        meta.insert(QStringLiteral("images"), images);
    }
    media.insert(QStringLiteral("metadata"), meta);
    // Only an undefined value is left out; an explicit JSON null is passed on.
    if (!customData.isUndefined())
        media.insert(QStringLiteral("customData"), customData);
    return media;
}

QString repeatModeName(RepeatMode mode)
{
    // With no default case the compiler can warn when a new mode is not handled here. Off, and any
    // value outside the enumeration, reaches the return at the end.
    switch (mode) {
    case RepeatMode::All:
        return QStringLiteral("REPEAT_ALL");
    case RepeatMode::Single:
        return QStringLiteral("REPEAT_SINGLE");
    case RepeatMode::AllAndShuffle:
        return QStringLiteral("REPEAT_ALL_AND_SHUFFLE");
    case RepeatMode::Off:
        break;
    }
    return QStringLiteral("REPEAT_OFF");
}

// The inverse of repeatModeName(); an unrecognised name reads as Off.
RepeatMode repeatModeFrom(const QString& name)
{
    if (name == QLatin1String("REPEAT_ALL"))
        return RepeatMode::All;
    if (name == QLatin1String("REPEAT_SINGLE"))
        return RepeatMode::Single;
    if (name == QLatin1String("REPEAT_ALL_AND_SHUFFLE"))
        return RepeatMode::AllAndShuffle;
    return RepeatMode::Off;
}

// The empty activeTrackIds array selects no tracks for the item.
QJsonObject MediaQueueItem::toJson() const
{
    return {{QStringLiteral("media"), media.toJson()},
            {QStringLiteral("autoplay"), autoplay},
            {QStringLiteral("startTime"), startTime},
            {QStringLiteral("preloadTime"), preloadTime},
            {QStringLiteral("activeTrackIds"), QJsonArray()}};
}

// Reads back the fields toJson() writes, except streamType, which has no place in the result.
MediaInformation MediaInformation::fromJson(const QJsonObject& object)
{
    MediaInformation info;
    info.contentID = object.value(QStringLiteral("contentId")).toString();
    info.contentType = object.value(QStringLiteral("contentType")).toString();
    const QJsonValue duration = object.value(QStringLiteral("duration"));
    // A null or missing duration leaves streamDuration at its default instead of turning it into
    // 0.
    if (duration.isDouble())
        info.streamDuration = duration.toDouble();
    info.customData = object.value(QStringLiteral("customData"));
    const QJsonObject meta = object.value(QStringLiteral("metadata")).toObject();
    info.metadata.metadataType = meta.value(QStringLiteral("metadataType")).toInt();
    if (meta.contains(kTitle))
        info.metadata.strings.insert(kMetadataKeyTitle, meta.value(kTitle).toString());
    // Anything but an array gives no images. A missing width or height reads as 0, and toJson()
    // then omits the pair.
    for (const QJsonValue& value : meta.value(QStringLiteral("images")).toArray()) {
        const QJsonObject image = value.toObject();
        info.metadata.images.append({QUrl(image.value(QStringLiteral("url")).toString()),
                                     image.value(QStringLiteral("width")).toInt(),
                                     image.value(QStringLiteral("height")).toInt()});
    }
    return info;
}

// The previous status supplies what an update leaves out. If it had session 3 with media, an
// update for session 3 without media keeps that media, while one for session 4 starts with none
// carried over.
MediaStatus MediaStatus::fromJson(const QJsonObject& object, const MediaStatus& previous)
{
    MediaStatus status;
    status.mediaSessionID = object.value(QStringLiteral("mediaSessionId")).toInteger();
    status.playerState = playerStateFrom(object.value(QStringLiteral("playerState")).toString());
    status.idleReason = idleReasonFrom(object.value(QStringLiteral("idleReason")).toString());
    status.streamPosition = object.value(QStringLiteral("currentTime")).toDouble();
    // Without a rate, normal speed is assumed; 0 would make the position look frozen.
    status.playbackRate = object.value(QStringLiteral("playbackRate")).toDouble(1);
    if (object.contains(QStringLiteral("media"))) {
        status.hasMedia = true;
        status.mediaInformation = MediaInformation::fromJson(object.value(QStringLiteral("media")).toObject());
    } else if (previous.mediaSessionID == status.mediaSessionID) {
        // Receivers leave the media out of updates for the same media session.
        status.hasMedia = previous.hasMedia;
        status.mediaInformation = previous.mediaInformation;
    }
    status.currentItemID = object.value(QStringLiteral("currentItemId")).toInt();
    // Unlike the media, a missing repeat mode is carried over even when the session id has
    // changed.
    status.repeatMode = object.contains(QStringLiteral("repeatMode"))
                            ? repeatModeFrom(object.value(QStringLiteral("repeatMode")).toString())
                            : previous.repeatMode;
    // Arrival time by the local clock, in milliseconds. It lets a position be projected between
    // updates: 40 s at rate 1 is 45 s when 5000 ms have passed.
    status.receivedAt = QDateTime::currentMSecsSinceEpoch();
    return status;
}

} // namespace cast
