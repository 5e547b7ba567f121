#pragma once

#include "platform/media/QueuePlayer.h"
#include "player/music/KDMusicPlayerNativeItemsManager.h"
#include "player/music/KDMusicPlayerStreamer.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>


// The streamer on Qt Multimedia for records the platform decodes: plays the
// record on a queue player and prepares the following one (setNextItem) in a
// second player queued behind it, so the queue player moves on by itself,
// close to gaplessly, and reports the new record as currentItem in state 2.
// Buffering moves the state between 1 and 2; an interruption pauses a playing
// track and its end with should-resume resumes a paused one. Stopping, a
// failed current record and running out of records end in state 4 (the player
// is gone then). While any native streamer lives the audio session is active.
// Main thread.
class KDMusicPlayerNativeStreamer : public KDMusicPlayerStreamer, public KDMusicPlayerNativeItemsManagerDelegate {
    Q_OBJECT
public:
    KDMusicPlayerNativeStreamer(const KDMediaInfoPtr& item, qint64 startTime, QObject* parent = nullptr);
    ~KDMusicPlayerNativeStreamer() override;

    void setNextItem(const KDMediaInfoPtr& item) override;
    void play() override;
    void stop() override;
    void togglePlayPause() override;
    void seek(qint64 seconds) override;
    bool playNext() override;

    void currentItemUpdated() override;
    void nextItemUpdated() override;

    KDMusicPlayerNativeItemsManager& items() { return m_items; }
    media::QueuePlayer* player() const { return m_player; }

private:
    void playerCurrentItemChanged();
    void installItemObservers();
    void removeItemObservers();
    void tick();
    void teardown();
    void putCurrentInPlayer();

    KDMusicPlayerNativeItemsManager m_items;
    QPointer<media::QueuePlayer> m_player;
    bool m_hasTimeObserver = false;
    bool m_replacingItems = false;
    QMetaObject::Connection m_playerObserver;
    QList<QMetaObject::Connection> m_itemObservers;
    QList<QMetaObject::Connection> m_sessionObservers;
};
