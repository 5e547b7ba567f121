#pragma once
#include "access/ftp/KNFTPError.h"

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <vector>

// The buffer between a transfer (the writer) and a blocking reader: bytes in
// arrival order, an end mark and the transfer's failure, if any, under one
// lock.
//
// Flow control: the transfer offers each chunk with writeWhenRoom(), which
// waits, on the transfer's own thread, while limit bytes or more are
// buffered, until a read brings the buffer below limit (or stopWriter()). So
// the buffer never holds more than limit plus one chunk.
//
// The bytes sit in one ring of limit plus chunk bytes, allocated at the first
// write and kept, so steady streaming allocates nothing; a read copies out of
// it without holding the lock, so the writer goes on filling meanwhile. A
// reader that finds the ring empty lends its own buffer: arriving bytes go
// straight into it (not into the ring), and it wakes once its buffer is
// full, the transfer ended a burst of chunks (publish(), after each pass over
// the network) or the end is marked. So a fast stream is handed over in the
// reader's sizes, with few wake-ups, and a slow one without delay.
class KNFTPData {
public:
    static constexpr qint64 limit = 102400;
    // The largest chunk the transfer offers at once (libcurl's largest
    // write-callback chunk; the ring's spare room).
    static constexpr qint64 chunk = 16384;

    // Appends `bytes` and wakes a reader. Null bytes mark the end.
    void write(const QByteArray& bytes);
    // Appends the chunk once fewer than limit bytes are buffered, waiting
    // for the reader as long as it takes; false, without appending, once
    // stopWriter() was called. Wakes the reader only when its lent buffer is
    // full: see publish().
    bool writeWhenRoom(const char* bytes, qsizetype count);
    // Wakes a waiting reader when bytes are there for it.
    void publish();
    // Makes a waiting and any later writeWhenRoom() give up. Any thread.
    void stopWriter();
    // Marks the end, with the transfer's failure when it failed; the first
    // mark counts.
    void finish(const KNFTPError& error = KNFTPError());

    // Waits up to `timeoutMs` (forever when negative) while no bytes are
    // there and the end is not marked, then takes up to `max` bytes. Null
    // when there are none (the end, or the time passed). A writer waiting for
    // room goes on once the buffer is below limit. One read at a time.
    QByteArray read(qint64 max, int timeoutMs);
    // The same into `out`: the count of bytes taken, 0 for nothing.
    qint64 read(char* out, qint64 max, int timeoutMs);
    // Waits like read() without taking anything; whether bytes are buffered.
    bool waitForData(int timeoutMs);

    // Buffered bytes (in the ring).
    qint64 size() const;
    bool eof() const;
    KNFTPError error() const;
    // The most bytes the ring ever held.
    qint64 peakSize() const;

private:
    bool waitLocked(std::unique_lock<std::mutex>& lock, int timeoutMs);
    // Into the lent buffer while it has room and the ring is empty, the rest
    // into the ring.
    void deliverLocked(std::unique_lock<std::mutex>& lock, const char* bytes, qsizetype count);
    void appendLocked(std::unique_lock<std::mutex>& lock, const char* bytes, qsizetype count);
    // `count` bytes of the ring from `from` on, wrapping.
    void copyOut(char* out, qsizetype from, qsizetype count) const;

    std::mutex m_readMutex; // one read at a time
    mutable std::mutex m_mutex;
    std::condition_variable m_cond; // the reader waits for bytes or the end
    std::condition_variable m_room; // the writer waits for room
    std::vector<char> m_ring;
    qsizetype m_start = 0; // the first buffered byte in m_ring
    qsizetype m_count = 0; // buffered bytes, from m_start on, wrapping
    char* m_lent = nullptr; // the waiting reader's buffer
    qint64 m_lentSize = 0;
    qint64 m_lentFilled = 0;
    quint64 m_publishes = 0; // bursts ended with bytes for the reader
    int m_waiting = 0;       // waitForData() callers
    bool m_eof = false;
    bool m_writerWaiting = false;
    bool m_copying = false; // a read copies out of the ring without the lock
    bool m_writerStopped = false;
    KNFTPError m_error;
    qint64 m_peak = 0;
};
