#pragma once

// curl as an anchor, timed by its own per-transfer clock: each transfer
// prints its time_total (from the start of its name resolution to its last
// byte), and the sum is what the requests took without the process's own
// start and end, which on a loaded machine are tens of milliseconds that
// would flatter the figure set beside it. The process time is kept too.

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

namespace benchcurl {

struct Timing {
    double transfers = -1; // seconds: the sum of every transfer's time_total
    double process = -1;   // seconds: curl's process from start to exit
    int count = 0;         // transfers that reported a time
    bool ok() const { return transfers >= 0 && process >= 0; }
};

// Runs curl with `arguments`: one transfer, or several joined by "--next"
// (a write-out format is given to each). `expected` transfers must report.
inline Timing run(const QStringList& arguments, int expected = 1)
{
    const QStringList format{QStringLiteral("-w"), QStringLiteral("%{time_total}\\n")};
    QStringList all = format;
    for (const QString& argument : arguments) {
        all << argument;
        if (argument == QLatin1String("--next"))
            all << format;
    }
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("curl"), all);
    Timing timing;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return timing;
    const double wall = timer.nsecsElapsed() / 1e9;
    double sum = 0;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        bool number = false;
        const double seconds = line.trimmed().toDouble(&number);
        if (!number)
            continue;
        sum += seconds;
        ++timing.count;
    }
    if (timing.count != expected)
        return timing;
    timing.transfers = sum;
    timing.process = wall;
    return timing;
}

} // namespace benchcurl
