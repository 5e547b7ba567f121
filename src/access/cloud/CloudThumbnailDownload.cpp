/*
 * Starts a thumbnail download from a link and keeps the downloading object alive until its answer
 * has been passed on.
 */
#include "access/cloud/CloudThumbnailDownload.h"

#include "model/KNHTTPThumbnailURL.h"
#include "platform/foundation/Dispatch.h"

#include <QImage>

void downloadCloudThumbnail(const QString& link, KNThumbnailURL::ThumbnailCompletion completion)
{
    const auto thumbnail = link.isEmpty() ? nullptr : KNHTTPThumbnailURL::initWithString(link);
    if (!thumbnail) {
        completion(QUrl(), QImage());
        return;
    }
    // Released on the main thread, where its downloads are managed.
    auto holder = std::make_shared<std::shared_ptr<KNHTTPThumbnailURL>>(thumbnail);
    thumbnail->getThumbnailWithCompletion([holder, completion](const QUrl& file, const QImage& image) {
        completion(file, image);
        // Emptying the holder breaks the ownership cycle that arises if the object keeps this
        // completion; the queued lambda carries the reference to the main thread.
        foundation::Dispatch::mainAsync([held = std::exchange(*holder, nullptr)] {});
    });
}
