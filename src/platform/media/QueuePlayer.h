#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QIODevice;
class QTimer;

namespace media {

class PlaybackEngine;

// One entry of a QueuePlayer: an address (with the HTTP header fields its
// requests carry) and a playback engine of its own, so that an entry prepared
// ahead starts at once when the queue reaches it. An entry with header fields,
// or at an https address, is read through an HttpSourceDevice (never from
// https down to http). Main thread.
class QueuePlayerItem : public QObject {
    Q_OBJECT
public:
    using HeaderFields = QMap<QByteArray, QByteArray>;
    QueuePlayerItem(const QUrl& url, const HeaderFields& headerFields = {}, QObject* parent = nullptr);
    ~QueuePlayerItem() override;

    QUrl url() const { return m_url; }
    // Opens the address and calls `done` once, on a later turn of the main
    // event loop: true when the media holds sound that can be played.
    void loadTracks(std::function<void(bool ok)> done);
    bool isLoaded() const { return m_loaded; }

    // Seconds; a time that is not a number reads as 0.
    double currentTime() const;
    double duration() const;

    // The item's engine, made by loadTracks(): it plays at the audio session's
    // volume on its chosen device, and follows both as they change.
    PlaybackEngine* engine() const { return m_engine.get(); }

signals:
    // Buffering, as the engine reports it: the buffer ran dry; enough is
    // buffered to keep up; the buffer is full.
    void playbackBufferEmpty();
    void playbackLikelyToKeepUp();
    void playbackBufferFull();
    void reachedEnd();
    void failed();

private:
    void statusChanged();
    void finishLoad(bool ok);
    void followAudioSession();

    QUrl m_url;
    HeaderFields m_headerFields;
    std::unique_ptr<PlaybackEngine> m_engine;
    QIODevice* m_device = nullptr;
    std::function<void(bool)> m_done;
    bool m_loaded = false;
};

// An ordered list of items played one after the other: when the current item
// ends (or fails), the next one (already prepared in its own player) starts
// and currentItemChanged is emitted; when none is left the current item
// becomes null. Items belong to their maker: the queue player only lists
// them (an item deleted elsewhere leaves the list) and stops the ones it
// drops. Main thread.
class QueuePlayer : public QObject {
    Q_OBJECT
public:
    explicit QueuePlayer(QObject* parent = nullptr);
    ~QueuePlayer() override;

    QList<QueuePlayerItem*> items() const;
    QueuePlayerItem* currentItem() const;

    void append(QueuePlayerItem* item);
    void remove(QueuePlayerItem* item);
    void removeAllItems();
    // Puts `item` first in place of the current one (the rest stay).
    void replaceCurrentItem(QueuePlayerItem* item);
    // Moves on to the next item now.
    void advanceToNextItem();

    void play();
    void pause();
    bool isPlaying() const { return m_playing; }
    void seek(qint64 seconds);

    // Calls `tick` every `intervalMs` while the queue player exists; one
    // observer at a time (a new one replaces it, 0 removes it).
    void setPeriodicTimeObserver(int intervalMs, std::function<void()> tick);

signals:
    void currentItemChanged();

private:
    void itemEnded(QueuePlayerItem* item);
    void startCurrent();
    void prune();

    QList<QPointer<QueuePlayerItem>> m_items;
    bool m_playing = false;
    QTimer* m_timer = nullptr;
    std::function<void()> m_tick;
};

} // namespace media
