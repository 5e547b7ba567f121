#pragma once

#include "model/KNURL.h"

#include <memory>

namespace library {
class MediaItem;
}

// A song of the music library, named by its persistent id: "iTunes://<id>".
class KDiTunesMusicURL : public virtual KNURL {
public:
    // "iTunes://" and the id in decimal.
    static std::shared_ptr<KDiTunesMusicURL> initWithITunesID(quint64 persistentID);
    // "iTunes://<id>" as it stands; the older "%iTunes%/<id>" and
    // "Vantroc-iTunes://<id>" become "iTunes://<id>". Nothing for other text.
    static std::shared_ptr<KDiTunesMusicURL> initWithString(const QString& string);

    QString string() const override { return m_string; }
    void setString(const QString& string) { m_string = string; }
    // The id text the address carries.
    QString host() const { return m_host; }

    // Completes at once with the file of the library item, or an empty
    // address when the library has no such item.
    void generateURLWithCompletion(URLCompletion completion) override;

    // The library item whose persistent id, written in decimal, is the host.
    std::shared_ptr<library::MediaItem> getMediaItem() const;

protected:
    KDiTunesMusicURL() = default;
    bool setUpWithITunesID(quint64 persistentID);
    bool setUpWithString(const QString& string);
    static std::shared_ptr<library::MediaItem> mediaItemWithHost(const QString& host);

private:
    QString m_string;
    QString m_host;
};
