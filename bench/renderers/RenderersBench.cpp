// 100 GetPositionInfo to gmediarender through the DLNA browser's renderer
// command, and 100 asked by a playing video session on the manual renderer
// clock, beside curl sending the same SOAP requests one after another in one
// process, in the same run (goal: at most 1.3 times curl's time, as its own
// per-transfer clock tells it, its process start left out). The same
// posts made with Qt's network access are timed too, for comparison: the
// control point sends its actions over kept connections of its own. The
// session also asks the transport state on its own cadence (every 6 s, like
// the position), so its anchor is curl sending GetPositionInfo and
// GetTransportInfo for each of its ticks.
// Then a user's Next through the renderer music queue, from the press until
// the renderer answered Play for the next track (the old session's graceful
// end included), beside the same Stop, SetAVTransportURI and Play sent one
// after another by one curl process, same run (goal: at most 1.3 times).
// Both begin on a track the renderer has played for 300 ms, and the queue's
// waits sleep in the event loop as the application's do.
// gmediarender runs in one namespace of a veth pair, everything else in the
// other. Needs root.
//   build/bench/bench_renderers [rounds]
#include "../CurlTiming.h"
#include "../NamespaceBench.h"

#include "access/dlna/KDDLNABrowser.h"
#include "cast/KDDLNAMusicConroller.h"
#include "cast/KDRendererClock.h"
#include "cast/KDRenderersList.h"
#include "cast/RemoteHelper.h"
#include "model/KDMediaInfo.h"
#include "model/KNHTTPURL.h"
#include "platform/upnp/DeviceDescription.h"
#include "platform/upnp/Soap.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"
#include "support/TestHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <vector>

namespace {

const QString kRenderer = QStringLiteral("6d656469-6172-656e-6465-0000000b3c41");
constexpr int kRequests = 100;
constexpr int kNexts = 10;

bool waitFor(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The same, sleeping between events as the application's own loop does: a
// spinning wait takes a core from the renderer and from this process's
// other threads while they answer.
bool sleepUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake; // so that the limit is seen even when nothing else happens
    wake.start(100);
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The renderer's description address, from an answer to a search on the veth pair.
QUrl rendererLocation()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::AnyIPv4, 0);
    const QByteArray search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
                              "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n";
    for (int attempt = 0; attempt < 5; ++attempt) {
        socket.writeDatagram(search, QHostAddress(QStringLiteral("239.255.255.250")), 1900);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 2000) {
            if (!socket.waitForReadyRead(100))
                continue;
            while (socket.hasPendingDatagrams()) {
                const QByteArray answer = socket.receiveDatagram().data();
                if (!answer.contains(kRenderer.toLatin1()))
                    continue;
                const auto match = QRegularExpression(QStringLiteral("(?im)^LOCATION:\\s*(\\S+)")).match(QString::fromLatin1(answer));
                if (match.hasMatch())
                    return QUrl(match.captured(1));
            }
        }
    }
    return QUrl();
}

class Owner : public RemoteHelperDelegate {
public:
    void rhPlaybackFailed() override {}
    void rhPlaybackStarted() override { started = true; }
    void rhPlaybackStopped() override {}
    void rhPositionChanged(qint32, qint32) override { ++reports; }
    bool started = false;
    int reports = 0;
};

// curl's arguments for one SOAP action of `av` with `body` written to a file in `bodies`.
QStringList curlAction(const upnp::ServiceInfo& av, const QString& action, const upnp::ActionArguments& arguments,
                       const QTemporaryDir& bodies, int index)
{
    const QString body = bodies.filePath(QStringLiteral("action-%1.xml").arg(index));
    QFile out(body);
    out.open(QIODevice::WriteOnly);
    out.write(upnp::soapRequest(av.serviceType, action, arguments));
    out.close();
    return {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-H"),
            QStringLiteral("Content-Type: text/xml; charset=\"utf-8\""), QStringLiteral("-H"),
            QStringLiteral("SOAPACTION: \"%1#%2\"").arg(av.serviceType, action), QStringLiteral("-A"),
            QStringLiteral("Vantroc/2.0"), QStringLiteral("--data-binary"), QLatin1Char('@') + body, av.controlUrl.toString()};
}

// kNexts user's Next presses through the music queue (two long tracks, repeat
// all), each timed until the next track's session plays, beside one curl
// process sending the same Stop, SetAVTransportURI and Play kNexts times.
bool nextBench(int rounds, const upnp::ServiceInfo& av, const RangeHttpServer& http)
{
    KDMusicPlayerSettings::shared().setRepeat(1);
    QList<std::shared_ptr<KDMediaInfo>> tracks;
    QStringList urls;
    for (const char* name : {"/one.mp3", "/two.mp3"}) {
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeMusic);
        media->setLocation(KDMediaLocationDLNA);
        urls << http.url(QString::fromLatin1(name)).toString();
        media->setUrl(KNHTTPURL::initWithString(urls.last()));
        tracks << media;
    }
    QTemporaryDir bodies;
    QStringList arguments;
    for (int i = 0; i < kNexts; ++i) {
        const QString url = urls.at((i + 1) % 2);
        for (const QStringList& one : {curlAction(av, QStringLiteral("Stop"), {{QStringLiteral("InstanceID"), QStringLiteral("0")}}, bodies, 0),
                                       curlAction(av, QStringLiteral("SetAVTransportURI"),
                                                  {{QStringLiteral("InstanceID"), QStringLiteral("0")}, {QStringLiteral("CurrentURI"), url},
                                                   {QStringLiteral("CurrentURIMetaData"), QString()}},
                                                  bodies, 1 + (i + 1) % 2),
                                       curlAction(av, QStringLiteral("Play"),
                                                  {{QStringLiteral("InstanceID"), QStringLiteral("0")}, {QStringLiteral("Speed"), QStringLiteral("1")}},
                                                  bodies, 3)}) {
            if (!arguments.isEmpty())
                arguments << QStringLiteral("--next");
            arguments << one;
        }
    }

    KDDLNAMusicConroller& queue = KDDLNAMusicConroller::shared();
    const auto playing = [&] { return queue.helper() && queue.helper()->state() == KDRemoteHelper::State::playing; };
    const auto start = [&] {
        queue.playWithItems(tracks, 0, kRenderer);
        if (!sleepUntil(playing, 30000)) {
            printf("the queue did not start\n");
            return false;
        }
        nsbench::pump(300); // the renderer's events of the start have come
        return true;
    };
    // Each run, curl's and the queue's, begins on a track the renderer has
    // played for as long: stopping one that has played for a while costs
    // the renderer more than stopping one it has just started.
    if (!start())
        return false;
    std::vector<double> viaQueue, viaCurl, curlProcess, worst;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0)
            nsbench::pump(300);
        const benchcurl::Timing curl = benchcurl::run(arguments, 3 * kNexts);
        viaCurl.push_back(curl.ok() ? curl.transfers : -1);
        curlProcess.push_back(curl.process);

        if (!start())
            return false;
        double total = 0, longest = 0;
        QElapsedTimer timer;
        for (int i = 0; i < kNexts; ++i) {
            timer.start();
            queue.remoteControlNextTrack();
            if (!sleepUntil(playing, 30000)) {
                printf("Next %d of round %d did not reach playing\n", i, round);
                return false;
            }
            const double took = timer.nsecsElapsed() / 1e9;
            total += took;
            longest = std::max(longest, took);
        }
        viaQueue.push_back(total);
        worst.push_back(longest);
        if (viaCurl.back() < 0) {
            printf("round %d: curl failed\n", round);
            return false;
        }
    }
    queue.stop();
    waitFor([&] { return !queue.helper(); }, 10000);
    const double curl = nsbench::median(viaCurl);
    printf("%d Next presses on gmediarender, median of %d rounds:\n", kNexts, rounds);
    printf("  music queue, Next until Play answered:             %8.1f ms (ratio %.2f; slowest single Next, median %.1f ms)\n",
           nsbench::median(viaQueue) * 1000, nsbench::median(viaQueue) / curl, nsbench::median(worst) * 1000);
    printf("  curl, Stop + SetAVTransportURI + Play, one process: %7.1f ms (its transfers; its process %.1f ms)\n",
           curl * 1000, nsbench::median(curlProcess) * 1000);
    printf("  goal: at most 1.3\n");
    KDDLNAMusicConroller::resetShared();
    return true;
}

int child(int rounds)
{
    testsupport::TestHome home;
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    if (!waitFor([] { return KDRenderersList::shared().stateForDLNARendererWithUUID(kRenderer) != -1
                          || !KDRenderersList::shared().nameForDLNARendererWithUUID(kRenderer).isNull(); }, 60000)) {
        printf("the renderer did not appear\n");
        return 1;
    }
    const QUrl location = rendererLocation();
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(location));
    while (!reply->isFinished())
        nsbench::pump(10);
    const auto device = upnp::parseDeviceDescription(reply->readAll(), location);
    const upnp::ServiceInfo* av = device ? device->service(QStringLiteral("urn:schemas-upnp-org:service:AVTransport:")) : nullptr;
    if (!av) {
        printf("no AVTransport at %s\n", qPrintable(location.toString()));
        return 1;
    }

    // Something to play, so that the renderer answers real positions.
    RangeHttpServer http;
    http.start(QHostAddress(QStringLiteral("169.254.77.2")));
    http.serveFile(QStringLiteral("/long.mp3"), fixtures::mp3(120), "audio/mpeg");
    http.serveFile(QStringLiteral("/one.mp3"), fixtures::tone(440, 120), "audio/mpeg");
    http.serveFile(QStringLiteral("/two.mp3"), fixtures::tone(660, 120), "audio/mpeg");
    KDRendererClock::useManualClock(1000.0);
    Owner owner;
    auto session = RemoteHelper::initWithRenderer(kRenderer, http.url(QStringLiteral("/long.mp3")).toString(), QString());
    session->setDelegate(&owner);
    session->activate();
    if (!waitFor([&] { return owner.started; }, 30000)) {
        printf("the renderer did not start\n");
        return 1;
    }

    // curl's arguments for `count` posts cycling through `actions`.
    QTemporaryDir bodies;
    const auto curlArguments = [&](const QStringList& actions, int count) {
        QStringList arguments;
        for (int i = 0; i < count; ++i) {
            const QString action = actions.at(i % actions.size());
            const QString body = bodies.filePath(action + QStringLiteral(".xml"));
            if (!QFile::exists(body)) {
                QFile out(body);
                out.open(QIODevice::WriteOnly);
                out.write(upnp::soapRequest(av->serviceType, action, {{QStringLiteral("InstanceID"), QStringLiteral("0")}}));
            }
            if (!arguments.isEmpty())
                arguments << QStringLiteral("--next");
            arguments << QStringLiteral("-s") << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("-H")
                      << QStringLiteral("Content-Type: text/xml; charset=\"utf-8\"") << QStringLiteral("-H")
                      << QStringLiteral("SOAPACTION: \"%1#%2\"").arg(av->serviceType, action) << QStringLiteral("-A")
                      << QStringLiteral("Vantroc/2.0") << QStringLiteral("--data-binary") << QLatin1Char('@') + body
                      << av->controlUrl.toString();
        }
        return arguments;
    };
    const QStringList arguments = curlArguments({QStringLiteral("GetPositionInfo")}, kRequests);
    // A session's tick asks the transport state beside the position: its
    // anchor is curl sending both.
    const QStringList sessionArguments =
        curlArguments({QStringLiteral("GetPositionInfo"), QStringLiteral("GetTransportInfo")}, 2 * kRequests);

    // The same posts through Qt's network access, from this thread.
    const QByteArray soap = upnp::soapRequest(av->serviceType, QStringLiteral("GetPositionInfo"),
                                              {{QStringLiteral("InstanceID"), QStringLiteral("0")}});
    const auto plainPosts = [&] {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kRequests; ++i) {
            QNetworkRequest request(av->controlUrl);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=\"utf-8\""));
            request.setRawHeader("SOAPACTION", QStringLiteral("\"%1#GetPositionInfo\"").arg(av->serviceType).toUtf8());
            QNetworkReply* post = nam.post(request, soap);
            waitFor([&] { return post->isFinished(); }, 10000);
            post->deleteLater();
        }
        return timer.nsecsElapsed() / 1e9;
    };

    std::vector<double> viaBrowser, viaSession, viaCurl, viaCurlSession, viaQt, curlProcess, curlSessionProcess;
    for (int round = 0; round < rounds; ++round) {
        const benchcurl::Timing curl = benchcurl::run(arguments, kRequests);
        viaCurl.push_back(curl.ok() ? curl.transfers : -1);
        curlProcess.push_back(curl.process);
        const benchcurl::Timing curlSession = benchcurl::run(sessionArguments, 2 * kRequests);
        viaCurlSession.push_back(curlSession.ok() ? curlSession.transfers : -1);
        curlSessionProcess.push_back(curlSession.process);

        QElapsedTimer timer;
        viaQt.push_back(plainPosts());

        timer.start();
        int failures = 0;
        for (int i = 0; i < kRequests; ++i) {
            bool answered = false;
            browser.getPositionInfo(kRenderer, [&](int position, int) {
                failures += position < 0;
                answered = true;
            });
            waitFor([&] { return answered; }, 10000);
        }
        viaBrowser.push_back(failures == 0 ? timer.nsecsElapsed() / 1e9 : -1);

        // The session asks once its anchor is more than 5 s old: 6 s of the
        // manual clock per request, then its answer's report.
        timer.restart();
        bool complete = true;
        for (int i = 0; i < kRequests && complete; ++i) {
            KDRendererClock::advance(6.0);
            const int reports = owner.reports;
            complete = waitFor([&] { return owner.reports > reports; }, 10000);
        }
        viaSession.push_back(complete ? timer.nsecsElapsed() / 1e9 : -1);
        if (viaCurl.back() < 0 || viaCurlSession.back() < 0 || viaBrowser.back() < 0 || viaSession.back() < 0) {
            printf("round %d failed (curl %.3f, browser %.3f, session %.3f)\n", round, viaCurl.back(), viaBrowser.back(),
                   viaSession.back());
            return 1;
        }
    }
    session->deactivate();
    session->setDelegate(nullptr);
    nsbench::pump(300);
    const double curl = nsbench::median(viaCurl);
    printf("%d GetPositionInfo to gmediarender, median of %d rounds:\n", kRequests, rounds);
    printf("  KDDLNABrowser::getPositionInfo, one after another: %8.1f ms (ratio %.2f)\n", nsbench::median(viaBrowser) * 1000,
           nsbench::median(viaBrowser) / curl);
    printf("  curl, same requests, one process:                  %8.1f ms (its transfers; its process %.1f ms)\n",
           curl * 1000, nsbench::median(curlProcess) * 1000);
    const double curlSession = nsbench::median(viaCurlSession);
    printf("  video session on the manual clock:                 %8.1f ms (ratio %.2f)\n", nsbench::median(viaSession) * 1000,
           nsbench::median(viaSession) / curlSession);
    printf("  curl, position and transport state per tick:       %8.1f ms (its transfers; its process %.1f ms)\n",
           curlSession * 1000, nsbench::median(curlSessionProcess) * 1000);
    printf("  (Qt network access alone, same posts:              %8.1f ms, ratio %.2f)\n", nsbench::median(viaQt) * 1000,
           nsbench::median(viaQt) / curl);
    printf("  goal: at most 1.3\n");
    KDRendererClock::useSystemClock();
    const bool nextDone = nextBench(rounds, *av, http);
    KDDLNABrowser::resetShared();
    return nextDone ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    return nsbench::run(argc, argv, child, [](NetnsPair& pair, const QString& folder) {
        if (pair.start(NetnsPair::A, dlnapeers::gmediarender(pair.interfaceName(NetnsPair::A), 49494, kRenderer, QStringLiteral("Bench TV")),
                       folder + QStringLiteral("/renderer.log")) > 0)
            return true;
        printf("gmediarender did not start\n");
        return false;
    });
}
