/*
 * Makes listing entries, from a dictionary or from separate values, and ranks two of them for
 * sorting.
 */
#include "access/ftp/KDACFTPEntry.h"

#include "access/ftp/KDFTP.h"
#include "model/LocalizedCompare.h"

std::shared_ptr<KDACFTPEntry> KDACFTPEntry::entryWithDictionary(const QVariantMap& dictionary)
{
    return std::make_shared<KDACFTPEntry>(dictionary);
}

// A missing key reads as 0 or as an empty value, without any error.
KDACFTPEntry::KDACFTPEntry(const QVariantMap& dictionary)
    : KDACFTPEntry(dictionary.value(KDFTP::resourceTypeKey()).toInt(),
                   dictionary.value(KDFTP::resourceNameKey()).toString(),
                   dictionary.value(KDFTP::resourceSizeKey()).toLongLong(),
                   dictionary.value(KDFTP::resourceRawNameKey()).toByteArray())
{
}

KDACFTPEntry::KDACFTPEntry(qint32 type, const QString& name, qint64 size, const QByteArray& rawName)
    : m_type(type), m_name(name), m_size(size), m_rawName(rawName)
{
}

int KDACFTPEntry::compare(const KDACFTPEntry& other) const
{
    const bool folder = m_type == KDFTP::typeFolder;
    const bool otherFolder = other.m_type == KDFTP::typeFolder;
    // Folder "z" against file "a" gives -1 here; a link and a file are both non-folders, so their
    // names decide.
    if (folder != otherFolder)
        return folder ? -1 : 1;
    return localizedStandardCompare(m_name, other.m_name);
}
