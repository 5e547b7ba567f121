/*
 * Checks that the shared provider hands back the class list it was last given, and that a network
 * session set up from that list serves smb URLs through it. Both tests write to one process-wide
 * provider, so each empties the list at its end; the first test also expects to find it empty at
 * its start.
 */
#include "platform/net/NetworkAccessManager.h"
#include "access/smb/KNSMBFileDownloader.h"
#include "access/smb/KNSMBURLProtocol.h"
#include "platform/imageloader/ImageLoaderProtocolProvider.h"
#include "platform/net/URLProtocolReply.h"

#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

TEST(ImageLoaderProtocolProvider, KeepsTheGivenClassesInOrder)
{
    ImageLoaderProtocolProvider& provider = ImageLoaderProtocolProvider::shared();
    EXPECT_EQ(&provider, &ImageLoaderProtocolProvider::shared());
    EXPECT_TRUE(provider.protocolClasses().isEmpty());

    provider.setProtocolClasses({KNSMBURLProtocol::protocolClass()});
    ASSERT_EQ(provider.protocolClasses().size(), 1);
    EXPECT_EQ(provider.protocolClasses().front(), KNSMBURLProtocol::protocolClass());

    provider.setProtocolClasses({});
    EXPECT_TRUE(provider.protocolClasses().isEmpty()) << "a new list replaces the old one";
}

TEST(ImageLoaderProtocolProvider, ASessionWithTheProvidersClassesLoadsSmbThroughThem)
{
    ImageLoaderProtocolProvider::shared().setProtocolClasses({KNSMBURLProtocol::protocolClass()});
    net::NetworkAccessManager session;
    session.setProtocolClasses(ImageLoaderProtocolProvider::shared().protocolClasses());

    // No media engine here: the smb load ends in the protocol's own failure.
    KNSMBFileDownloader::setEngineFactory(nullptr);
    std::unique_ptr<QNetworkReply> reply(session.get(QNetworkRequest(QUrl("smb://nas/photos/a.jpg"))));
    // The cast shows who served the request: a reply of another type gives null, and the test
    // stops before using it.
    auto* ours = qobject_cast<net::URLProtocolReply*>(reply.get());
    ASSERT_NE(ours, nullptr);
    // qWaitFor keeps the event loop running, so a reply that finishes later can still complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
    EXPECT_EQ(ours->protocolError(), (net::URLError{"com.vantroc.error", -100}));
    ImageLoaderProtocolProvider::shared().setProtocolClasses({});
}
