#pragma once

#include "model/KNURL.h"

// A file in the Documents folder, remembered by its path relative to
// Documents so that stored records keep working when the absolute location of
// Documents changes. Stored form: a file URL of the relative path taken as a
// path below the root folder ("file:///Concerts.music/Live%20Set.mp3").
class KDLocalURL : public virtual KNURL {
public:
    // `filePath` is relative to Documents, components separated by "/".
    // nullptr only when the path climbs out of Documents ("..").
    static std::shared_ptr<KDLocalURL> initWithFilePath(const QString& filePath);
    // nullptr unless the text parses as a URL whose scheme is written exactly
    // "file" and whose decoded path stays inside Documents. The text is kept
    // as it stands.
    static std::shared_ptr<KDLocalURL> initWithString(const QString& string);

    QString string() const override { return m_string; }
    // The file under the Documents folder current when the object was made.
    QUrl url() const { return m_url; }

    // Calls the block at once, on the caller's thread, with url() and no token.
    void generateURLWithCompletion(URLCompletion completion) override;

private:
    KDLocalURL(const QUrl& url, const QString& string);

    QUrl m_url;
    QString m_string;
};
