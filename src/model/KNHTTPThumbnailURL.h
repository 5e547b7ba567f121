#pragma once

#include "model/KNHTTPURL.h"

#include <QSet>

// An image downloaded over http or https. Every object shares one network
// session that runs on its own thread; a download's block is called on that
// thread, not on the main thread.
class KNHTTPThumbnailURL : public KNHTTPURL, public KNThumbnailURL {
public:
    // The KNHTTPURL rule.
    static std::shared_ptr<KNHTTPThumbnailURL> initWithString(const QString& string);

    // Cancels every download still running; their blocks get (empty, empty).
    ~KNHTTPThumbnailURL() override;

    // Downloads url(). The block gets a temporary file holding the response
    // body, which exists only until the block returns (read or move it inside
    // the block), and an empty image; on failure (network error, HTTP error
    // status, cancellation) it gets (empty, empty). Start downloads on the
    // main thread.
    void getThumbnailWithCompletion(ThumbnailCompletion completion) override;

    // The downloads this object has started that have not finished yet. A
    // finished download leaves the list on the main thread.
    QSet<quint64> downloadTasksList() const;

    struct Tasks;

protected:
    KNHTTPThumbnailURL(const QUrl& url, const QString& string);

private:
    std::shared_ptr<Tasks> m_tasks;
};
