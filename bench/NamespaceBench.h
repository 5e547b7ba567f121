#pragma once

// The frame of the benchmarks whose peers (minidlna, gmediarender) run in one
// namespace of a veth pair and whose measuring half runs in the other: the
// same binary started again there with "--child ROUNDS". Needs root; without
// namespaces or peers it says why and succeeds.

#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace nsbench {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the event loop for `ms`.
inline void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

// Starts the peers with `startPeers(pair, folder)` in namespace A, then this
// binary again in namespace B with "--child ROUNDS", whose output it passes
// on; its exit code (the child is stopped after `childMs`). Needs a QApplication.
inline int runPeers(int rounds, const std::function<bool(NetnsPair& pair, const QString& folder)>& startPeers,
                    int childMs = 600000)
{
    QString why;
    if (!dlnapeers::available(&why)) {
        printf("skipped: %s\n", qPrintable(why));
        return 0;
    }
    NetnsPair pair;
    if (!pair.setUp()) {
        printf("skipped: %s\n", qPrintable(pair.error()));
        return 0;
    }
    QTemporaryDir dir;
    if (!startPeers(pair, dir.path()))
        return 1;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTROC_SSDP_DESTINATION"), QString()); // the real group, on the veth pair only
    const NetnsPair::Result result =
        pair.run(NetnsPair::B, QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--child"), QString::number(rounds)},
                 environment, childMs);
    fputs(result.output.constData(), stdout);
    fputs(result.errors.right(3000).constData(), stderr);
    return result.exitCode;
}

// main(): `child(rounds)` in namespace B, after `startPeers(pair, folder)`
// started the peers in namespace A (false: failed, after saying why).
inline int run(int argc, char** argv, const std::function<int(int rounds)>& child,
               const std::function<bool(NetnsPair& pair, const QString& folder)>& startPeers)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantroc"));
    const QStringList args = app.arguments();
    const int rounds = args.size() > 1 && args[1] != QLatin1String("--child") ? std::max(1, args[1].toInt()) : 9;
    if (args.contains(QStringLiteral("--child")))
        return child(args.value(args.indexOf(QStringLiteral("--child")) + 1).toInt());
    return runPeers(rounds, startPeers);
}

} // namespace nsbench
