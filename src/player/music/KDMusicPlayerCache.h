#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class KDMediaInfo;
class QThreadPool;

// The device music queue kept across launches: one row of the table
// "MusicPlayer" in Library/Application Support/Vantroc.sqlite (the play
// order's positions in the given order as JSON text, the given order as the
// records' keyed archive, the current index, the resume point and the length
// of the current entry). The store is read once, synchronously, when the
// cache is made, so the queue made afterwards never starts empty over a
// stored queue; a store that cannot be read (or is not a database) gives the
// empty queue and turns saving off for the run, leaving the file untouched.
// A damaged store, or a stored queue that cannot be read (which the next save
// writes over), is first copied aside and told once (foundation::SetAsideFiles).
// Saves are archived on the main thread and written one at a time, each in
// one transaction, on the cache's serial worker. A save that fails (a full
// disk) is listed with foundation::FailedSaves and made again, with the newest
// queue handed over, on the write queue (FileWriteQueue) until one lands or
// the cache goes. Values are always bound.
// The archive holds the records' addresses as their URL objects store them:
// no password. Main thread, except the worker's writes.
class KDMusicPlayerCache {
public:
    struct Data {
        QList<std::shared_ptr<KDMediaInfo>> originalItems;
        QList<std::shared_ptr<KDMediaInfo>> items; // play order, each one of originalItems
        qint64 current = 0;
        qint64 startTime = 0;
        qint64 duration = 0;
        // Same length, the same objects at every position, same numbers.
        bool operator==(const Data& other) const;
        bool operator!=(const Data& other) const { return !(*this == other); }
    };

    static KDMusicPlayerCache& shared();
    // Whether the shared store exists (does not create it).
    static bool hasShared();
    // Tests: waits for queued saves and drops the shared store.
    static void resetShared();

    // The database file.
    static QString storePath();

    // The queue as loaded (empty when nothing valid was stored).
    const Data& data() const { return m_data; }
    // Whether saving works (the load could read the store).
    bool canSave() const { return m_pool != nullptr; }

    // Queues a write of `data` unless it equals the last state stored or
    // queued, or its play order holds a record that `originalItems` does not
    // (as many times). Returns whether a write was queued.
    bool save(const Data& data);
    // A record of the queue was changed in place (its server serves it at
    // another address now): the next save is written even when the queue is
    // otherwise the one last stored.
    void recordsChanged() { m_recordsChanged = true; }
    // Blocks until every queued write, retries included, is done (quit, tests).
    void waitForSaves();

    // The play order as positions in `originalItems`, matched by identity; a
    // record held several times takes its positions in ascending order. Empty
    // optional-style: `ok` false when a record is missing.
    static QList<qint64> positions(const Data& data, bool* ok);

    ~KDMusicPlayerCache();
    KDMusicPlayerCache(const KDMusicPlayerCache&) = delete;
    KDMusicPlayerCache& operator=(const KDMusicPlayerCache&) = delete;

private:
    KDMusicPlayerCache();
    void load();

    struct Store;
    std::shared_ptr<Store> m_store;
    Data m_data;      // as loaded
    Data m_lastSaved; // the last state handed to the worker
    QThreadPool* m_pool = nullptr;
    bool m_recordsChanged = false;
};
