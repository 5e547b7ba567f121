#include "sources/network/ftp/KNFTPData.h"

#include <chrono>

void KNFTPData::write(const QByteArray& bytes)
{
    if (bytes.isNull()) {
        finish();
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_data.append(bytes);
    m_peak = qMax(m_peak, bufferedLocked());
    m_cond.notify_all();
}

bool KNFTPData::writeUnlessFull(const char* bytes, qsizetype count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (bufferedLocked() >= limit) {
        m_writerHeld = true;
        return false;
    }
    if (m_readIndex > 0 && m_readIndex >= m_data.size() / 2) {
        m_data.remove(0, m_readIndex);
        m_readIndex = 0;
    }
    m_data.append(bytes, count);
    m_peak = qMax(m_peak, bufferedLocked());
    m_cond.notify_all();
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
    if (timeoutMs < 0)
        m_cond.wait(lock, ready);
    else
        m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    return bufferedLocked() > 0;
}

QByteArray KNFTPData::read(qint64 max, int timeoutMs, bool* resumeWriter)
{
    if (resumeWriter)
        *resumeWriter = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (max <= 0 || !waitLocked(lock, timeoutMs))
        return QByteArray();
    const qint64 count = qMin(max, bufferedLocked());
    QByteArray bytes = m_data.mid(m_readIndex, count);
    m_readIndex += count;
    if (m_readIndex == m_data.size()) {
        m_data.clear();
        m_readIndex = 0;
    }
    if (m_writerHeld && bufferedLocked() < limit) {
        m_writerHeld = false;
        if (resumeWriter)
            *resumeWriter = true;
    }
    return bytes;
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
