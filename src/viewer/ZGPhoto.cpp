/*
 * Loads one picture in two steps: the address source or asset gives an address, then the shared
 * image loader decodes it at the display size. Results come back through weak pointers, so a
 * pending load doesn't keep the picture alive. A generation number, raised by each cancel, lets
 * answers to abandoned loads be recognised and dropped. Finished loads, failed ones included, pass
 * through imageLoadingComplete(), while a cancelled load posts no end notification of its own.
 */
#include "viewer/ZGPhoto.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/imageloader/ImageLoader.h"
#include "platform/imageloader/TokenAddress.h"
#include "platform/photos/Asset.h"

const QString ZGPhoto::kLoadingDidEndNotification = QStringLiteral("ZGPHOTO_LOADING_DID_END_NOTIFICATION");
const QString ZGPhoto::kProgressNotification = QStringLiteral("ZGPHOTO_PROGRESS_NOTIFICATION");

std::shared_ptr<ZGPhoto> ZGPhoto::photoWithURL(const ZGDynamicURLPtr& url)
{
    // The constructor is private, so std::make_shared can't be used. A shared owner is required,
    // because loading relies on weak_from_this().
    std::shared_ptr<ZGPhoto> photo(new ZGPhoto);
    photo->m_photoURL = url;
    return photo;
}

std::shared_ptr<ZGPhoto> ZGPhoto::photoWithAsset(const std::shared_ptr<photos::Asset>& asset)
{
    std::shared_ptr<ZGPhoto> photo(new ZGPhoto);
    photo->m_asset = asset;
    return photo;
}

ZGPhoto::~ZGPhoto()
{
    if (m_webImageOperation)
        m_webImageOperation->cancel();
}

void ZGPhoto::loadUnderlyingImageAndNotify()
{
    if (m_loadingInProgress)
        return;
    m_loadingInProgress = true;
    // An image already in memory still goes through the completion, so a caller waiting for the
    // notification gets it.
    if (!m_image.isNull()) {
        imageLoadingComplete();
        return;
    }
    const int generation = m_generation;
    std::weak_ptr<ZGPhoto> weak = weak_from_this();
    if (m_photoURL) {
        m_photoURL->generateURLWithCompletion([weak, generation](const QUrl& url, const QString& token) {
            auto load = [weak, generation, url, token] {
                auto self = weak.lock();
                // The picture may have been freed, cancelled or restarted while its address was
                // being found; in each case this address is dropped.
                if (self && self->m_generation == generation && self->m_loadingInProgress)
                    self->loadAddress(url, token);
            };
            // An address given at once on the main thread (a file's) is
            // loaded at once: the picture is read while the caller goes on,
            // instead of after whatever the main thread does next.
            if (foundation::Dispatch::isMainThread())
                load();
            else
                foundation::Dispatch::mainAsync(std::move(load));
        });
    } else if (m_asset) {
        loadAddress(m_asset->fileURL(), {});
    } else {
        // With neither source the load ends at once with a null image, which listeners treat as a
        // failure.
        imageLoadingComplete();
    }
}

void ZGPhoto::loadAddress(const QUrl& address, const QString& token)
{
    // Kept for loadRegion(), which later reads parts of the same picture with the same token.
    m_address = address;
    m_token = token;
    const QUrl marked = imageloader::addressWithToken(address, token);
    std::weak_ptr<ZGPhoto> weak = weak_from_this();
    const int generation = m_generation;
    m_webImageOperation = imageloader::ImageLoader::shared().load(
        marked.isEmpty() ? address : marked, m_displaySize,
        [weak](qint64 received, qint64 expected) {
            if (auto self = weak.lock())
                foundation::NotificationCenter::defaultCenter().postNotification(
                    kProgressNotification, self.get(), {{QStringLiteral("progress"), double(received) / double(expected)}});
        },
        [weak, generation](const imageloader::LoadResult& result) {
            auto self = weak.lock();
            if (!self || self->m_generation != generation)
                return;
            self->m_webImageOperation.reset();
            self->m_image = result.image;
            // A failed load leaves the last known full size in place.
            if (!result.image.isNull())
                self->m_fullSize = result.fullSize;
            self->imageLoadingComplete();
        });
}

std::shared_ptr<imageloader::LoadOperation> ZGPhoto::loadRegion(const QRect& region, const QSize& size,
                                                                std::function<void(const QImage&)> completion)
{
    // No address has been given yet: the result is null and the completion doesn't run.
    if (m_address.isEmpty())
        return {};
    return imageloader::ImageLoader::shared().load(
        imageloader::addressWithToken(m_address, m_token), size, {},
        [completion = std::move(completion)](const imageloader::LoadResult& r) { completion(r.image); }, region);
}

void ZGPhoto::imageLoadingComplete()
{
    m_loadingInProgress = false;
    std::weak_ptr<ZGPhoto> weak = weak_from_this();
    // Posted on a later turn, so a caller of loadUnderlyingImageAndNotify() isn't called back
    // while it is still running.
    foundation::Dispatch::mainAsync([weak] {
        if (auto self = weak.lock())
            foundation::NotificationCenter::defaultCenter().postNotification(kLoadingDidEndNotification, self.get());
    });
}

void ZGPhoto::unloadUnderlyingImage()
{
    // A locked picture keeps both its image and any running load; the browser uses this to carry
    // the shown picture through a reload.
    if (m_locked)
        return;
    cancelAnyLoading();
    m_image = QImage();
}

void ZGPhoto::cancelAnyLoading()
{
    // Raised even when no loader operation exists yet, because an address request may still be
    // pending and can't be cancelled directly.
    ++m_generation;
    if (m_webImageOperation) {
        m_webImageOperation->cancel();
        m_webImageOperation.reset();
    }
    m_loadingInProgress = false;
}
