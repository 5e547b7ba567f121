#include "viewer/KDImagePlayerCommand.h"

#include "cast/KDRenderersList.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNAnalytics.h"
#include "platform/foundation/Localization.h"
#include "sources/local/KDiDocumentURL.h"
#include "sources/local/KDiPhotoURL.h"

#include <QDebug>

namespace {

std::optional<KDImagePlayerCommand::Request>& lastImageRequest()
{
    static std::optional<KDImagePlayerCommand::Request> request;
    return request;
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

void KDImagePlayerCommand::setPlayOne(bool playOne)
{
    m_playOne = playOne;
    setName(foundation::localized(playOne ? "Play Selected Item" : "Play"));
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
        break;
    case KDRendererTypeDLNA:
        KNAnalytics::logEventWithName(QStringLiteral("play_image"), QStringLiteral("on_dlna_renderer"), location);
        break;
    case KDRendererTypeDevice:
        KNAnalytics::logEventWithName(QStringLiteral("play_image"), QStringLiteral("on_device"), location);
        // Photos pictures are shown from their library item.
        for (const KDMediaInfoPtr& record : list) {
            if (record->location() != KDMediaLocationLibrary || record->photoAsset())
                continue;
            if (auto photo = std::dynamic_pointer_cast<KDiPhotoURL>(record->url()))
                record->setPhotoAsset(photo->getAsset());
        }
        break;
    default:
        break;
    }
    if (m_renderer->type() == KDRendererTypeDevice || m_renderer->type() == KDRendererTypeDLNA
        || m_renderer->type() == KDRendererTypeChromecast) {
        qInfo().noquote() << QStringLiteral("[KDImagePlayerCommand] show %1 picture(s) from %2 on \"%3\" (type %4)")
                                 .arg(list.size())
                                 .arg(start)
                                 .arg(m_renderer->name())
                                 .arg(m_renderer->type());
        lastImageRequest() = Request{Request::Kind::Play, m_renderer, list, start, {}};
    }
    KDHistory::shared().addHistory(media);
}

void KDImagePlayerCommand::addToMediaArray(const QList<KDMediaInfoPtr>& array)
{
    if (array.isEmpty() || !m_renderer || m_playOne)
        return;
    qInfo().noquote() << QStringLiteral("[KDImagePlayerCommand] %1 more picture(s)").arg(array.size());
    lastImageRequest() = Request{Request::Kind::Add, m_renderer, array, 0, {}};
}

void KDImagePlayerCommand::playImagesInPlaceWithUrls(const QList<QUrl>& urls)
{
    QList<Picture> pictures;
    for (const QUrl& address : urls) {
        auto url = KDiDocumentURL::initWithUrl(address);
        if (!url)
            continue;
        const QString name = address.fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        Picture picture;
        picture.url = std::move(url);
        picture.caption = dot > 0 ? name.left(dot) : name;
        picture.extension = dot > 0 ? name.mid(dot + 1) : QString();
        if (picture.extension.isEmpty())
            picture.extension = QStringLiteral("jpg");
        pictures.append(std::move(picture));
    }
    if (pictures.isEmpty())
        return;
    qInfo().noquote() << QStringLiteral("[KDImagePlayerCommand] show %1 picked picture(s)").arg(pictures.size());
    lastImageRequest() = Request{Request::Kind::InPlace, nullptr, {}, 0, std::move(pictures)};
}

const std::optional<KDImagePlayerCommand::Request>& KDImagePlayerCommand::lastRequest()
{
    return lastImageRequest();
}

void KDImagePlayerCommand::resetLastRequest()
{
    lastImageRequest().reset();
}
