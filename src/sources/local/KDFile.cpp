/*
 * Builds file entries from a name, path and type, and orders them for a listing with folders ahead
 * of everything else.
 */
#include "sources/local/KDFile.h"

#include "model/LocalizedCompare.h"

std::shared_ptr<KDFile> KDFile::fileWithName(const QString& name, qint32 type)
{
    return fileWithName(name, type, false);
}

std::shared_ptr<KDFile> KDFile::fileWithName(const QString& name, qint32 type, bool native)
{
    auto file = std::make_shared<KDFile>();
    file->m_name = name;
    // With no separate path given, the name serves as the path too.
    file->m_path = name;
    file->m_type = type;
    file->m_native = native;
    return file;
}

std::shared_ptr<KDFile> KDFile::fileWithName(const QString& name, const QString& path, qint32 type)
{
    auto file = std::make_shared<KDFile>();
    file->m_name = name;
    file->m_path = path;
    file->m_type = type;
    return file;
}

int KDFile::compare(const KDFile& other) const
{
    const bool folder = isFolder();
    // Names decide only between two folders or two non-folders: folder "z" still precedes file
    // "a".
    if (folder != other.isFolder())
        return folder ? -1 : 1;
    return localizedStandardCompare(m_name, other.m_name);
}
