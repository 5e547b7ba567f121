#pragma once

#include "platform/cast/CastMedia.h"

#include <QObject>

namespace cast {

class Channel;

// The media namespace of one connected session: loads media into the
// receiver application and drives its player. The last media status is
// kept; the position between updates is extrapolated from it. Main thread.
class RemoteMediaClient : public QObject {
    Q_OBJECT
public:
    RemoteMediaClient(Channel* channel, QString transportID, QObject* parent = nullptr);

    bool hasMediaStatus() const { return m_hasStatus; }
    // The request the last media status answered (0 for a status the
    // receiver sent of its own accord).
    int lastStatusRequestId() const { return m_lastStatusRequestId; }
    MediaStatus mediaStatus() const { return m_status; }
    // The position now: the last one reported, advanced at the playback rate
    // while playing, kept within the duration when it is known.
    double approximateStreamPosition() const;

    // Each returns the request id, 0 when nothing could be sent.
    int loadMedia(const MediaInformation& media, const MediaLoadOptions& options = {});
    int play();
    int pause();
    int stop();
    int seekToTime(double seconds);
    int requestStatus();

    // The receiver's media queue. A load carries the items, the index of the
    // one to start with and the repeat mode; the others need a loaded queue.
    int queueLoad(const QList<MediaQueueItem>& items, int startIndex, RepeatMode repeatMode);
    // Inserts before the item with id `beforeItemID`; 0 appends at the end.
    int queueInsertItems(const QList<MediaQueueItem>& items, int beforeItemID = 0);
    int queueSetRepeatMode(RepeatMode repeatMode);
    int queueNextItem();
    int queuePreviousItem();

    // Called by the session for each message of the media namespace.
    void handle(const QJsonObject& payload);
    void setChannel(Channel* channel) { m_channel = channel; }

signals:
    void mediaStatusUpdated();
    // The receiver could not load the media of request `requestId`.
    void loadFailed(int requestId);

private:
    int command(const QString& type, QJsonObject extra = {});

    Channel* m_channel;
    QString m_transportID;
    bool m_hasStatus = false;
    int m_lastStatusRequestId = 0;
    MediaStatus m_status;
};

} // namespace cast
