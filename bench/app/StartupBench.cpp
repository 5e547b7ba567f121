// Start-up time of the real binary: from starting the process to the first
// turn of its event loop (the launch sequence done and the window shown), on
// the offscreen platform with a private home. Run by hand:
//   build/bench/bench_app
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

long long monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The child's "first-turn-monotonic-ns <n>" line; -1 when absent.
long long firstTurn(const QByteArray& output)
{
    static const QByteArray tag("first-turn-monotonic-ns ");
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith(tag)) {
            bool ok = false;
            const long long value = line.mid(tag.size()).trimmed().toLongLong(&ok);
            return ok ? value : -1;
        }
    }
    return -1;
}

void BM_StartToFirstEventLoopTurn(benchmark::State& state)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTROC_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTROC_KEYCHAIN", "file");
    env.insert("VANTROC_QUIT_AT_FIRST_TURN", "1");
    // Searches of a browser started at launch stay on this machine.
    env.insert("VANTROC_SSDP_DESTINATION", "127.0.0.1:9");
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardErrorFile(QProcess::nullDevice());
        const long long started = monotonicNanoseconds();
        p.start(VANTROC_BINARY, {});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            state.SkipWithError("the binary did not start and quit cleanly");
            break;
        }
        const long long turn = firstTurn(p.readAllStandardOutput());
        if (turn < started) {
            state.SkipWithError("the binary did not report its first event-loop turn");
            break;
        }
        state.SetIterationTime(double(turn - started) / 1e9);
    }
}
BENCHMARK(BM_StartToFirstEventLoopTurn)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

} // namespace
