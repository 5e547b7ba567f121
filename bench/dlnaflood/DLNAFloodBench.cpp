// The program's window while a host on the link announces ever new media
// servers: the real program (offscreen, driven by the tests' UI driver) shows
// the Servers screen with minidlna listed, and a host on several addresses
// announces fresh servers at a rate (a byebye for the old each time), as in
// a reported freeze: 4 addresses, 5 servers a second each, for 60 s. The
// figure is the longest time the window's main thread did not turn its event
// loop, during the flood and in the 30 s after it (goal: under 100 ms), with
// the longest stall and the main thread's processor time in each 15 s; the
// cache's records and the preferences file's size at the end come beside it.
// On a loaded machine a stall also holds the time the thread waited for a
// processor: the busy share tells the program's own work apart.
// minidlna runs in one namespace of a veth pair, the program and the
// announcing host (this binary again, "--churn-host") in the other. Needs
// root.
//   build/bench/bench_dlna_flood [seconds [addresses [per second]]]
#include "access/dlna/KNDLNACache.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "servers/SsdpChurnHost.h"
#include "support/DrivenProgram.h"
#include "support/MediaFixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

const QString kServer = QStringLiteral("4d696e69-444c-164e-9d41-0000000b3c42");
const QString kServerName = QStringLiteral("VT Media");
// How often the window is asked for its longest stall.
constexpr int kAskEveryMs = 250;
constexpr int kAfterFloodMs = 30000;
constexpr int kWindowMs = 15000;

QString hostAddress(int index)
{
    return QStringLiteral("169.254.68.%1").arg(index + 1);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("?");
}

// The processor time the main thread of process `pid` has used, in ms.
qint64 mainThreadMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Past the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = file.readAll().split(')').last().trimmed().split(' ');
    const long ticks = ::sysconf(_SC_CLK_TCK);
    return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1000 / std::max(1L, ticks);
}

bool fileContains(const QString& path, const char* word)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(word);
}

// The announcing host: floods from `addresses` once `go` exists, for `seconds`.
int churnHost(const QStringList& args)
{
    const QStringList addresses = args.value(0).split(QLatin1Char(','));
    const int perSecond = args.value(1).toInt();
    const int seconds = args.value(2).toInt();
    const QString go = args.value(3);
    if (!QTest::qWaitFor([&] { return QFile::exists(go); }, 600000))
        return 1;
    SsdpChurnHost host;
    if (!host.start(addresses, perSecond)) {
        std::printf("cannot bind the host's addresses\n");
        return 1;
    }
    QTest::qWait(seconds * 1000);
    host.stop();
    std::printf("DONE %d\n", host.announced());
    std::fflush(stdout);
    QTest::qWait(3600000);
    return 0;
}

// The longest stall the window reports since it was last asked; a window that
// does not answer within the driver's wait counts as stalled that long.
qint64 askStall(testsupport::DrivenProgram& program)
{
    QElapsedTimer asked;
    asked.start();
    const std::string answer = program.run({QStringLiteral("stall")});
    if (answer.rfind("ok ", 0) == 0)
        return std::max<qint64>(QString::fromStdString(answer.substr(3)).toLongLong(), 0);
    std::printf("  the window did not answer (%s)\n", answer.c_str());
    return asked.elapsed();
}

struct Cached {
    qsizetype records = 0;
    int mostOnAHost = 0;
    qint64 fileBytes = 0;
};

Cached cachedIn(const QString& home)
{
    Cached cached;
    QFile file(home + QStringLiteral("/Library/Preferences/com.vantroc.Vantroc.plist"));
    if (!file.open(QIODevice::ReadOnly))
        return cached;
    const QByteArray bytes = file.readAll();
    cached.fileBytes = bytes.size();
    KNDLNACacheServer::registerArchiveClass();
    const QByteArray data =
        foundation::PropertyList::fromData(bytes).toMap().value(QStringLiteral("KNDLNACacheKey")).toByteArray();
    QHash<QString, int> held;
    for (const QVariant& each : foundation::KeyedUnarchiver::unarchiveObjectWithData(data).toList()) {
        if (const auto server = foundation::archivedObjectCast<KNDLNACacheServer>(each)) {
            ++cached.records;
            cached.mostOnAHost = std::max(cached.mostOnAHost, ++held[QUrl(server->urlString).host()]);
        }
    }
    return cached;
}

int run(int seconds, int addressCount, int perSecond)
{
    QString why;
    if (!dlnapeers::available(&why)) {
        std::printf("skipped: %s\n", qPrintable(why));
        return 0;
    }
    NetnsPair pair;
    if (!pair.setUp()) {
        std::printf("skipped: %s\n", qPrintable(pair.error()));
        return 0;
    }
    QStringList addresses;
    for (int i = 0; i < addressCount; ++i) {
        addresses.append(hostAddress(i));
        if (!pair.addAddress(NetnsPair::B, addresses.last())) {
            std::printf("cannot add %s: %s\n", qPrintable(addresses.last()), qPrintable(pair.error()));
            return 1;
        }
    }
    QTemporaryDir dir;
    const QString media = dir.filePath(QStringLiteral("media"));
    QDir().mkpath(media + QStringLiteral("/Tunes"));
    QFile::copy(fixtures::tone(440, 6), media + QStringLiteral("/Tunes/tone.mp3"));
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    const QString peersLog = dir.filePath(QStringLiteral("peers.log"));
    if (pair.start(NetnsPair::A,
                   dlnapeers::miniDlna(dir.filePath(QStringLiteral("minidlna")), pair.interfaceName(NetnsPair::A), 8200,
                                       kServer, kServerName, media),
                   peersLog)
        <= 0)
        return 1;
    const QString go = dir.filePath(QStringLiteral("go"));
    const QString hostLog = dir.filePath(QStringLiteral("host.log"));
    if (pair.start(NetnsPair::B,
                   {QCoreApplication::applicationFilePath(), QStringLiteral("--churn-host"), addresses.join(QLatin1Char(',')),
                    QString::number(perSecond), QString::number(seconds), go},
                   hostLog)
        <= 0)
        return 1;

    const QString home = dir.filePath(QStringLiteral("home"));
    const QString user = dir.filePath(QStringLiteral("user"));
    QDir().mkpath(home);
    QDir().mkpath(user);
    testsupport::DrivenProgram program;
    program.setEnvironment(QStringLiteral("VANTROC_VLC_ARGS"), QStringLiteral("--aout=dummy"));
    program.setEnvironment(QStringLiteral("HOME"), user);
    program.setEnvironment(QStringLiteral("XDG_CONFIG_HOME"), user + QStringLiteral("/.config"));
    program.setEnvironment(QStringLiteral("VANTROC_SSDP_DESTINATION"), QString()); // the namespace's link
    const QByteArray other = "/run/netns/" + pair.name(NetnsPair::B).toLatin1();
    if (!program.start(home, [other] {
            const int fd = ::open(other.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
                ::_exit(127);
        })) {
        std::printf("the program did not start:\n%s\n", program.log().right(3000).constData());
        return 1;
    }
    for (const QStringList& step : QList<QStringList>{{"wait", "Servers"}, {"click", "Servers"}, {"wait", kServerName}}) {
        const std::string answer = program.run(step);
        if (answer != "ok") {
            std::printf("%s: %s\n%s\n", qPrintable(step.join(QLatin1Char(' '))), answer.c_str(),
                        program.log().right(3000).constData());
            return 1;
        }
    }
    askStall(program); // starts the watch
    QTest::qWait(3000);
    const qint64 idle = askStall(program);

    std::printf("flood: %d addresses, %d new servers a second each, %d s; load average %s\n", addressCount, perSecond,
                seconds, qPrintable(loadAverage()));
    std::fflush(stdout);
    QFile(go).open(QIODevice::WriteOnly);
    QElapsedTimer clock;
    clock.start();
    const qint64 pid = program.process().processId();
    qint64 during = 0;
    qint64 after = 0;
    qint64 floodEnd = -1;
    // The longest stall and the main thread's processor time in each window.
    qint64 windowStart = 0;
    qint64 windowLongest = 0;
    qint64 windowBusy = mainThreadMs(pid);
    while (floodEnd < 0 || clock.elapsed() - floodEnd < kAfterFloodMs) {
        QTest::qWait(kAskEveryMs);
        const qint64 stall = askStall(program);
        qint64& longest = floodEnd < 0 ? during : after;
        longest = std::max(longest, stall);
        windowLongest = std::max(windowLongest, stall);
        if (floodEnd < 0 && fileContains(hostLog, "DONE"))
            floodEnd = clock.elapsed();
        if (clock.elapsed() - windowStart >= kWindowMs) {
            const qint64 busy = mainThreadMs(pid);
            std::printf("  %3lld-%3lld s%s: longest stall %lld ms, main thread busy %lld%%\n",
                        static_cast<long long>(windowStart / 1000), static_cast<long long>(clock.elapsed() / 1000),
                        floodEnd < 0 || windowStart < floodEnd ? " (flood)" : "", static_cast<long long>(windowLongest),
                        static_cast<long long>((busy - windowBusy) * 100 / std::max<qint64>(1, clock.elapsed() - windowStart)));
            std::fflush(stdout);
            windowStart = clock.elapsed();
            windowLongest = 0;
            windowBusy = busy;
        }
        if (clock.elapsed() > qint64(seconds) * 1000 + 900000)
            break;
    }
    const bool listed = program.run({QStringLiteral("wait"), kServerName}) == "ok";
    program.run({QStringLiteral("close")});
    program.waitForEnd();
    const Cached cached = cachedIn(home);
    std::printf("longest main-thread stall: %lld ms during the flood, %lld ms in the %d s after it (idle: %lld ms; "
                "goal: under 100 ms)\n",
                static_cast<long long>(during), static_cast<long long>(after), kAfterFloodMs / 1000,
                static_cast<long long>(idle));
    std::printf("at the end: %s listed: %s; cache %lld records (%d on one host), preferences %lld bytes; load average "
                "%s\n",
                qPrintable(kServerName), listed ? "yes" : "no", static_cast<long long>(cached.records),
                cached.mostOnAHost, static_cast<long long>(cached.fileBytes), qPrintable(loadAverage()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--churn-host"))
        return churnHost(args.mid(1));
    const int seconds = args.size() > 0 ? std::max(1, args[0].toInt()) : 60;
    const int addresses = args.size() > 1 ? std::clamp(args[1].toInt(), 1, 200) : 4;
    const int perSecond = args.size() > 2 ? std::clamp(args[2].toInt(), 1, 1000) : 5;
    return run(seconds, addresses, perSecond);
}
