#pragma once

#include <QList>

#include <memory>
#include <optional>

class KDMediaInfo;
class KDRenderer;

// The music players' entry points: the router in front of the music queues.
// Main thread only.
//
// Until the queues exist, a request that would start or extend a queue is
// logged ("[KDMusicPlayerUtils] ...") and kept as lastRequest(), so tests of
// any area can see that music was asked to play: read
// KDMusicPlayerUtils::shared().lastRequest() after the action and call
// resetRequests() in the test's set-up.
class KDMusicPlayerUtils {
public:
    static KDMusicPlayerUtils& shared();

    // One request handed to the router.
    struct Request {
        enum class Kind {
            Play, // playOnRenderer: a new queue from `start`
            Add,  // addToCurrentPlayer (also through addToRenderer for the current target)
        };
        Kind kind = Kind::Play;
        std::shared_ptr<KDRenderer> renderer; // the target (Add: the current one, may be null)
        QList<std::shared_ptr<KDMediaInfo>> mediaArray;
        qint64 start = 0;
    };

    // Plays `mediaArray` from `start` on `renderer`: remembers the target,
    // logs the "play_music" event (on_device, on_dlna_renderer or
    // on_chromecast with the start record's location name) and hands the
    // list to the target's queue. An empty list or a start outside it is
    // ignored (logged); so is a null renderer.
    void playOnRenderer(const std::shared_ptr<KDRenderer>& renderer,
                        const QList<std::shared_ptr<KDMediaInfo>>& mediaArray, qint64 start);
    // Appends to the current queue when `renderer` is the target of the last
    // start (same type and uuid); otherwise plays the list from 0 there.
    void addToRenderer(const std::shared_ptr<KDRenderer>& renderer,
                       const QList<std::shared_ptr<KDMediaInfo>>& mediaArray);
    // Appends records to the current queue; an empty list does nothing.
    void addToCurrentPlayer(const QList<std::shared_ptr<KDMediaInfo>>& mediaArray);

    // The target of the last start, or nullptr.
    std::shared_ptr<KDRenderer> currentRenderer() const { return m_currentRenderer; }

    // Presents the screen of the current music queue ("Music Player") from
    // the top-most controller; nothing without one.
    void showMusicPlayer();

    // Stops every music queue (before a video plays or an address is handed
    // over). No queue exists yet, so there is nothing to stop.
    void stopAllMusicPlayers();

    // The last play or add request, if any since resetRequests().
    const std::optional<Request>& lastRequest() const { return m_lastRequest; }
    // How many requests were made since resetRequests().
    int requestCount() const { return m_requestCount; }
    // Forgets the last request, the count and the current target (tests).
    void resetRequests();

    KDMusicPlayerUtils(const KDMusicPlayerUtils&) = delete;
    KDMusicPlayerUtils& operator=(const KDMusicPlayerUtils&) = delete;

private:
    KDMusicPlayerUtils() = default;
    void keepRequest(Request request);

    std::shared_ptr<KDRenderer> m_currentRenderer;
    std::optional<Request> m_lastRequest;
    int m_requestCount = 0;
};
