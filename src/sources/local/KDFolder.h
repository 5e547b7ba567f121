#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// One folder the folder picker offers as a destination.
class KDFolder {
public:
    // A folder with that display name; path and level are set afterwards.
    static std::shared_ptr<KDFolder> folderWithName(const QString& name);

    // Display name, without a type suffix.
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    // Path relative to Documents.
    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    // The path as the file system's bytes. path() is their decoded text, with
    // U+FFFD for bytes that are not valid UTF-8; these bytes are what reaches
    // the folder. The UTF-8 of path() unless set.
    QByteArray fileSystemPath() const { return m_fileSystemPath.isNull() ? m_path.toUtf8() : m_fileSystemPath; }
    void setFileSystemPath(const QByteArray& path) { m_fileSystemPath = path; }
    // Number of components of path: 1 for a folder directly in Documents.
    qint32 level() const { return m_level; }
    void setLevel(qint32 level) { m_level = level; }

private:
    QString m_name;
    QString m_path;
    QByteArray m_fileSystemPath;
    qint32 m_level = 0;
};

using KDFolderPtr = std::shared_ptr<KDFolder>;
