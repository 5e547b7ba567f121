// Start-up time of the real binary: from starting the process to the first
// turn of its event loop (the launch sequence done and the window shown), on
// the offscreen platform with a private home. Run by hand:
//   build/bench/bench_app
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_StartToFirstEventLoopTurn(benchmark::State& state)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTROC_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VANTROC_KEYCHAIN", "file");
    env.insert("VANTROC_QUIT_AT_FIRST_TURN", "1");
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(VANTROC_BINARY, {});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            state.SkipWithError("the binary did not start and quit cleanly");
            break;
        }
    }
}
BENCHMARK(BM_StartToFirstEventLoopTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
