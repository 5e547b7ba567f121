// Listing and sorting a Documents folder of 10,000 entries, against the
// shell's `ls -f | sort -V` on the same folder.

#include "sources/local/KDFilesList.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kEntries = 10000;

// The folder is made once per process: 100 typed folders and 9,900 files of
// every kind, some of them not media and so left out of the listing.
QString documentsFolder()
{
    static QTemporaryDir dir;
    static const bool made = [] {
        const QDir root(dir.path());
        for (int i = 0; i < 100; ++i)
            root.mkdir(QStringLiteral("Album %1.music").arg(i));
        const char* patterns[] = {"Episode %1.mkv", "Track %1.mp3", "IMG_%1.JPG", "Episode %1.en.srt", "notes %1.txt"};
        for (int i = 0; i < kEntries - 100; ++i) {
            QFile file(root.filePath(QString::fromLatin1(patterns[i % 5]).arg(i)));
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
        return true;
    }();
    if (!made)
        qFatal("could not create the benchmark folder");
    return dir.path();
}

void BM_BrowseDocuments(benchmark::State& state)
{
    const QString path = documentsFolder();
    qsizetype listed = 0;
    for (auto _ : state) {
        const QList<KDFilePtr> files = KDFilesList::browse(path);
        listed = files.size();
        benchmark::DoNotOptimize(files.data());
    }
    state.counters["entries"] = double(listed);
}
BENCHMARK(BM_BrowseDocuments)->Unit(benchmark::kMillisecond);

// The same folder through a shell pipeline, for comparison (process start-up
// included).
void BM_LsSortVersion(benchmark::State& state)
{
    const QString path = documentsFolder();
    qsizetype lines = 0;
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("ls -f \"$1\" | sort -V"), QStringLiteral("sh"), path});
        if (!process.waitForFinished(-1)) {
            state.SkipWithError("shell pipeline failed");
            return;
        }
        lines = process.readAllStandardOutput().count('\n');
    }
    state.counters["entries"] = double(lines);
}
BENCHMARK(BM_LsSortVersion)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
