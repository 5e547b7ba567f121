/*
 * Fetches a library item's artwork on a pool thread and passes it to the completion block. Address
 * handling comes from KDiTunesMusicURL, as does the static look-up that turns the host text into
 * an item.
 */
#include "access/local/KDiTunesThumbnailURL.h"

#include "platform/foundation/Dispatch.h"
#include "platform/library/MediaItem.h"

#include <QImage>
#include <QThreadPool>

std::shared_ptr<KDiTunesThumbnailURL> KDiTunesThumbnailURL::initWithITunesID(quint64 persistentID)
{
    std::shared_ptr<KDiTunesThumbnailURL> url(new KDiTunesThumbnailURL);
    return url->setUpWithITunesID(persistentID) ? url : nullptr;
}

std::shared_ptr<KDiTunesThumbnailURL> KDiTunesThumbnailURL::initWithString(const QString& string)
{
    std::shared_ptr<KDiTunesThumbnailURL> url(new KDiTunesThumbnailURL);
    return url->setUpWithString(string) ? url : nullptr;
}

void KDiTunesThumbnailURL::getThumbnailWithCompletion(ThumbnailCompletion completion)
{
    // Only the id travels with the work, so the object may go away meanwhile.
    foundation::Dispatch::pool()->start([host = host(), completion = std::move(completion)] {
        // Stays null when the host is no valid id or no item has it, and the block still gets its
        // one call.
        QImage image;
        if (const std::shared_ptr<library::MediaItem> item = mediaItemWithHost(host))
            image = item->artworkImage(QSize(256, 256));
        if (completion)
            completion(QUrl(), image);
    });
}
