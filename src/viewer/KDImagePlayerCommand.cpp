#include "viewer/KDImagePlayerCommand.h"

#include "access/dlna/KNContentAnalyzer.h"
#include "access/local/KDiDocumentURL.h"
#include "access/local/KDiPhotoURL.h"
#include "cast/KDChromecastImagePlayer.h"
#include "cast/KDRenderersList.h"
#include "cast/RemoteImagePlayer.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNAnalytics.h"
#include "model/KNCoverArt.h"
#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"
#include "viewer/KDImagePlayerURL.h"
#include "viewer/KDSaveActivity.h"
#include "viewer/KDSlideshowOptionsProvider.h"
#include "viewer/ZGPhotoBrowser.h"

#include <QDebug>

namespace {

void presentBrowser(ZGPhotoBrowser* browser)
{
    ui::ViewController* top = KNUtils::topViewController();
    if (!top || !top->presentViewController(browser, true)) {
        qWarning().noquote() << "[KDImagePlayerCommand] no screen to show the pictures over";
        delete browser;
    }
}

// The renderer's picture player's items of the records.
QList<RemoteImagePlayerItemPtr> remoteItems(const QList<KDMediaInfoPtr>& array)
{
    QList<RemoteImagePlayerItemPtr> items;
    for (const KDMediaInfoPtr& media : array) {
        auto item = std::make_shared<RemoteImagePlayerItem>();
        item->url = media->url();
        item->didl = media->didl();
        item->mime = media->mime();
        item->coverArt = KNCoverArt::coverWithUrl(media->albumArtURL());
        item->name = media->title();
        items.append(item);
    }
    return items;
}

} // namespace

KDImagePlayerCommand::KDImagePlayerCommand()
{
    setType(KDCommandTypePlayList);
    setName(foundation::localized("Play"));
}

std::shared_ptr<KDImagePlayerCommand> KDImagePlayerCommand::playOneCommand()
{
    auto command = std::make_shared<KDImagePlayerCommand>();
    command->setPlayOne(true);
    return command;
}

ZGPhotoBrowser* KDImagePlayerCommand::iOSPlayer() const
{
    return qobject_cast<ZGPhotoBrowser*>(m_iOSPlayer.data());
}

void KDImagePlayerCommand::setPlayOne(bool playOne)
{
    m_playOne = playOne;
    setName(foundation::localized(playOne ? "Play Selected Item" : "Play"));
}

ZGPhotoPtr KDImagePlayerCommand::photoForMedia(const KDMediaInfoPtr& media)
{
    ZGPhotoPtr photo;
    if (media->location() == KDMediaLocationLibrary) {
        if (!media->photoAsset())
            if (auto url = std::dynamic_pointer_cast<KDiPhotoURL>(media->url()))
                media->setPhotoAsset(url->getAsset());
        if (!media->photoAsset())
            return nullptr;
        photo = ZGPhoto::photoWithAsset(media->photoAsset());
    } else {
        photo = ZGPhoto::photoWithURL(KDImagePlayerURL::urlWithURL(media->url()));
    }
    photo->setCaption(media->title());
    photo->setAdditionalActivityItems({media->title(), KNContentAnalyzer::imageExtensionFromMime(media->mime())});
    return photo;
}

KDChromecastImagePlayer* KDImagePlayerCommand::chromecastPlayer() const
{
    return qobject_cast<KDChromecastImagePlayer*>(m_chromecastPlayer.data());
}

void KDImagePlayerCommand::playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start)
{
    m_renderer = KDRenderersUtils::currentRenderer();
    if (!m_renderer)
        return;
    if (start < 0 || start >= array.size())
        return;
    QList<KDMediaInfoPtr> list = array;
    if (m_playOne) {
        list = {array.at(start)};
        start = 0;
    }
    const KDMediaInfoPtr media = list.at(start);
    const QString location = locationName(media->location());
    switch (m_renderer->type()) {
    case KDRendererTypeChromecast:
        KNAnalytics::logEventWithName(QStringLiteral("play_image"), QStringLiteral("on_chromecast"), location);
        m_chromecastPlayer = KDChromecastImagePlayer::playerWithRenderer(m_renderer, list, start);
        chromecastPlayer()->presentInController(KNUtils::topViewController());
        break;
    case KDRendererTypeDLNA:
        KNAnalytics::logEventWithName(QStringLiteral("play_image"), QStringLiteral("on_dlna_renderer"), location);
        dlnaPlayArray(list, start, m_renderer);
        break;
    case KDRendererTypeDevice:
        KNAnalytics::logEventWithName(QStringLiteral("play_image"), QStringLiteral("on_device"), location);
        iOSPlayArray(list, start);
        break;
    default:
        break;
    }
    KDHistory::shared().addHistory(media);
}

void KDImagePlayerCommand::iOSPlayArray(const QList<KDMediaInfoPtr>& array, qsizetype start)
{
    QList<ZGPhotoPtr> photos;
    QList<ZGActivityPtr> activities{std::make_shared<KDSaveActivity>()};
    bool excludeSaveAs = false;
    bool deleteButton = false;
    qsizetype startPhoto = 0;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const KDMediaInfoPtr& media = array.at(i);
        if (i == start)
            startPhoto = photos.size();
        if (ZGPhotoPtr photo = photoForMedia(media))
            photos.append(photo);
        if (media->location() == KDMediaLocationLibrary) {
            activities = {std::make_shared<KDSaveActivity>()};
            excludeSaveAs = true;
            deleteButton = true;
        } else if (media->location() == KDMediaLocationDocuments) {
            activities.clear();
            excludeSaveAs = false;
            deleteButton = true;
        }
    }
    auto* browser = new ZGPhotoBrowser(photos);
    browser->setSlideshowOptionsProvider(std::make_shared<KDSlideshowOptionsProvider>());
    browser->setDisplayDeleteButton(deleteButton);
    browser->setApplicationActivities(activities);
    browser->setExcludesSaveAs(excludeSaveAs);
    // Records left out before the tapped one do not shift the opening picture.
    browser->setCurrentPhotoIndex(startPhoto);
    presentBrowser(browser);
    if (!m_playOne)
        m_iOSPlayer = browser;
}

void KDImagePlayerCommand::dlnaPlayArray(const QList<KDMediaInfoPtr>& array, qsizetype start,
                                         const std::shared_ptr<KDRenderer>& renderer)
{
    RemoteImagePlayer::shared().playOn(renderer->uuid(), remoteItems(array), start);
}

void KDImagePlayerCommand::addToMediaArray(const QList<KDMediaInfoPtr>& array)
{
    if (array.isEmpty() || !m_renderer || m_playOne)
        return;
    switch (m_renderer->type()) {
    case KDRendererTypeDevice: {
        ZGPhotoBrowser* browser = iOSPlayer();
        if (!browser)
            return;
        QList<ZGPhotoPtr> photos;
        for (const KDMediaInfoPtr& media : array)
            if (ZGPhotoPtr photo = photoForMedia(media))
                photos.append(photo);
        browser->addPhotos(photos);
        break;
    }
    case KDRendererTypeDLNA:
        RemoteImagePlayer::shared().update(remoteItems(array));
        break;
    case KDRendererTypeChromecast:
        if (KDChromecastImagePlayer* player = chromecastPlayer(); player && player->active())
            player->addImages(array);
        break;
    default:
        break;
    }
}

void KDImagePlayerCommand::playImagesInPlaceWithUrls(const QList<QUrl>& urls)
{
    QList<ZGPhotoPtr> photos;
    for (const QUrl& address : urls) {
        auto url = KDiDocumentURL::initWithUrl(address);
        if (!url)
            continue;
        const QString name = address.fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString caption = dot > 0 ? name.left(dot) : name;
        QString extension = dot > 0 ? name.mid(dot + 1) : QString();
        if (extension.isEmpty())
            extension = QStringLiteral("jpg");
        ZGPhotoPtr photo = ZGPhoto::photoWithURL(KDImagePlayerURL::urlWithURL(url));
        photo->setCaption(caption);
        photo->setAdditionalActivityItems({caption, extension});
        photos.append(photo);
    }
    if (photos.isEmpty())
        return;
    auto* browser = new ZGPhotoBrowser(photos);
    browser->setSlideshowOptionsProvider(std::make_shared<KDSlideshowOptionsProvider>());
    browser->setApplicationActivities({std::make_shared<KDSaveActivity>()});
    browser->setCurrentPhotoIndex(0);
    presentBrowser(browser);
}
