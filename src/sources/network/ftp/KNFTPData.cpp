/*
 * Moves bytes from a transfer to a blocking reader through a ring guarded by one mutex. Writes go
 * through appendLocked, reads through waitLocked and takeLocked; the functions ending in Locked
 * expect the caller to hold the mutex. A refused chunk is not stored, so the writer must offer it
 * again once a read reports that it may resume. Bytes buffered before the end mark can still be
 * read after it.
 */
#include "sources/network/ftp/KNFTPData.h"

#include <chrono>
#include <cstring>

void KNFTPData::appendLocked(const char* bytes, qsizetype count)
{
    if (count <= 0)
        return;
    if (m_count + count > qsizetype(m_ring.size())) {
        // The first write, or one beyond the flow control: (re)allocate, with
        // the buffered bytes laid out from the start.
        std::vector<char> grown(size_t(qMax<qsizetype>(m_count + count, limit + chunk)));
        // Unwraps the old ring, so it must run before the swap and before m_start is reset.
        copyOutLocked(grown.data(), m_count);
        m_ring.swap(grown);
        m_start = 0;
    }
    const qsizetype capacity = qsizetype(m_ring.size());
    const qsizetype end = (m_start + m_count) % capacity;
    // The part that fits before the ring's end goes first, the rest wraps to the front. With a
    // capacity of 167936 and end at 165000, a 4000-byte chunk is split into 2936 and 1064 bytes.
    const qsizetype first = qMin(count, capacity - end);
    std::memcpy(m_ring.data() + end, bytes, size_t(first));
    std::memcpy(m_ring.data(), bytes + first, size_t(count - first));
    m_count += count;
    m_peak = qMax(m_peak, bufferedLocked());
    if (m_waiting > 0)
        m_cond.notify_all();
}

void KNFTPData::copyOutLocked(char* out, qsizetype count) const
{
    if (count <= 0)
        return;
    const qsizetype first = qMin(count, qsizetype(m_ring.size()) - m_start);
    std::memcpy(out, m_ring.data() + m_start, size_t(first));
    std::memcpy(out + first, m_ring.data(), size_t(count - first));
}

qint64 KNFTPData::takeLocked(char* out, qint64 max, bool* resumeWriter)
{
    const qsizetype count = qsizetype(qMin<qint64>(max, m_count));
    if (count <= 0)
        return 0;
    copyOutLocked(out, count);
    m_start = (m_start + count) % qsizetype(m_ring.size());
    m_count -= count;
    // An empty ring restarts at 0, so the next write is not split at the ring's end.
    if (m_count == 0)
        m_start = 0;
    // Reported once per hold: with the flag cleared, later reads stay silent until another chunk
    // is refused.
    if (m_writerHeld && bufferedLocked() < limit) {
        m_writerHeld = false;
        if (resumeWriter)
            *resumeWriter = true;
    }
    return count;
}

void KNFTPData::write(const QByteArray& bytes)
{
    if (bytes.isNull()) {
        finish();
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    appendLocked(bytes.constData(), bytes.size());
}

bool KNFTPData::writeUnlessFull(const char* bytes, qsizetype count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The level is tested before the chunk is added, so a chunk may overshoot the limit: 102399
    // buffered bytes plus 65536 make 167935, which still fits the ring.
    if (bufferedLocked() >= limit) {
        m_writerHeld = true;
        return false;
    }
    appendLocked(bytes, count);
    return true;
}

void KNFTPData::finish(const KNFTPError& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_eof)
        return;
    m_eof = true;
    m_error = error;
    m_cond.notify_all();
}

bool KNFTPData::waitLocked(std::unique_lock<std::mutex>& lock, int timeoutMs)
{
    auto ready = [this] { return bufferedLocked() > 0 || m_eof; };
    // Counted under the lock, so appendLocked can skip the signal when the count is zero without
    // missing a reader.
    ++m_waiting;
    if (timeoutMs < 0)
        m_cond.wait(lock, ready);
    else
        m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    --m_waiting;
    // Tests the bytes, not the end mark, so a reader drains what is left before it sees the end.
    return bufferedLocked() > 0;
}

QByteArray KNFTPData::read(qint64 max, int timeoutMs, bool* resumeWriter)
{
    if (resumeWriter)
        *resumeWriter = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (max <= 0 || !waitLocked(lock, timeoutMs))
        return QByteArray();
    QByteArray bytes(qsizetype(qMin<qint64>(max, bufferedLocked())), Qt::Uninitialized);
    takeLocked(bytes.data(), bytes.size(), resumeWriter);
    return bytes;
}

qint64 KNFTPData::read(char* out, qint64 max, int timeoutMs, bool* resumeWriter)
{
    if (resumeWriter)
        *resumeWriter = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (max <= 0 || !waitLocked(lock, timeoutMs))
        return 0;
    return takeLocked(out, max, resumeWriter);
}

bool KNFTPData::waitForData(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return waitLocked(lock, timeoutMs);
}

qint64 KNFTPData::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return bufferedLocked();
}

bool KNFTPData::eof() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_eof;
}

KNFTPError KNFTPData::error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

qint64 KNFTPData::peakSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peak;
}
