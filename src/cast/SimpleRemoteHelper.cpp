#include "cast/SimpleRemoteHelper.h"

#include "cast/KDDLNARenderer.h"
#include "cast/KDRenderersList.h"
#include "model/KNAlertUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "sources/network/dlna/KDDLNABrowser.h"

std::shared_ptr<SimpleRemoteHelper> SimpleRemoteHelper::initWithRenderer(const QString& renderer, const QString& url,
                                                                         const QString& didl)
{
    return std::shared_ptr<SimpleRemoteHelper>(new SimpleRemoteHelper(renderer, url, didl));
}

SimpleRemoteHelper::SimpleRemoteHelper(const QString& renderer, const QString& url, const QString& didl)
    : m_renderer(renderer)
    , m_url(url)
    , m_didl(didl)
    , m_stopWait([this] { stopCompleted(); })
{
}

SimpleRemoteHelper::~SimpleRemoteHelper()
{
    if (m_listening)
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

template <class... Args>
std::function<void(Args...)> SimpleRemoteHelper::answer(void (SimpleRemoteHelper::*method)(Args...))
{
    std::weak_ptr<SimpleRemoteHelper> self = weak_from_this();
    return [self, method](Args... args) {
        if (auto session = self.lock())
            ((*session).*method)(args...);
    };
}

void SimpleRemoteHelper::listen()
{
    if (m_listening)
        return;
    m_listening = true;
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDRenderersList::rendererStateChangedNotification(), nullptr,
        [this](const foundation::Notification& n) {
            const auto renderer = std::dynamic_pointer_cast<KDDLNARenderer>(n.value.value<KDRendererPtr>());
            if (renderer && renderer->uuid() == m_renderer)
                rendererStateChanged(renderer->state());
        },
        this);
}

void SimpleRemoteHelper::activate()
{
    m_rendererState = KDRenderersList::shared().stateForDLNARendererWithUUID(m_renderer);
    listen();
    KDDLNABrowser::shared().open(m_renderer, m_url, m_didl, answer(&SimpleRemoteHelper::openResult));
}

void SimpleRemoteHelper::openResult(bool ok)
{
    if (!ok) {
        KNAlertUtils::showError(foundation::localized("Open command failed"));
        if (m_delegate)
            m_delegate->srhOpenFailed();
        return;
    }
    KDDLNABrowser::shared().play(m_renderer, answer(&SimpleRemoteHelper::playResult));
}

void SimpleRemoteHelper::playResult(bool)
{
    if (m_delegate)
        m_delegate->srhOpenCompleted();
}

void SimpleRemoteHelper::deactivate()
{
    listen();
    m_stopWait.cancel();
    KDDLNABrowser::shared().stop(m_renderer, answer(&SimpleRemoteHelper::stopResult));
}

void SimpleRemoteHelper::stopResult(bool ok)
{
    if (ok && m_rendererState != KDDLNARendererStateUnknown && m_rendererState != KDDLNARendererStateStopped) {
        m_stopWait.begin(m_renderer);
        return;
    }
    stopCompleted();
}

void SimpleRemoteHelper::rendererStateChanged(qint32 state)
{
    m_rendererState = state;
    m_stopWait.finish();
}

void SimpleRemoteHelper::stopCompleted()
{
    if (m_delegate)
        m_delegate->srhCloseCompleted();
}
