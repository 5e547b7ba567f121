// The peer link's invitation to a receiver holding a 64 KiB message
// (accepted and confirmed at once) beside a bare QSslSocket connect-and-send
// of the same bytes to the same receiver in the same run (goal: at most 1.5
// times the bare time). The receiver and its mDNS responder run in one
// namespace of a veth pair, both clients in the other; a round ends when the
// receiver, holding the whole message, closes the link. Needs root.
//   build/bench/bench_peer [rounds]
#include "../NamespaceBench.h"

#include "platform/peer/PeerBrowser.h"
#include "platform/peer/PeerSession.h"
#include "platform/peer/PeerWire.h"
#include "servers/PeerReceiver.h"
#include "sources/cloud/tvrelay/KNP2PClient.h"
#include "support/TestHome.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

const QString kTv = QStringLiteral("Bench TV");
constexpr int kMessageSize = 64 * 1024;
constexpr int kWaitMs = 20000;

bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > kWaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int receiver(const QString& address)
{
    peertest::PeerReceiver tv(kTv, peertest::PeerReceiver::AcceptAtOnce, QHostAddress(address));
    tv.setCloseAfterMessage(true);
    peertest::PeerMdnsResponder responder(peertest::serviceType(), QHostAddress(address));
    if (!tv.start() || !responder.start(true))
        return 1;
    responder.add(kTv, tv.port());
    printf("READY %d\n", tv.port());
    fflush(stdout);
    // A real event loop: the receiver answers each frame at once.
    QTimer::singleShot(600000, qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

// Invitation, code, confirmation, send; until the receiver closed the link.
double peerRound(KNP2PClient& client, const KNP2PRemotePeerPtr& peer, const QString& message)
{
    QElapsedTimer timer;
    timer.start();
    bool sent = false;
    peer->setPairingCodeHandler([&](const QString& code) {
        if (!code.isEmpty())
            peer->confirmPairingCode();
    });
    QObject context;
    QObject::connect(client.mcSession(), &peer::Session::peerChangedState, &context,
                     [&](const peer::PeerID&, int state) {
                         if (state == 2)
                             sent = client.send(message, peer->peerID());
                     });
    client.browser()->invitePeer(peer->peerID(), client.mcSession(), {}, KNP2PClient::kInvitationTimeout);
    if (!waitFor([&] { return sent && peer->state() == 0; }))
        return -1;
    peer->setPairingCodeHandler(nullptr);
    return timer.nsecsElapsed() / 1e6;
}

// TLS connect and the same bytes in one frame; until the receiver closed.
double bareRound(const QString& address, quint16 port, const QByteArray& bytes)
{
    QElapsedTimer timer;
    timer.start();
    QSslSocket socket;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_3OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.setSslConfiguration(configuration);
    bool closed = false;
    QObject::connect(&socket, &QSslSocket::encrypted, [&] { socket.write(peer::wire::frame(peer::wire::Message, bytes)); });
    QObject::connect(&socket, &QSslSocket::disconnected, [&] { closed = true; });
    socket.connectToHostEncrypted(address, port);
    if (!waitFor([&] { return closed; }))
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

int child(int rounds, const QString& address, quint16 port)
{
    testsupport::TestHome home;
    KNP2PClient client;
    KNP2PRemotePeerPtr peer;
    if (!waitFor([&] {
            for (const KNP2PRemotePeerPtr& candidate : client.clients())
                if (candidate->peerID().displayName() == kTv)
                    peer = candidate;
            return peer != nullptr;
        })) {
        printf("the receiver was not found\n");
        return 1;
    }
    const QString message(kMessageSize, u'm');
    const QByteArray bytes = message.toUtf8();
    std::vector<double> link, bare;
    // One warm-up round each (identity made, TLS libraries loaded), then alternating.
    if (peerRound(client, peer, message) < 0 || bareRound(address, port, bytes) < 0) {
        printf("warm-up failed\n");
        return 1;
    }
    for (int i = 0; i < rounds; ++i) {
        const double a = peerRound(client, peer, message);
        const double b = bareRound(address, port, bytes);
        if (a < 0 || b < 0) {
            printf("round %d failed\n", i);
            return 1;
        }
        link.push_back(a);
        bare.push_back(b);
    }
    const double l = nsbench::median(link), b = nsbench::median(bare);
    printf("invitation to a receiver holding 64 KiB (median of %d): %.2f ms\n", rounds, l);
    printf("bare QSslSocket connect-and-send of the same bytes:     %.2f ms\n", b);
    printf("ratio %.2f (goal: at most 1.5)\n", l / b);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantroc"));
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--receiver"))
        return receiver(args.value(2));
    if (args.value(1) == QLatin1String("--child"))
        return child(args.value(2).toInt(), args.value(3), quint16(args.value(4).toUInt()));

    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 21;
    NetnsPair pair;
    if (!pair.setUp()) {
        printf("skipped: %s\n", qPrintable(pair.error()));
        return 0;
    }
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("receiver.log"));
    const pid_t tv = pair.start(NetnsPair::A,
                                {QCoreApplication::applicationFilePath(), QStringLiteral("--receiver"), pair.address(NetnsPair::A)},
                                log);
    QByteArray ready;
    QElapsedTimer timer;
    timer.start();
    while (!ready.contains("READY") && timer.elapsed() < kWaitMs) {
        QThread::msleep(50);
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            ready = file.readAll();
    }
    const int at = ready.indexOf("READY ");
    if (tv <= 0 || at < 0) {
        printf("the receiver did not start: %s\n", ready.constData());
        return 1;
    }
    const QByteArray port = ready.mid(at + 6).split('\n').value(0).trimmed();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTROC_MDNS_DESTINATION"), QString()); // the real group, on the veth pair only
    environment.insert(QStringLiteral("VANTROC_KEYCHAIN"), QStringLiteral("file"));
    const NetnsPair::Result result = pair.run(
        NetnsPair::B,
        {QCoreApplication::applicationFilePath(), QStringLiteral("--child"), QString::number(rounds), pair.address(NetnsPair::A),
         QString::fromLatin1(port)},
        environment, 600000);
    fputs(result.output.constData(), stdout);
    fputs(result.errors.right(3000).constData(), stderr);
    pair.stop(tv);
    return result.exitCode;
}
