#pragma once

#include "cast/KDRendererStopWait.h"

#include <QString>

#include <memory>

class SimpleRemoteHelperDelegate {
public:
    virtual ~SimpleRemoteHelperDelegate() = default;
    virtual void srhOpenFailed() = 0;
    virtual void srhOpenCompleted() = 0;
    virtual void srhCloseCompleted() = 0;
};

// Shows one picture address on one DLNA renderer: activate() sends
// SetAVTransportURI with the DIDL-Lite metadata, then Play (whose answer is
// not examined); deactivate() sends Stop. A stop while the renderer was last
// reported busy completes with its next state event, or after
// KDRendererStopWait's bounded wait; otherwise with the Stop answer. The
// owner sets renderer, url and didl before each activate(); activate and
// deactivate may alternate for the session's whole life.
//
// Held by its owner through a shared pointer; answers hold it weakly.
// A refused address shows "Open command failed". Main thread only.
class SimpleRemoteHelper : public std::enable_shared_from_this<SimpleRemoteHelper> {
public:
    static std::shared_ptr<SimpleRemoteHelper> initWithRenderer(const QString& renderer, const QString& url,
                                                                const QString& didl);
    ~SimpleRemoteHelper();
    SimpleRemoteHelper(const SimpleRemoteHelper&) = delete;
    SimpleRemoteHelper& operator=(const SimpleRemoteHelper&) = delete;

    QString renderer() const { return m_renderer; }
    void setRenderer(const QString& renderer) { m_renderer = renderer; }
    QString url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }
    QString didl() const { return m_didl; }
    void setDidl(const QString& didl) { m_didl = didl; }
    SimpleRemoteHelperDelegate* delegate() const { return m_delegate; }
    void setDelegate(SimpleRemoteHelperDelegate* delegate) { m_delegate = delegate; }
    bool waitingStopState() const { return m_stopWait.isWaiting(); }
    qint32 rendererState() const { return m_rendererState; }

    void activate();
    void deactivate();

private:
    SimpleRemoteHelper(const QString& renderer, const QString& url, const QString& didl);
    void listen();
    void openResult(bool ok);
    void playResult(bool ok);
    void stopResult(bool ok);
    void rendererStateChanged(qint32 state);
    void stopCompleted();

    qint32 m_rendererState = -1;
    QString m_renderer;
    QString m_url;
    QString m_didl;
    SimpleRemoteHelperDelegate* m_delegate = nullptr;
    bool m_listening = false;
    KDRendererStopWait m_stopWait;
};
