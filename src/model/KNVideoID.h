#pragma once

#include <QString>

#include <memory>

// The name identity of a video: its file name (without extension, as callers
// pass it) and its size, so the same file found under another path is still
// recognised.
class KNNameID {
public:
    // nullptr for a null name.
    static std::shared_ptr<KNNameID> nameIDWithFilename(const QString& filename, qint64 filesize);
    // nullptr for a null string or one without "/": name before the last "/",
    // size after it.
    static std::shared_ptr<KNNameID> nameIDWithStringValue(const QString& stringValue);

    QString filename() const { return m_filename; }
    qint64 filesize() const { return m_filesize; }
    // "<cleaned name>/<size>"
    QString stringValue() const { return m_stringValue; }

    // Names equal (exact) and sizes equal or either size 0.
    bool isEqualToNameID(const KNNameID* other) const;

private:
    QString m_filename;
    qint64 m_filesize = 0;
    QString m_stringValue;
};

using KNNameIDPtr = std::shared_ptr<KNNameID>;

// The identity of one video for played-time memory: a path identity built by
// its source and an optional name identity.
class KNVideoID {
public:
    static std::shared_ptr<KNVideoID> videoIDWithPath(const QString& path);
    static std::shared_ptr<KNVideoID> videoIDWithPath(const QString& path, KNNameIDPtr nameID);
    static std::shared_ptr<KNVideoID> videoIDWithPath(const QString& path, const QString& filename, qint64 filesize);

    QString pathID() const { return m_pathID; }
    KNNameIDPtr nameID() const { return m_nameID; }

    // Path identities equal, or name identities equal.
    bool isEqualToVideoId(const KNVideoID* other) const;

private:
    QString m_pathID;
    KNNameIDPtr m_nameID;
};

using KNVideoIDPtr = std::shared_ptr<KNVideoID>;
