/*
 * Shows pictures on the device or hands them to a Cast or DLNA target. playMediaArray() stores the
 * current target in m_renderer and starts the pictures there; addToMediaArray() later sends
 * further records to that stored target, so it does nothing until a play has chosen one. On the
 * device, records become photos for a ZGPhotoBrowser, and those that yield no photo are left out.
 * playImagesInPlaceWithUrls() shows document addresses in a browser of its own, without a target
 * or a history entry.
 */
#include "viewer/KDImagePlayerCommand.h"

#include "access/dlna/KNContentAnalyzer.h"
#include "access/local/KDiDocumentURL.h"
#include "access/local/KDiPhotoURL.h"
#include "browser/KDPlaybackTargets.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNAnalytics.h"
#include "model/KNUtils.h"
#include "platform/foundation/Localization.h"
#include "viewer/KDImagePlayerURL.h"
#include "viewer/KDSaveActivity.h"
#include "viewer/KDSlideshowOptionsProvider.h"
#include "viewer/ZGPhotoBrowser.h"

#include <QDebug>

namespace {

// Takes over the browser: when there is no top controller, or it refuses to present, the browser
// is deleted here.
void presentBrowser(ZGPhotoBrowser* browser)
{
    ui::ViewController* top = KNUtils::topViewController();
    if (!top || !top->presentViewController(browser, true)) {
        qWarning().noquote() << "[KDImagePlayerCommand] no screen to show the pictures over";
        delete browser;
    }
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

// Returns null for a Library record whose asset cannot be obtained, and callers leave such a
// record out. A fetched asset is stored on the media, so later calls can reuse it. Records from
// other locations load by address through KDImagePlayerURL.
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

void KDImagePlayerCommand::playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start)
{
    m_renderer = KDPlaybackTargets::checkedCurrentTarget();
    if (!m_renderer)
        return;
    // This also turns away an empty array, so the at(start) calls below stay in range.
    if (start < 0 || start >= array.size())
        return;
    QList<KDMediaInfoPtr> list = array;
    // Play-one cuts the list to the chosen record, and start has to move with it: start 3 of 10
    // records becomes index 0 of 1.
    if (m_playOne) {
        list = {array.at(start)};
        start = 0;
    }
    const KDMediaInfoPtr media = list.at(start);
    const QString location = locationName(media->location());
    switch (KDPlaybackTargets::kind(m_renderer)) {
    case KDPlaybackTargetCast:
    case KDPlaybackTargetDLNA:
        KNAnalytics::logEventWithName(QStringLiteral("play_image"), KDPlaybackTargets::eventLabel(m_renderer),
                                      location);
        // Only a Cast device hands back a player of its own for later records.
        if (QObject* player = KDPlaybackTargets::provider()->openPictures(m_renderer, list, start))
            m_chromecastPlayer = player;
        break;
    case KDPlaybackTargetDevice:
        KNAnalytics::logEventWithName(QStringLiteral("play_image"), QStringLiteral("on_device"), location);
        iOSPlayArray(list, start);
        break;
    default:
        break;
    }
    // Only the record that opens goes into the history, not the rest of the list, whichever kind
    // of target was used.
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
        // The number of photos so far is the index that the chosen record's photo will take: if
        // start is 2 and record 0 gave no photo, one photo is present and the browser opens at
        // index 1.
        if (i == start)
            startPhoto = photos.size();
        if (ZGPhotoPtr photo = photoForMedia(media))
            photos.append(photo);
        // Each Library or Documents record sets the activities and the Save As flag anew, so in a
        // mixed list the last such record decides both: Library followed by Documents ends with no
        // activities and Save As allowed. The delete button stays on once either kind has been
        // seen.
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

void KDImagePlayerCommand::addToMediaArray(const QList<KDMediaInfoPtr>& array)
{
    // A play-one command shows a single record, so later records are not appended to it.
    if (array.isEmpty() || !m_renderer || m_playOne)
        return;
    switch (KDPlaybackTargets::kind(m_renderer)) {
    case KDPlaybackTargetDevice: {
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
    case KDPlaybackTargetDLNA:
    case KDPlaybackTargetCast:
        KDPlaybackTargets::provider()->addPictures(m_renderer, m_chromecastPlayer.data(), array);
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
        // A dot at position 0 does not start an extension: ".scan" keeps its whole name as the
        // caption and falls back to "jpg", while "a.b.png" gives caption "a.b" and extension
        // "png".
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
    // When each address was refused, or none was given, no browser is created and the screen stays
    // as it is.
    if (photos.isEmpty())
        return;
    auto* browser = new ZGPhotoBrowser(photos);
    browser->setSlideshowOptionsProvider(std::make_shared<KDSlideshowOptionsProvider>());
    browser->setApplicationActivities({std::make_shared<KDSaveActivity>()});
    browser->setCurrentPhotoIndex(0);
    presentBrowser(browser);
}
