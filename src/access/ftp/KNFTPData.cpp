/*
 * Passes bytes from a transfer thread to a blocking reader. They enter through deliverLocked(),
 * which fills the waiting reader's own buffer first and puts the rest in the ring; read() lends
 * its buffer only when the ring is empty, so the order is kept. m_mutex guards the state, m_cond
 * wakes readers and m_room the writer. After finish() buffered bytes can still be read;
 * stopWriter() releases a blocked writer.
 */
#include "access/ftp/KNFTPData.h"

#include <chrono>
#include <cstring>

void KNFTPData::appendLocked(std::unique_lock<std::mutex>& lock, const char* bytes, qsizetype count)
{
    if (count <= 0)
        return;
    // Chunks of up to 16384 from writeWhenRoom() always fit after the first write: at most 102399
    // + 16384 = 118783 of 118784 bytes. Only write(), which ignores the limit, or a larger chunk
    // can make the ring grow.
    if (m_count + count > qsizetype(m_ring.size())) {
        // The first write, or one beyond the flow control: (re)allocate, with
        // the buffered bytes laid out from the start, once no read is copying.
        m_writerWaiting = true;
        m_room.wait(lock, [this] { return !m_copying; });
        m_writerWaiting = false;
        std::vector<char> grown(size_t(qMax<qsizetype>(m_count + count, limit + chunk)));
        copyOut(grown.data(), m_start, m_count);
        m_ring.swap(grown);
        m_start = 0;
    }
    const qsizetype capacity = qsizetype(m_ring.size());
    const qsizetype end = (m_start + m_count) % capacity;
    // With capacity 118784, m_start 100000 and m_count 10000, a write of 16384 puts 8784 bytes at
    // 110000 and the other 7600 at the front.
    const qsizetype first = qMin(count, capacity - end);
    std::memcpy(m_ring.data() + end, bytes, size_t(first));
    std::memcpy(m_ring.data(), bytes + first, size_t(count - first));
    m_count += count;
    m_peak = qMax(m_peak, qint64(m_count));
    if (m_waiting > 0)
        m_cond.notify_all();
}

void KNFTPData::deliverLocked(std::unique_lock<std::mutex>& lock, const char* bytes, qsizetype count)
{
    // Only while the ring is empty: bytes in it are older and must be read first.
    if (m_lent && m_count == 0 && m_lentFilled < m_lentSize) {
        const qsizetype taken = qsizetype(qMin<qint64>(count, m_lentSize - m_lentFilled));
        std::memcpy(m_lent + m_lentFilled, bytes, size_t(taken));
        m_lentFilled += taken;
        bytes += taken;
        count -= taken;
        if (m_lentFilled == m_lentSize)
            m_cond.notify_all();
    }
    appendLocked(lock, bytes, count);
}

void KNFTPData::copyOut(char* out, qsizetype from, qsizetype count) const
{
    if (count <= 0)
        return;
    const qsizetype first = qMin(count, qsizetype(m_ring.size()) - from);
    std::memcpy(out, m_ring.data() + from, size_t(first));
    std::memcpy(out + first, m_ring.data(), size_t(count - first));
}

void KNFTPData::write(const QByteArray& bytes)
{
    if (bytes.isNull()) {
        finish();
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    deliverLocked(lock, bytes.constData(), bytes.size());
    m_cond.notify_all();
}

bool KNFTPData::writeWhenRoom(const char* bytes, qsizetype count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_count >= limit && !m_writerStopped) {
        m_writerWaiting = true;
        m_room.wait(lock, [this] { return m_count < limit || m_writerStopped; });
        m_writerWaiting = false;
    }
    if (m_writerStopped)
        return false;
    deliverLocked(lock, bytes, count);
    return true;
}

void KNFTPData::publish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lentFilled > 0 || m_count > 0) {
        // A counter, so read() can tell a burst that ends during its wait from earlier ones.
        ++m_publishes;
        m_cond.notify_all();
    }
}

void KNFTPData::stopWriter()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writerStopped = true;
    m_room.notify_all();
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
    auto ready = [this] { return m_count > 0 || m_eof; };
    ++m_waiting;
    if (timeoutMs < 0)
        m_cond.wait(lock, ready);
    else
        m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    --m_waiting;
    return m_count > 0;
}

QByteArray KNFTPData::read(qint64 max, int timeoutMs)
{
    QByteArray bytes(qsizetype(qBound<qint64>(0, max, limit + chunk)), Qt::Uninitialized);
    bytes.truncate(qsizetype(read(bytes.data(), bytes.size(), timeoutMs)));
    return bytes.isEmpty() ? QByteArray() : bytes;
}

qint64 KNFTPData::read(char* out, qint64 max, int timeoutMs)
{
    if (max <= 0)
        return 0;
    // Held through the waits and the copy, so a second read() can neither replace the lent buffer
    // nor move m_start meanwhile.
    std::lock_guard<std::mutex> reading(m_readMutex);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_count == 0 && !m_eof) {
        // Lend `out` to the writer and wait for it to fill, for a burst to
        // end, or for the end.
        m_lent = out;
        m_lentSize = max;
        m_lentFilled = 0;
        const quint64 publishes = m_publishes;
        auto ready = [&] {
            return m_lentFilled == m_lentSize || m_eof || (m_lentFilled > 0 && m_publishes != publishes);
        };
        if (timeoutMs < 0)
            m_cond.wait(lock, ready);
        else
            m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        const qint64 filled = m_lentFilled;
        // Taken back before returning, so the writer never touches `out` once the caller has it
        // again. On a time-out a partly filled buffer is returned as it is.
        m_lent = nullptr;
        m_lentSize = 0;
        m_lentFilled = 0;
        if (filled > 0)
            return filled;
    }
    if (m_count == 0)
        return 0;
    const qsizetype from = m_start;
    const qsizetype count = qsizetype(qMin<qint64>(max, m_count));
    m_copying = true;
    lock.unlock();
    // The writer appends only to the free part of the ring meanwhile, and
    // does not move it while m_copying is set.
    copyOut(out, from, count);
    lock.lock();
    m_copying = false;
    // Moved on only now: until then the copied bytes count as buffered, so the writer cannot
    // overwrite them.
    m_start = (m_start + count) % qsizetype(m_ring.size());
    m_count -= count;
    if (m_count == 0)
        m_start = 0;
    // Wakes a writer waiting for room as well as one waiting for the copy to end; each tests its
    // own condition again.
    if (m_writerWaiting)
        m_room.notify_all();
    return count;
}

bool KNFTPData::waitForData(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return waitLocked(lock, timeoutMs);
}

qint64 KNFTPData::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

bool KNFTPData::eof() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // May be true while bytes are still buffered; everything has been read only when size() is 0
    // as well.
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
