/*
 * Carries out one open, play and stop exchange with a renderer as a chain of asynchronous answers.
 * activate() leads to openResult(), which sends Play, and playResult() then tells the delegate;
 * deactivate() leads to stopResult(), which reports the close at once or leaves it to the stop
 * wait. State events run beside that chain and keep m_rendererState, the value that decides
 * between the two endings.
 */
#include "cast/SimpleRemoteHelper.h"

#include "access/dlna/KDDLNABrowser.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDRendererSession.h"
#include "cast/KDRenderersList.h"
#include "platform/foundation/Localization.h"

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
        rendersession::stopObservingRendererState(this);
}

void SimpleRemoteHelper::listen()
{
    if (m_listening)
        return;
    // The flag keeps a single observer registered however often activate() and deactivate()
    // alternate, and tells the destructor whether there is one to remove.
    m_listening = true;
    rendersession::observeRendererState(this,
        [this] { return m_renderer; },
        [this](qint32 state) { rendererStateChanged(state); });
}

void SimpleRemoteHelper::activate()
{
    // Takes the state already known to the list, so stopResult() has a value to judge by even if
    // no event arrives in between.
    m_rendererState = KDRenderersList::shared().stateForDLNARendererWithUUID(m_renderer);
    listen();
    KDDLNABrowser::shared().open(m_renderer, m_url, m_didl,
        rendersession::answer(weak_from_this(), &SimpleRemoteHelper::openResult));
}

void SimpleRemoteHelper::openResult(bool ok)
{
    if (!ok) {
        rendersession::showFailure(m_delegate != nullptr, "[SimpleRemoteHelper]",
                                   foundation::localized("Open command failed"));
        if (m_delegate)
            m_delegate->srhOpenFailed();
        return;
    }
    KDDLNABrowser::shared().play(m_renderer, rendersession::answer(weak_from_this(), &SimpleRemoteHelper::playResult));
}

void SimpleRemoteHelper::playResult(bool)
{
    if (m_delegate)
        m_delegate->srhOpenCompleted();
}

void SimpleRemoteHelper::deactivate()
{
    listen();
    // A second stop starts afresh: a wait begun by an earlier one must not run on beside it.
    m_stopWait.cancel();
    if (!KDDLNABrowser::hasShared()) { // the program is ending: nothing is left to command
        stopCompleted();
        return;
    }
    KDDLNABrowser::shared().stop(m_renderer, rendersession::answer(weak_from_this(), &SimpleRemoteHelper::stopResult));
}

void SimpleRemoteHelper::stopResult(bool ok)
{
    // A refused Stop, or a renderer last known as stopped or unknown, promises no further state
    // event, so those cases complete immediately.
    if (ok && m_rendererState != KDDLNARendererStateUnknown && m_rendererState != KDDLNARendererStateStopped) {
        m_stopWait.begin(m_renderer);
        return;
    }
    stopCompleted();
}

void SimpleRemoteHelper::rendererStateChanged(qint32 state)
{
    // Stored before the wait ends, so a delegate told of the close reads the new state from
    // rendererState().
    m_rendererState = state;
    m_stopWait.finish();
}

void SimpleRemoteHelper::stopCompleted()
{
    if (m_delegate)
        m_delegate->srhCloseCompleted();
}
