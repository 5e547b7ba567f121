// What every path that reads an https address says when it refuses it, as
// the user reads it: the video player (the engine's http reader), the native
// video player (the Qt Multimedia players' reader), a subtitle copy and a
// download, against an https server of the test's own whose self-signed
// certificate nothing trusts, and one that redirects to a plain http server
// (which is never asked). The video player keeps its heading
// ("Initialization failed"); the detail names the untrusted certificate's
// server, or the redirect to an insecure (http) address that was refused.
#include "VideoPlayerTestSupport.h"

#include "model/KNAlertController.h"
#include "model/KNUtils.h"
#include "platform/net/BackgroundURLSession.h"
#include "platform/vlc/HttpMediaReader.h"
#include "player/video/KDBearerSubtitleCopy.h"
#include "player/video/KDMoviePlayer.h"
#include "servers/FakeHttpsService.h"
#include "support/RangeHttpServer.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkRequest>

#include <future>

namespace {

constexpr int kReasonWait = 30000;

class SecureReadReasonsTest : public videoplayertest::VideoPlayerFixture {
protected:
    void SetUp() override
    {
        VideoPlayerFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(plain.start());
        const QByteArray toPlain = plain.url(QStringLiteral("/clip.mp4")).toEncoded();
        redirecting = std::make_unique<FakeHttpsService>([toPlain](const FakeHttpRequest&) {
            return FakeHttpAnswer{302, QByteArray(), {"Location: " + toPlain}};
        });
        untrusted = std::make_unique<FakeHttpsService>(
            [](const FakeHttpRequest&) { return FakeHttpAnswer{200, "never read", {}}; },
            FakeHttpsService::Trust::Untrusted);
        if (!redirecting->start() || !untrusted->start())
            GTEST_SKIP() << "no TLS test server (openssl missing?)";
        vlc::HttpMediaReader::setCaFileForTesting(FakeHttpsService::certificateFile());
    }
    void TearDown() override
    {
        KDMoviePlayer::shared().stop();
        VideoPlayerFixture::TearDown();
        EXPECT_TRUE(QTest::qWaitFor([] { return vlc::MediaPlayer::stoppingEngines() == 0; }, kReasonWait));
        vlc::HttpMediaReader::setCaFileForTesting(QString());
    }

    static QString alertMessage()
    {
        auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
        return alert ? alert->message() : QString();
    }
    static KNURLPtr urlOf(const QUrl& address)
    {
        return std::make_shared<videoplayertest::ScriptedURL>(
            QList<videoplayertest::Answer>{videoplayertest::Answer{address, QString()}});
    }

    // What each path says of `address`; empty when it said nothing in time.
    QString videoPlayerSays(const QUrl& address)
    {
        KDVLCVideoPlayer* player = makePlayer(urlOf(address), QStringLiteral("Stream"));
        if (!present(player) || !QTest::qWaitFor([] { return !alertMessage().isEmpty(); }, kReasonWait))
            return QString();
        return alertMessage();
    }
    static QString nativePlayerSays(const QUrl& address)
    {
        KDMoviePlayer::shared().play(urlOf(address), nullptr, nullptr);
        if (!QTest::qWaitFor([] { return !alertMessage().isEmpty(); }, kReasonWait))
            return QString();
        return alertMessage();
    }
    static QString subtitleCopySays(const QUrl& address)
    {
        auto copied = std::async(std::launch::async, [address] {
            QString reason;
            return KDBearerSubtitleCopy::fetch(address, QString(), 1024 * 1024, &reason) ? QString() : reason;
        });
        if (!QTest::qWaitFor([&] { return copied.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                             kReasonWait))
            return QString();
        return copied.get();
    }
    static QString downloadSays(const QUrl& address)
    {
        net::BackgroundURLSession session(
            net::URLSessionConfiguration::defaultSessionConfiguration(QStringLiteral("reasons")), nullptr);
        QMutex mutex;
        std::optional<QString> reason;
        session
            .downloadTaskWithRequest(QNetworkRequest(address),
                                     [&](const QString&, const net::URLSessionError& error) {
                                         QMutexLocker lock(&mutex);
                                         reason = error.reason;
                                     })
            ->resume();
        const bool ended = QTest::qWaitFor(
            [&] {
                QMutexLocker lock(&mutex);
                return reason.has_value();
            },
            kReasonWait);
        QMutexLocker lock(&mutex);
        return ended ? *reason : QString();
    }

    RangeHttpServer plain;
    std::unique_ptr<FakeHttpsService> redirecting;
    std::unique_ptr<FakeHttpsService> untrusted;
};

TEST_F(SecureReadReasonsTest, EveryPathNamesTheUntrustedCertificateOrTheRefusedInsecureRedirect)
{
    struct Path {
        const char* name;
        const char* heading; // what comes before the detail
        std::function<QString(const QUrl&)> says;
    };
    const Path paths[] = {
        {"video player", "Initialization failed: ", [this](const QUrl& address) { return videoPlayerSays(address); }},
        {"native video player", "", &SecureReadReasonsTest::nativePlayerSays},
        {"subtitle copy", "", &SecureReadReasonsTest::subtitleCopySays},
        {"download", "", &SecureReadReasonsTest::downloadSays},
    };
    struct Refusal {
        const char* name;
        QUrl address;
        const char* detail;
    };
    const Refusal refusals[] = {
        {"untrusted certificate", QUrl(untrusted->baseUrl().toString() + QLatin1String("/clip.mp4")),
         "The certificate of the server 127.0.0.1 is not trusted"},
        {"https to http", QUrl(redirecting->baseUrl().toString() + QLatin1String("/clip.mp4")),
         "Redirect refused: the secure (https) address leads on to an insecure (http) one"},
    };
    for (const Path& path : paths) {
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(std::string(path.name) + ", " + refusal.name);
            EXPECT_EQ(path.says(refusal.address).toStdString(), std::string(path.heading) + refusal.detail);
            // Ready for the next: the alert and the player gone.
            KDVLCVideoPlayer::stop();
            KDMoviePlayer::shared().stop();
            if (root->presentedViewController())
                root->dismissViewControllerAnimated(false);
            for (ui::Window* w : ui::Application::windows())
                if (w != &window)
                    delete w;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    EXPECT_EQ(plain.requestCount(), 0) << "a refused redirect was followed";
}

} // namespace
