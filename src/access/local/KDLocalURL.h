#pragma once

#include "model/KNURL.h"

#include <QByteArray>

// A file in the Documents folder, remembered by its path relative to
// Documents so that stored records keep working when the absolute location of
// Documents changes. Stored form: a file URL of the relative path taken as a
// path below the root folder ("file:///Concerts.music/Live%20Set.mp3"). The
// path is kept as the file system's bytes, so a name that is not valid UTF-8
// still leads to its file: its bytes are percent-encoded in the stored form
// and in url() ("file:///bad%FF%FE.mp4").
class KDLocalURL : public virtual KNURL {
public:
    // `filePath` is relative to Documents, components separated by "/".
    // nullptr only when the path climbs out of Documents ("..").
    static std::shared_ptr<KDLocalURL> initWithFilePath(const QString& filePath);
    // The same for a relative path given as the file system's bytes.
    static std::shared_ptr<KDLocalURL> initWithFileSystemPath(const QByteArray& filePath);
    // nullptr unless the text parses as a URL whose scheme is written exactly
    // "file" and whose decoded path stays inside Documents. The text is kept
    // as it stands.
    static std::shared_ptr<KDLocalURL> initWithString(const QString& string);

    QString string() const override { return m_string; }
    // The file under the Documents folder current when the object was made.
    QUrl url() const;
    // The normalised path relative to Documents, as the file system's bytes.
    QByteArray relativePath() const { return m_relativePath; }
    // The relative path as text when it is valid UTF-8, else the stored form:
    // a key that differs for every distinct path.
    QString pathKey() const;

    // Calls the block at once, on the caller's thread, with url() and no token.
    void generateURLWithCompletion(URLCompletion completion) override;

private:
    KDLocalURL(const QByteArray& relativePath, const QString& string);

    // The absolute path and its URL are made when asked for (rows of a long
    // listing are made by the thousand and most are never opened).
    QByteArray m_relativePath;
    QString m_string;
};
