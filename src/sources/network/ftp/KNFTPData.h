#pragma once
#include "sources/network/ftp/KNFTPError.h"

#include <QByteArray>

#include <condition_variable>
#include <mutex>

// The buffer between a transfer (the writer) and a blocking reader: bytes in
// arrival order, an end mark and the transfer's failure, if any, under one
// lock; every change wakes a waiting reader.
//
// Flow control: the writer offers each chunk with writeUnlessFull(), which
// refuses it while limit bytes or more are buffered and remembers that the
// writer is held; the read that brings the buffer below limit reports that
// the writer may go on. So the buffer never holds more than limit plus one
// chunk.
class KNFTPData {
public:
    static constexpr qint64 limit = 102400;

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
    // Waits like read() without taking anything; whether bytes are buffered.
    bool waitForData(int timeoutMs);

    qint64 size() const;
    bool eof() const;
    KNFTPError error() const;
    // The most bytes the buffer ever held.
    qint64 peakSize() const;

private:
    qint64 bufferedLocked() const { return m_data.size() - m_readIndex; }
    bool waitLocked(std::unique_lock<std::mutex>& lock, int timeoutMs);

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    QByteArray m_data;
    qsizetype m_readIndex = 0;
    bool m_eof = false;
    bool m_writerHeld = false;
    KNFTPError m_error;
    qint64 m_peak = 0;
};
