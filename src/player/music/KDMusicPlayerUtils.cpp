#include "player/music/KDMusicPlayerUtils.h"

#include "cast/KDRenderer.h"
#include "model/KDMediaInfo.h"
#include "model/KNAnalytics.h"
#include "model/KNUtils.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <QCoreApplication>
#include <QDebug>

KDMusicPlayerUtils& KDMusicPlayerUtils::shared()
{
    static KDMusicPlayerUtils instance;
    return instance;
}

void KDMusicPlayerUtils::playOnRenderer(const std::shared_ptr<KDRenderer>& renderer,
                                        const QList<std::shared_ptr<KDMediaInfo>>& mediaArray, qint64 start)
{
    if (!renderer) {
        qDebug() << "[KDMusicPlayerUtils] play request without a target ignored";
        return;
    }
    // The start record names the location of the event and leads the queue.
    if (start < 0 || start >= mediaArray.size()) {
        qDebug() << "[KDMusicPlayerUtils] play request ignored: start" << start << "outside a list of"
                 << mediaArray.size();
        return;
    }
    m_currentRenderer = renderer;
    const QString location = locationName(mediaArray.at(start)->location());
    switch (renderer->type()) {
    case KDRendererTypeChromecast:
        KNAnalytics::logEventWithName(QStringLiteral("play_music"), QStringLiteral("on_chromecast"), location);
        break;
    case KDRendererTypeDLNA:
        KNAnalytics::logEventWithName(QStringLiteral("play_music"), QStringLiteral("on_dlna_renderer"), location);
        break;
    case KDRendererTypeDevice:
        KNAnalytics::logEventWithName(QStringLiteral("play_music"), QStringLiteral("on_device"), location);
        break;
    default:
        qDebug() << "[KDMusicPlayerUtils] no music queue for target type" << renderer->type();
        return;
    }
    qInfo().noquote() << QStringLiteral("[KDMusicPlayerUtils] play %1 record(s) from %2 on \"%3\" (type %4)")
                             .arg(mediaArray.size())
                             .arg(start)
                             .arg(renderer->name())
                             .arg(renderer->type());
    keepRequest({Request::Kind::Play, renderer, mediaArray, start});
}

void KDMusicPlayerUtils::addToRenderer(const std::shared_ptr<KDRenderer>& renderer,
                                       const QList<std::shared_ptr<KDMediaInfo>>& mediaArray)
{
    if (!renderer)
        return;
    if (m_currentRenderer && m_currentRenderer->isSameRenderer(*renderer)) {
        addToCurrentPlayer(mediaArray);
        return;
    }
    playOnRenderer(renderer, mediaArray, 0);
}

void KDMusicPlayerUtils::addToCurrentPlayer(const QList<std::shared_ptr<KDMediaInfo>>& mediaArray)
{
    if (mediaArray.isEmpty())
        return;
    qInfo().noquote() << QStringLiteral("[KDMusicPlayerUtils] add %1 record(s) to the current queue")
                             .arg(mediaArray.size());
    keepRequest({Request::Kind::Add, m_currentRenderer, mediaArray, 0});
}

void KDMusicPlayerUtils::keepRequest(Request request)
{
    m_lastRequest = std::move(request);
    ++m_requestCount;
}

void KDMusicPlayerUtils::resetRequests()
{
    m_lastRequest.reset();
    m_requestCount = 0;
    m_currentRenderer.reset();
}

void KDMusicPlayerUtils::showMusicPlayer()
{
    ui::ViewController* top = KNUtils::topViewController();
    if (!top)
        return;
    auto* screen = new ui::ViewController;
    screen->setTitle(QCoreApplication::translate("KDMusicPlayerUtils", "Music Player"));
    auto* navigation = new ui::NavigationController(screen);
    // Centred over the window; a click outside closes it.
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    if (!top->presentViewController(navigation, true))
        delete navigation;
}

void KDMusicPlayerUtils::stopAllMusicPlayers()
{
}
