/*
 * Turns a listing dictionary into an entry and orders entries for display; a key the dictionary
 * lacks leaves its field zero or empty.
 */
#include "sources/network/ftp/KDACFTPEntry.h"

#include "model/LocalizedCompare.h"
#include "sources/network/ftp/KDFTP.h"

std::shared_ptr<KDACFTPEntry> KDACFTPEntry::entryWithDictionary(const QVariantMap& dictionary)
{
    return std::make_shared<KDACFTPEntry>(dictionary);
}

KDACFTPEntry::KDACFTPEntry(const QVariantMap& dictionary)
    : m_type(dictionary.value(KDFTP::resourceTypeKey()).toInt()),
      m_name(dictionary.value(KDFTP::resourceNameKey()).toString()),
      m_size(dictionary.value(KDFTP::resourceSizeKey()).toLongLong()),
      m_rawName(dictionary.value(KDFTP::resourceRawNameKey()).toByteArray())
{
}

int KDACFTPEntry::compare(const KDACFTPEntry& other) const
{
    const bool folder = m_type == KDFTP::typeFolder;
    const bool otherFolder = other.m_type == KDFTP::typeFolder;
    // Folders come before everything else; a link is not typeFolder, so it sorts by name among the
    // files.
    if (folder != otherFolder)
        return folder ? -1 : 1;
    return localizedStandardCompare(m_name, other.m_name);
}
