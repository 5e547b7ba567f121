// Start-up of the real binary, each figure beside its anchor in the same run:
// - from starting the process to the first turn of its event loop (the launch
//   sequence done and the window shown) on the offscreen platform with a
//   private home, and the memory held then, beside a bare Qt program that
//   opens a 1024 x 768 main window (bench_bare_qt_window);
// - `vantroc --version` beside /bin/true;
// - the idle processor time of the home screen over 10 s with the animated
//   background, beside the same screen with a still background.
// Run by hand: build/bench/bench_app
#include "app/KDBackgrounder.h"
#include "platform/foundation/UserDefaults.h"

#include "../BenchPaths.h"
#include "../ChildOutput.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

long long monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

using childoutput::reported;

QProcessEnvironment offscreenEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTROC_HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTROC_KEYCHAIN", "file");
    // Searches of a browser started at launch stay on this machine.
    env.insert("VANTROC_SSDP_DESTINATION", "127.0.0.1:9");
    return env;
}

void startToFirstTurn(benchmark::State& state, const QString& binary)
{
    QTemporaryDir home;
    QProcessEnvironment env = offscreenEnvironment(home.path());
    env.insert("VANTROC_QUIT_AT_FIRST_TURN", "1");
    double rssKib = 0;
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardErrorFile(QProcess::nullDevice());
        const long long started = monotonicNanoseconds();
        p.start(binary, {});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            state.SkipWithError("the binary did not start and quit cleanly");
            break;
        }
        const QByteArray output = p.readAllStandardOutput();
        const long long turn = reported(output, "first-turn-monotonic-ns");
        if (turn < started) {
            state.SkipWithError("the binary did not report its first event-loop turn");
            break;
        }
        rssKib = std::max(rssKib, double(reported(output, "first-turn-rss-kib")));
        state.SetIterationTime(double(turn - started) / 1e9);
    }
    state.counters["rss_mib"] = rssKib / 1024;
}

void BM_StartToFirstEventLoopTurn(benchmark::State& state)
{
    startToFirstTurn(state, benchpaths::vantroc());
}
BENCHMARK(BM_StartToFirstEventLoopTurn)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

void BM_BareQtWindowToFirstEventLoopTurn(benchmark::State& state)
{
    startToFirstTurn(state, benchpaths::bareQtWindow());
}
BENCHMARK(BM_BareQtWindowToFirstEventLoopTurn)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

// Starts `argv` and waits for its end: the whole life of a short command.
void runToEnd(benchmark::State& state, const char* const argv[])
{
    for (auto _ : state) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            state.SkipWithError("could not start the command");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the command failed");
            break;
        }
    }
}

void BM_Version(benchmark::State& state)
{
    // Its output goes to the benchmark's own terminal otherwise.
    const int saved = ::dup(STDOUT_FILENO);
    FILE* null = std::fopen("/dev/null", "w");
    ::dup2(fileno(null), STDOUT_FILENO);
    const QByteArray binary = QFile::encodeName(benchpaths::vantroc());
    const char* const argv[] = {binary.constData(), "--version", nullptr};
    runToEnd(state, argv);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::fclose(null);
}
BENCHMARK(BM_Version)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BinTrue(benchmark::State& state)
{
    const char* const argv[] = {"/bin/true", nullptr};
    runToEnd(state, argv);
}
BENCHMARK(BM_BinTrue)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Processor time (user and system, clock ticks) the process has used so far.
long long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold spaces, in brackets.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

// The home screen left alone for 10 s after start-up with the background
// `name`: the share of one core it uses.
void idleCpu(benchmark::State& state, const QString& name)
{
    QTemporaryDir home;
    {
        QDir().mkpath(home.filePath("Library/Preferences"));
        foundation::UserDefaults defaults(home.filePath("Library/Preferences/com.vantroc.Vantroc.plist"));
        defaults.setObject(name, QString::fromLatin1(KDBackgrounder::BackgroundNameKey));
        defaults.synchronize();
    }
    const double ticksPerSecond = double(::sysconf(_SC_CLK_TCK));
    double share = 0;
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(offscreenEnvironment(home.path()));
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(benchpaths::vantroc(), {});
        if (!p.waitForStarted(10000)) {
            state.SkipWithError("the binary did not start");
            break;
        }
        // Let the start-up settle, then count 10 s of idling.
        QThread::msleep(3000);
        const long long before = cpuTicks(p.processId());
        const long long started = monotonicNanoseconds();
        QThread::msleep(10000);
        const long long after = cpuTicks(p.processId());
        const double seconds = double(monotonicNanoseconds() - started) / 1e9;
        p.kill();
        p.waitForFinished(10000);
        if (before < 0 || after < 0) {
            state.SkipWithError("the binary ended while idling");
            break;
        }
        share = double(after - before) / ticksPerSecond / seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["core_percent"] = share * 100;
}

void BM_IdleAnimatedBackground(benchmark::State& state)
{
    idleCpu(state, QStringLiteral("+Animated+Nebula.jpg"));
}
BENCHMARK(BM_IdleAnimatedBackground)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void BM_IdleStillBackground(benchmark::State& state)
{
    idleCpu(state, QStringLiteral("Blue.jpg"));
}
BENCHMARK(BM_IdleStillBackground)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace
