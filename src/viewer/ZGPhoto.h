#pragma once

#include "model/KNURL.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace photos {
class Asset;
}
namespace imageloader {
class LoadOperation;
}

// The source of a picture's address: the address and an optional bearer token,
// handed to the completion at once or later, on any thread.
class ZGDynamicURL {
public:
    virtual ~ZGDynamicURL() = default;
    virtual void generateURLWithCompletion(KNURL::URLCompletion completion) = 0;
};
using ZGDynamicURLPtr = std::shared_ptr<ZGDynamicURL>;

// One picture of the browser, from an address source or a Photos asset (at
// most one of them). Its image is decoded at the size the browser shows it at
// (displaySize, device pixels), never larger; fullSize() is the whole
// picture's upright size from its header, which zoom limits are computed from.
//
// Loading ends with "ZGPHOTO_LOADING_DID_END_NOTIFICATION" (object: this
// picture) posted on a later turn of the main loop, success or not; progress
// of a download posts "ZGPHOTO_PROGRESS_NOTIFICATION" (object: this picture,
// userInfo "progress" 0...1). Main thread only; the address completion may
// come on another thread and is moved to the main thread here.
class ZGPhoto : public std::enable_shared_from_this<ZGPhoto> {
public:
    static const QString kLoadingDidEndNotification;
    static const QString kProgressNotification;

    static std::shared_ptr<ZGPhoto> photoWithURL(const ZGDynamicURLPtr& url);
    static std::shared_ptr<ZGPhoto> photoWithAsset(const std::shared_ptr<photos::Asset>& asset);
    ~ZGPhoto();

    QImage underlyingImage() const { return m_image; }
    QSize fullSize() const { return m_fullSize; }
    QString caption() const { return m_caption; }
    void setCaption(const QString& caption) { m_caption = caption; }
    QStringList additionalActivityItems() const { return m_additionalActivityItems; }
    void setAdditionalActivityItems(const QStringList& items) { m_additionalActivityItems = items; }
    ZGDynamicURLPtr photoURL() const { return m_photoURL; }
    std::shared_ptr<photos::Asset> asset() const { return m_asset; }

    // The size to decode at; an image loaded at another size is kept.
    QSize displaySize() const { return m_displaySize; }
    void setDisplaySize(const QSize& size) { m_displaySize = size; }

    // Starts loading unless a load runs; with an image already there only the
    // end notification is posted.
    void loadUnderlyingImageAndNotify();
    // Frees the image and stops loading, unless locked.
    void unloadUnderlyingImage();
    void cancelAnyLoading();
    void lock() { m_locked = true; }
    void unlock() { m_locked = false; }
    bool isLoading() const { return m_loadingInProgress; }

    // The address the picture was loaded from (token-free), once known.
    QUrl loadedAddress() const { return m_address; }

    // Decodes the part `region` (full-size upright coordinates) of the picture
    // at most `size` device pixels large, for a zoomed page. Needs a finished
    // load; the completion gets a null image on failure. Returns the
    // operation (cancel it when the page moves on).
    std::shared_ptr<imageloader::LoadOperation> loadRegion(const QRect& region, const QSize& size,
                                                           std::function<void(const QImage&)> completion);

private:
    ZGPhoto() = default;
    void loadAddress(const QUrl& address, const QString& token);
    void imageLoadingComplete();

    QImage m_image;
    QSize m_fullSize;
    QString m_caption;
    QStringList m_additionalActivityItems;
    ZGDynamicURLPtr m_photoURL;
    std::shared_ptr<photos::Asset> m_asset;
    QSize m_displaySize{2048, 2048};
    bool m_loadingInProgress = false;
    bool m_locked = false;
    int m_generation = 0; // bumped by every cancel: late answers of older loads are dropped
    QUrl m_address;
    QString m_token;
    std::shared_ptr<imageloader::LoadOperation> m_webImageOperation;
};
using ZGPhotoPtr = std::shared_ptr<ZGPhoto>;
