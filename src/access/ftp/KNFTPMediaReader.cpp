/*
 * Gives the engine a seekable view of an ftp file by replacing one forward-only KNFTPFile with
 * another. open(), read() and seek() start transfers through restartAt(), and m_position marks
 * where the next one would resume. abort() may come from another thread and is final: m_aborted is
 * never cleared.
 */
#include "access/ftp/KNFTPMediaReader.h"

#include "access/ftp/KNFTPFile.h"

KNFTPMediaReader::KNFTPMediaReader(const QUrl& url, const KNFTPCredentials& login, int stallTimeoutMs)
    : m_url(url), m_login(login), m_stallTimeoutMs(stallTimeoutMs)
{
}

KNFTPMediaReader::~KNFTPMediaReader()
{
    close();
}

// The old file is destroyed outside the lock, because that joins its thread and would hold up
// abort(). m_aborted is tested under the lock: abort() sets it before locking, so either it is
// seen here or abort() finds the new file. An offset at or past a known size leaves m_file null,
// which read() reports as the end.
bool KNFTPMediaReader::restartAt(quint64 offset)
{
    std::unique_ptr<KNFTPFile> old;
    {
        std::lock_guard<std::mutex> lock(m_fileMutex);
        old = std::move(m_file);
        if (m_aborted)
            return false;
        if (m_size < 0 || offset < quint64(m_size)) {
            KNFTPFile::Options options;
            options.login = m_login;
            options.offset = qint64(offset);
            options.stallTimeoutMs = m_stallTimeoutMs;
            m_file = std::make_unique<KNFTPFile>(m_url, QString(), options);
        }
    }
    old.reset();
    m_position = offset;
    return true;
}

bool KNFTPMediaReader::open(quint64* size)
{
    if (size)
        *size = 0;
    m_size = -1;
    if (!restartAt(0) || !m_file)
        return false;
    const qint64 total = m_file->expectedSize();
    // A failure after some bytes were buffered still opens; read() delivers those first.
    if (m_file->error().isError() && m_file->data().size() == 0)
        return false;
    m_size = total;
    if (size && total > 0)
        *size = quint64(total);
    return true;
}

qint64 KNFTPMediaReader::read(char* buffer, qint64 len)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_aborted)
            return -1;
        if (!m_file)
            return 0; // at or past the end
        if (const qint64 count = m_file->read(buffer, len); count > 0) {
            m_position += quint64(count);
            return count;
        }
        const KNFTPError error = m_file->error();
        if (!error.isError())
            return 0;
        // If the connection drops at byte 5000, the second attempt starts there; a second failure,
        // or one of another kind, returns -1.
        const bool retry = error.code == KNFTPError::Connection || error.code == KNFTPError::TimedOut;
        if (!retry || attempt > 0 || !restartAt(m_position))
            return -1;
    }
    return -1;
}

bool KNFTPMediaReader::seek(quint64 offset)
{
    if (m_aborted)
        return false;
    if (offset == m_position && m_file)
        return true;
    return restartAt(offset);
}

void KNFTPMediaReader::close()
{
    std::unique_ptr<KNFTPFile> old;
    {
        std::lock_guard<std::mutex> lock(m_fileMutex);
        old = std::move(m_file);
    }
}

void KNFTPMediaReader::abort()
{
    m_aborted = true;
    std::lock_guard<std::mutex> lock(m_fileMutex);
    if (m_file)
        m_file->cancel();
}
