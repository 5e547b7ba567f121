#pragma once

#include <QList>

#include <memory>

class KDMediaInfo;
class KDRenderer;

// The music queue of a Google Cast device, in its least form: it keeps the
// target, the list and the start it was given and whether it plays. Nothing
// is sent to a receiver yet. Main thread only.
class KDChromecastMusicPlayer {
public:
    static KDChromecastMusicPlayer& shared();
    // Tests: drops the shared queue.
    static void resetShared();

    void playOnRenderer(const std::shared_ptr<KDRenderer>& renderer,
                        const QList<std::shared_ptr<KDMediaInfo>>& mediaItems, qint64 start);
    void stop();

    std::shared_ptr<KDRenderer> renderer() const { return m_renderer; }
    const QList<std::shared_ptr<KDMediaInfo>>& mediaItems() const { return m_items; }
    qint64 start() const { return m_start; }
    bool isPlaying() const { return m_playing; }
    int stopCount() const { return m_stops; }

private:
    KDChromecastMusicPlayer() = default;

    std::shared_ptr<KDRenderer> m_renderer;
    QList<std::shared_ptr<KDMediaInfo>> m_items;
    qint64 m_start = 0;
    bool m_playing = false;
    int m_stops = 0;
};
