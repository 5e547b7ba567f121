#pragma once
#include "sources/network/ftp/KNFTPError.h"

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <vector>

// The buffer between a transfer (the writer) and a blocking reader: bytes in
// arrival order, an end mark and the transfer's failure, if any, under one
// lock; every change wakes a waiting reader.
//
// Flow control: the writer offers each chunk with writeUnlessFull(), which
// refuses it while limit bytes or more are buffered and remembers that the
// writer is held; the read that brings the buffer below limit reports that
// the writer may go on. So the buffer never holds more than limit plus one
// chunk.
//
// The bytes sit in one ring of limit plus chunk bytes, allocated at the first
// write and kept, so steady streaming allocates nothing; a reader that waits
// is woken once per arriving chunk, and nobody is signalled when no one waits.
class KNFTPData {
public:
    static constexpr qint64 limit = 102400;
    // The largest chunk the transfer offers at once (the ring's spare room).
    static constexpr qint64 chunk = 65536;

    // Appends `bytes` and wakes a reader. Null bytes mark the end.
    void write(const QByteArray& bytes);
    // Appends the chunk unless limit bytes or more are buffered; false (and
    // the writer counted as held) when it is refused.
    bool writeUnlessFull(const char* bytes, qsizetype count);
    // Marks the end, with the transfer's failure when it failed; the first
    // mark counts.
    void finish(const KNFTPError& error = KNFTPError());

    // Waits up to `timeoutMs` (forever when negative) while the buffer is
    // empty and the end is not marked, then takes up to `max` bytes. Null when
    // nothing is buffered (the end, or the time passed). *resumeWriter is set
    // when the writer was held and may go on now.
    QByteArray read(qint64 max, int timeoutMs, bool* resumeWriter = nullptr);
    // The same into `out`: the count of bytes taken, 0 for nothing.
    qint64 read(char* out, qint64 max, int timeoutMs, bool* resumeWriter = nullptr);
    // Waits like read() without taking anything; whether bytes are buffered.
    bool waitForData(int timeoutMs);

    qint64 size() const;
    bool eof() const;
    KNFTPError error() const;
    // The most bytes the buffer ever held.
    qint64 peakSize() const;

private:
    qint64 bufferedLocked() const { return m_count; }
    bool waitLocked(std::unique_lock<std::mutex>& lock, int timeoutMs);
    void appendLocked(const char* bytes, qsizetype count);
    void copyOutLocked(char* out, qsizetype count) const; // the first `count` buffered bytes
    qint64 takeLocked(char* out, qint64 max, bool* resumeWriter);

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<char> m_ring;
    qsizetype m_start = 0; // the first buffered byte in m_ring
    qsizetype m_count = 0; // buffered bytes, from m_start on, wrapping
    int m_waiting = 0;     // readers waiting on m_cond
    bool m_eof = false;
    bool m_writerHeld = false;
    KNFTPError m_error;
    qint64 m_peak = 0;
};
