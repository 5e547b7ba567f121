#pragma once

#include "RendererTestSupport.h"
#include "cast/KDChromecastManager.h"
#include "cast/KDChromecastRenderer.h"
#include "platform/cast/CastSession.h"
#include "servers/CastReceiver.h"
#include "support/RangeHttpServer.h"

#include <QTest>

namespace casttest {

// The target list's Cast target of that device id, or nullptr.
inline KDRendererPtr castTarget(const QString& uuid)
{
    for (const KDRendererPtr& renderer : KDRenderersList::shared().allRenderers())
        if (renderer->type() == KDRendererTypeChromecast && renderer->uuid() == uuid)
            return renderer;
    return nullptr;
}

// Two test receivers found through the Cast manager, a Range HTTP server for
// the content they fetch, and the renderer fixture's window and home.
class CastFixture : public rendertest::RendererFixture {
protected:
    void SetUp() override
    {
        rendertest::RendererFixture::SetUp();
        QString error;
        ASSERT_TRUE(peers.start(&error)) << error.toStdString();
        ASSERT_TRUE(http.start());
        m_window.widget()->resize(800, 600);
        m_window.widget()->show();
    }
    void TearDown() override
    {
        ui::ViewController* root = m_window.rootViewController();
        while (root->presentedViewController())
            root->presentedViewController()->dismissViewController();
        cast::SessionManager::resetShared();
        KDChromecastManager::resetShared();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rendertest::RendererFixture::TearDown();
    }
    // Starts the manager and waits for both receivers' targets.
    void discoverBoth()
    {
        KDChromecastManager::shared();
        ASSERT_TRUE(QTest::qWaitFor([&] { return castTarget(peers.tv->id()) && castTarget(peers.speaker->id()); },
                                    10000));
    }
    QList<CastReceiver::Message> loads(const CastReceiver& receiver) const
    {
        return receiver.receivedOfType(QStringLiteral("LOAD"));
    }

    CastPeers peers;
    RangeHttpServer http;
};

} // namespace casttest
