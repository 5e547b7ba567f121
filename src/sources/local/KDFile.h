#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class LocalizedSortKey;

// Entry type codes of KDFile::type().
enum KDFileType : qint32 {
    KDFileTypeFolder = 0,
    KDFileTypeMusicFolder = 1,
    KDFileTypeVideosFolder = 2,
    KDFileTypeImagesFolder = 3,
    KDFileTypeMusic = 4,
    KDFileTypeVideo = 5,
    KDFileTypeSubtitles = 6,
    KDFileTypeImage = 7,
};

// One entry of a Documents folder listing: a (possibly typed) subfolder or a
// media file.
class KDFile {
public:
    // A file entry whose name and path are both the entry name.
    static std::shared_ptr<KDFile> fileWithName(const QString& name, qint32 type);
    static std::shared_ptr<KDFile> fileWithName(const QString& name, qint32 type, bool native);
    // A folder entry: display name (without type suffix) and entry name.
    static std::shared_ptr<KDFile> fileWithName(const QString& name, const QString& path, qint32 type);

    // Display name: a file's entry name, a folder's name without its suffix.
    QString name() const { return m_name; }
    void setName(const QString& v) { m_name = v; }
    // The entry name, one path component relative to the listed folder.
    QString path() const { return m_path; }
    void setPath(const QString& v) { m_path = v; }
    // The entry name as the file system's bytes. path() is their decoded
    // text, with U+FFFD for bytes that are not valid UTF-8; these bytes are
    // what reaches the file. The UTF-8 of path() unless set.
    QByteArray fileSystemPath() const { return m_fileSystemPath.isNull() ? m_path.toUtf8() : m_fileSystemPath; }
    void setFileSystemPath(const QByteArray& v) { m_fileSystemPath = v; }
    qint32 type() const { return m_type; }
    void setType(qint32 v) { m_type = v; }
    // Music and video files: whether the platform players decode it.
    bool native() const { return m_native; }
    void setNative(bool v) { m_native = v; }
    // Bytes; 0 for folders.
    qint64 size() const { return m_size; }
    void setSize(qint64 v) { m_size = v; }
    // Creation date in seconds since 1970; 0 for folders.
    double date() const { return m_date; }
    void setDate(double v) { m_date = v; }

    // The collation key of name() made when the folder was listed and sorted,
    // kept for lists that sort the same names again; null otherwise.
    const std::shared_ptr<const LocalizedSortKey>& nameSortKey() const { return m_nameSortKey; }
    void setNameSortKey(std::shared_ptr<const LocalizedSortKey> key) { m_nameSortKey = std::move(key); }

    bool isFolder() const { return m_type >= KDFileTypeFolder && m_type <= KDFileTypeImagesFolder; }

    // Folders before files; within a group by name in the file-browser order
    // (localizedStandardCompare). -1 ascending, 0 same, 1 descending.
    int compare(const KDFile& other) const;

private:
    QString m_name;
    QString m_path;
    QByteArray m_fileSystemPath;
    qint32 m_type = KDFileTypeFolder;
    bool m_native = false;
    qint64 m_size = 0;
    double m_date = 0;
    std::shared_ptr<const LocalizedSortKey> m_nameSortKey;
};

using KDFilePtr = std::shared_ptr<KDFile>;
