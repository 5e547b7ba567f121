#pragma once

#include <QPointer>

#include <memory>

class KDMediaInfo;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;

namespace media {
class QueuePlayerItem;
}

class KDMusicPlayerNativeItemsManagerDelegate {
public:
    virtual ~KDMusicPlayerNativeItemsManagerDelegate() = default;
    virtual void currentItemUpdated() = 0;
    virtual void nextItemUpdated() = 0;
};

// Prepares the record the native streamer plays and the one that follows:
// asks each record's URL object for its address (and bearer token) and loads
// it into a player item of its own. Results always arrive on the main thread;
// a result for a record that is neither current nor next any more is dropped.
// Main thread.
class KDMusicPlayerNativeItemsManager {
public:
    struct Item {
        enum class State { idle = 0, loading = 1, failed = 2, finished = 3 };
        State state = State::idle;
        KDMediaInfoPtr media;
        qint64 startTime = 0;
        std::shared_ptr<media::QueuePlayerItem> avItem; // set when preparing succeeded
    };

    KDMusicPlayerNativeItemsManager(const KDMediaInfoPtr& media, qint64 startTime);

    KDMusicPlayerNativeItemsManagerDelegate* delegate() const { return m_delegate; }
    void setDelegate(KDMusicPlayerNativeItemsManagerDelegate* delegate) { m_delegate = delegate; }

    Item& current() { return *m_current; }
    Item* next() { return m_next.get(); }

    // Whether the prepared next record changed.
    bool setNext(const KDMediaInfoPtr& media);
    void loadCurrent();
    void loadNext();
    void moveToNext();
    void itemLoaded(const KDMediaInfoPtr& media, const std::shared_ptr<media::QueuePlayerItem>& avItem);

private:
    void load(const KDMediaInfoPtr& media);

    KDMusicPlayerNativeItemsManagerDelegate* m_delegate = nullptr;
    std::shared_ptr<Item> m_current;
    std::shared_ptr<Item> m_next;
    // Guards late results against a manager that went away.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~KDMusicPlayerNativeItemsManager() { *m_alive = false; }
    KDMusicPlayerNativeItemsManager(const KDMusicPlayerNativeItemsManager&) = delete;
    KDMusicPlayerNativeItemsManager& operator=(const KDMusicPlayerNativeItemsManager&) = delete;
};
