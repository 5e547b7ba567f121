#pragma once
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <memory>

class LocalizedSortKey;

// One entry of an FTP folder listing.
class KDACFTPEntry {
public:
    // Reads "type", "name" and "size" (and "rawName", the name's bytes as the
    // server sent them) from a parsed-entry dictionary of KDFTP.
    static std::shared_ptr<KDACFTPEntry> entryWithDictionary(const QVariantMap& dictionary);
    explicit KDACFTPEntry(const QVariantMap& dictionary);
    KDACFTPEntry(qint32 type, const QString& name, qint64 size, const QByteArray& rawName);

    qint32 type() const { return m_type; }  // 4 folder, 8 file, 10 symbolic link
    void setType(qint32 type) { m_type = type; }
    QString name() const { return m_name; }
    qint64 size() const { return m_size; }
    // The name as the server sent it; what is sent back to address the entry.
    QByteArray rawName() const { return m_rawName; }

    // Folders before everything else, then the file browser's order of the
    // names (case-insensitive, digits by numeric value). -1, 0 or 1.
    int compare(const KDACFTPEntry& other) const;

    // The collation key of name(), when the listing made one to sort the
    // entries: the rows made from them take it along rather than a new one.
    const std::shared_ptr<const LocalizedSortKey>& nameSortKey() const { return m_nameSortKey; }
    void setNameSortKey(std::shared_ptr<const LocalizedSortKey> key) { m_nameSortKey = std::move(key); }

private:
    qint32 m_type = 0;
    QString m_name;
    qint64 m_size = 0;
    QByteArray m_rawName;
    std::shared_ptr<const LocalizedSortKey> m_nameSortKey;
};

using KDACFTPEntryPtr = std::shared_ptr<KDACFTPEntry>;
