// 1,000 GET_STATUS round trips to the tests' Cast receiver through the
// sender's channel (framing, protocol buffer and JSON on both ways, request
// ids) beside a bare QSslSocket loop that writes the same frames encoded
// beforehand and only waits for each answer's length prefix, in the same
// run (goal: the channel within 1.5 times the bare loop). The receiver runs
// in this process on a loopback address, without its mDNS responder.
//   build/bench/bench_cast [rounds]
#include "platform/cast/CastChannel.h"
#include "platform/cast/CastMessage.h"
#include "servers/CastReceiver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSslSocket>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Times the same number of status requests over two connections to one receiver, and main turns
// the two medians into a ratio and an exit code. Both runs keep a single request in flight and
// start the clock only once the connection is encrypted or opened, so the handshake is left out.
// Waiting goes through spinUntil, which keeps Qt events flowing so that sockets can make progress.
// A run that times out returns -1 instead of milliseconds.
constexpr int kTrips = 1000;

// Sorts its own copy, leaving the caller's order alone. With an even count it takes the upper
// middle value: four values give index 2, the third smallest. The list must not be empty, which
// main ensures by running at least one round.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Tests pred before the time limit and before handling events, so a condition that already holds
// returns at once. pred runs again on every turn and may do work itself, as the one in bareRun
// does.
template <class Pred>
bool spinUntil(Pred pred, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

double channelRun(const CastReceiver& receiver)
{
    cast::Channel channel;
    bool opened = false;
    int answered = 0;
    QObject::connect(&channel, &cast::Channel::opened, [&] { opened = true; });
    QObject::connect(&channel, &cast::Channel::message, [&](const QString&, const QString&, const QJsonObject& payload) {
        // Other message types pass through here too and must not count as answers.
        if (payload.value(QStringLiteral("type")).toString() == QLatin1String("RECEIVER_STATUS"))
            ++answered;
    });
    channel.open(receiver.address(), receiver.port());
    if (!spinUntil([&] { return opened; }))
        return -1;
    const QJsonObject getStatus{{QStringLiteral("type"), QStringLiteral("GET_STATUS")}};
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kTrips; ++i) {
        channel.send(cast::ns::receiver, getStatus);
        // The match is exact, so this relies on one status per request: after the first send,
        // answered must be 1.
        if (!spinUntil([&] { return answered == i + 1; }))
            return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

double bareRun(const CastReceiver& receiver)
{
    // Index 0 holds the CONNECT frame, so frames[i] is the request with id i. Encoding them all
    // here keeps that cost out of the timed loop.
    QList<QByteArray> frames;
    frames.append(cast::wire::frame({QStringLiteral("sender-0"), QStringLiteral("receiver-0"), cast::ns::connection,
                                     QByteArray(R"({"type":"CONNECT"})")}));
    for (int i = 1; i <= kTrips; ++i)
        frames.append(cast::wire::frame({QStringLiteral("sender-0"), QStringLiteral("receiver-0"), cast::ns::receiver,
                                         QByteArray(R"({"type":"GET_STATUS","requestId":)") + QByteArray::number(i)
                                             + "}"}));
    QSslSocket socket;
    // Without this, a certificate error would end the handshake, and the wait for isEncrypted
    // would time out.
    QObject::connect(&socket, &QSslSocket::sslErrors, [&](const QList<QSslError>& errors) { socket.ignoreSslErrors(errors); });
    socket.connectToHostEncrypted(receiver.address().toString(), receiver.port());
    if (!spinUntil([&] { return socket.isEncrypted(); }))
        return -1;
    socket.write(frames[0]);
    QByteArray buffer;
    int answered = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= kTrips; ++i) {
        socket.write(frames[i]);
        const bool ok = spinUntil([&] {
            buffer += socket.readAll();
            // One read may bring part of a frame or several. The prefix excludes its own 4 bytes,
            // so a length of 100 needs 104 bytes in the buffer; a shorter rest stays there for the
            // next read.
            while (buffer.size() >= 4) {
                const quint32 length = qFromBigEndian<quint32>(buffer.constData());
                if (buffer.size() < qsizetype(4 + length))
                    break;
                buffer.remove(0, 4 + length);
                ++answered;
            }
            // Every complete frame counts, whatever its type, since the payload is not decoded.
            return answered >= i;
        });
        if (!ok)
            return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0 in atoi and is raised to 1 round.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    CastReceiver receiver(QStringLiteral("bench"), QStringLiteral("Bench"), 5, CastReceiver::loopbackAddress());
    QString error;
    if (!receiver.start(&error)) {
        std::fprintf(stderr, "receiver: %s\n", qPrintable(error));
        return 1;
    }
    std::vector<double> channel, bare;
    for (int round = 0; round < rounds; ++round) {
        // Alternating the two runs spreads a slow change in machine load over both medians.
        bare.push_back(bareRun(receiver));
        channel.push_back(channelRun(receiver));
        if (bare.back() < 0 || channel.back() < 0) {
            std::fprintf(stderr, "a run did not complete\n");
            return 1;
        }
    }
    const double c = median(channel), b = median(bare);
    std::printf("%d GET_STATUS round trips, median of %d rounds\n", kTrips, rounds);
    std::printf("  channel      %8.1f ms\n", c);
    std::printf("  bare socket  %8.1f ms\n", b);
    std::printf("  ratio        %8.2f (goal <= 1.5)\n", c / b);
    // Exit code 2 means the goal was missed, 1 that a run or the receiver failed. The unrounded
    // ratio decides: 1.504 prints as 1.50 but still returns 2.
    return c / b <= 1.5 ? 0 : 2;
}
