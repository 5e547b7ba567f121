/*
 * Serves reads and seeks on an SMB file from a buffer refilled in large blocks. m_position is
 * where the caller reads, m_handleOffset where the server handle stands, and m_bufferStart the
 * file offset of the buffer's first byte; a refill brings the three into step. open() must succeed
 * before read() or seek().
 */
#include "access/smb/KNSMBMediaReader.h"

#include "access/smb/KNSMB.h"

#include <cstring>

KNSMBMediaReader::KNSMBMediaReader(const QUrl& url, const KNSMBCredentials& login, bool mayReadAhead)
    : m_url(url), m_login(login), m_mayReadAhead(mayReadAhead)
{
}

KNSMBMediaReader::~KNSMBMediaReader()
{
    close();
}

bool KNSMBMediaReader::open(quint64* size)
{
    if (size)
        *size = 0;
    close();
    // The abort flag is not reset, so an aborted reader cannot be opened again.
    if (m_aborted)
        return false;
    const QByteArray address = m_login.accessAddress(m_url).toString(QUrl::FullyEncoded).toUtf8();
    m_handle = KNSMB::shared().open(address.constData(), 0, 0, &m_cancel, m_mayReadAhead);
    if (m_handle < 0)
        return false;
    // The offset reached at the end is the file's size; the second seek must land on 0 so that
    // reading begins at the start.
    const qint64 end = KNSMB::shared().seek(m_handle, 0, 2, &m_cancel);
    if (end < 0 || KNSMB::shared().seek(m_handle, 0, 0, &m_cancel) != 0) {
        close();
        return false;
    }
    m_position = 0;
    m_handleOffset = 0;
    m_bufferStart = 0;
    m_buffer.clear();
    if (size)
        *size = quint64(end);
    return true;
}

qint64 KNSMBMediaReader::read(char* buffer, qint64 len)
{
    if (m_aborted || m_handle < 0)
        return -1;
    if (len <= 0)
        return 0;
    const quint64 bufferEnd = m_bufferStart + quint64(m_buffer.size());
    if (m_position < m_bufferStart || m_position >= bufferEnd) {
        // Refill from the engine's offset.
        if (m_handleOffset != m_position) {
            if (KNSMB::shared().seek(m_handle, qint64(m_position), 0, &m_cancel) < 0)
                return -1;
            m_handleOffset = m_position;
        }
        if (len >= kReadAhead) {
            // As much as the buffer holds or more: straight into the caller's.
            m_buffer.resize(0);
            const qint64 count = KNSMB::shared().read(m_handle, buffer, quint64(len), &m_cancel);
            if (count < 0 || m_aborted)
                return -1;
            m_position += quint64(count);
            m_handleOffset = m_position;
            m_bufferStart = m_position;
            return count;
        }
        m_buffer.resize(kReadAhead);
        const qint64 count = KNSMB::shared().read(m_handle, m_buffer.data(), quint64(kReadAhead), &m_cancel);
        if (count < 0 || m_aborted) {
            m_buffer.clear();
            return -1;
        }
        // Cut to what arrived, so leftover bytes of the block are not served as file data.
        m_buffer.resize(count);
        m_bufferStart = m_position;
        m_handleOffset = m_position + quint64(count);
        if (count == 0)
            return 0;
    }
    const qint64 offset = qint64(m_position - m_bufferStart);
    // May give less than asked: with a full buffer from 0, position 1048000 and len 1000, only the
    // last 576 bytes are copied, and the next call refills.
    const qint64 count = std::min<qint64>(len, m_buffer.size() - offset);
    std::memcpy(buffer, m_buffer.constData() + offset, size_t(count));
    m_position += quint64(count);
    return count;
}

bool KNSMBMediaReader::seek(quint64 offset)
{
    if (m_aborted || m_handle < 0)
        return false;
    // The next read refills when the offset lies outside the buffer.
    m_position = offset;
    return true;
}

void KNSMBMediaReader::close()
{
    if (m_handle >= 0)
        KNSMB::shared().close(m_handle);
    m_handle = -1;
    m_buffer.clear();
}

void KNSMBMediaReader::abort()
{
    // Leaves the handle and buffer alone, because the call may come from another thread while a
    // read is using them.
    m_aborted = true;
    m_cancel.cancel();
}
