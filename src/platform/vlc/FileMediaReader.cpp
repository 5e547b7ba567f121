/*
 * Serves a local file through a QFile that exists only between a successful open() and close().
 */
#include "platform/vlc/FileMediaReader.h"

#include <QFile>
#include <algorithm>
#include <limits>

namespace vlc {

FileMediaReader::FileMediaReader(const QString& path) : m_path(path) {}

FileMediaReader::~FileMediaReader() = default;

bool FileMediaReader::open(quint64* size)
{
    m_file = std::make_unique<QFile>(m_path);
    if (!m_file->open(QIODevice::ReadOnly)) {
        m_file.reset();
        return false;
    }
    // Set only on success; a negative size would wrap to a huge unsigned value, so it is raised to
    // 0.
    if (size)
        *size = quint64(std::max<qint64>(0, m_file->size()));
    return true;
}

qint64 FileMediaReader::read(char* buffer, qint64 len)
{
    if (!m_file)
        return -1;
    return m_file->read(buffer, len);
}

bool FileMediaReader::seek(quint64 offset)
{
    // Offsets beyond the signed range are refused before the cast could turn them negative.
    return m_file && offset <= quint64(std::numeric_limits<qint64>::max()) && m_file->seek(qint64(offset));
}

void FileMediaReader::close()
{
    m_file.reset();
}

} // namespace vlc
