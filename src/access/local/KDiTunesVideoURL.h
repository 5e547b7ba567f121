#pragma once

#include "model/KNURL.h"

#include <memory>

// A movie or episode of the music library, held as the library's own asset
// address ("ipod-library://item/item.<ext>?id=<id>").
class KDiTunesVideoURL : public virtual KNURL {
public:
    // Any address, whatever its scheme; nothing for an empty one.
    static std::shared_ptr<KDiTunesVideoURL> initWithUrl(const QUrl& url);
    // Text that is an address with the scheme exactly "ipod-library".
    static std::shared_ptr<KDiTunesVideoURL> initWithString(const QString& string);

    QString string() const override { return m_string; }
    QUrl url() const { return m_url; }

    // Completes at once: an asset address gives the file of its library item
    // (an empty address when the item is gone); any other address is handed
    // back as it is.
    void generateURLWithCompletion(URLCompletion completion) override;

private:
    KDiTunesVideoURL() = default;

    QString m_string;
    QUrl m_url;
};
