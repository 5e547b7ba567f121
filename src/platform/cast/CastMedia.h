#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <cmath>
#include <limits>

namespace cast {

// Metadata keys as the sender names them; each maps to its field on the wire.
inline const QString kMetadataKeyTitle = QStringLiteral("com.google.cast.metadata.TITLE");

struct MediaImage {
    QUrl url;
    int width = 0;
    int height = 0;
};

struct MediaMetadata {
    enum Type { Generic = 0, Movie = 1, TvShow = 2, MusicTrack = 3, Photo = 4 };

    int metadataType = Generic;
    QMap<QString, QString> strings; // by key (kMetadataKeyTitle)
    QList<MediaImage> images;

    void setString(const QString& value, const QString& key) { strings.insert(key, value); }
    QString string(const QString& key) const { return strings.value(key); }
};

struct MediaInformation {
    QString contentID;   // the address the receiver fetches
    QString contentType; // MIME type
    double streamDuration = std::numeric_limits<double>::quiet_NaN(); // seconds; NaN: unknown
    MediaMetadata metadata;
    // The sender's own value, carried by the receiver in its statuses (undefined: none).
    QJsonValue customData = QJsonValue(QJsonValue::Undefined);

    QJsonObject toJson() const;
    static MediaInformation fromJson(const QJsonObject& object);
};

// How the receiver moves through its queue when an item ends or on next/previous.
enum class RepeatMode { Off, All, Single, AllAndShuffle };
// "REPEAT_OFF", "REPEAT_ALL", "REPEAT_SINGLE", "REPEAT_ALL_AND_SHUFFLE"; anything else reads as Off.
QString repeatModeName(RepeatMode mode);
RepeatMode repeatModeFrom(const QString& name);

// One entry of the receiver's media queue as the sender builds it.
struct MediaQueueItem {
    MediaInformation media;
    bool autoplay = true;
    double startTime = 0;
    double preloadTime = 0;

    QJsonObject toJson() const;
};

struct MediaLoadOptions {
    double playPosition = std::numeric_limits<double>::quiet_NaN(); // NaN: the receiver's default start
    bool autoplay = true;
};

struct MediaStatus {
    enum PlayerState { Unknown = 0, Idle = 1, Playing = 2, Paused = 3, Buffering = 4, Loading = 5 };
    enum IdleReason { None = 0, Finished = 1, Cancelled = 2, Interrupted = 3, Error = 4 };

    qint64 mediaSessionID = 0;
    int playerState = Unknown;
    int idleReason = None;
    double streamPosition = 0;
    double playbackRate = 1;
    qint64 receivedAt = 0; // ms since epoch when the status arrived
    bool hasMedia = false;
    MediaInformation mediaInformation;
    // The queue, when the receiver plays one: the playing item's id (0: none)
    // and the repeat mode.
    int currentItemID = 0;
    RepeatMode repeatMode = RepeatMode::Off;

    static MediaStatus fromJson(const QJsonObject& object, const MediaStatus& previous);
};

} // namespace cast
