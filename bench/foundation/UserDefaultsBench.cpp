/*
 * Measures what saving a changed defaults store costs, once for the calling thread alone and once
 * up to the written file. Both benchmarks run the same loop, which fills a store in a temporary
 * folder, saves it once untimed, then changes one integer and synchronizes in each iteration.
 * Waiting for the file goes through FileWriteQueue, by the path of the store.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/FileWriteQueue.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using foundation::FileWriteQueue;
using foundation::UserDefaults;

namespace {

// A defaults store of about 1 MB: strings, string arrays, numbers and data.
void fill(UserDefaults& defaults, int keys)
{
    const QByteArray blob(120, '\x5a');
    for (int i = 0; i < keys; ++i) {
        const QString base = QStringLiteral("KDSettingsEntry%1").arg(i);
        // Twelve repeats of "value 7 " make 96 characters for entry 7.
        defaults.setObject(QStringLiteral("value %1 ").arg(i).repeated(12), base + QStringLiteral("Key"));
        defaults.setObject(QVariantList{QStringLiteral("smb://server-%1/share").arg(i), qint64(i), i * 0.5, true},
                           base + QStringLiteral("ListKey"));
        // The appended number keeps the data values distinct.
        defaults.setObject(blob + QByteArray::number(i), base + QStringLiteral("DataKey"));
    }
}

// A setter, then synchronize(): with `waitForTheFile` until the file is
// written, else only the caller's share (the write goes on on the pool).
void synchronizeLoop(benchmark::State& state, bool waitForTheFile)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("Preferences/com.vantroc.Vantroc.plist")));
    fill(defaults, int(state.range(0)));
    defaults.synchronize();
    // The write runs on the pool, so the size is read only after this flush.
    FileWriteQueue::flush(defaults.filePath());
    const qint64 size = QFileInfo(defaults.filePath()).size();
    if (size <= 0) {
        state.SkipWithError("synchronize failed");
        return;
    }
    qint64 counter = 0;
    for (auto _ : state) {
        defaults.setInteger(++counter, QStringLiteral("KDCounterKey")); // a change every time
        benchmark::DoNotOptimize(defaults.synchronize());
        if (waitForTheFile)
            FileWriteQueue::flush(defaults.filePath());
    }
    // The size of the first save, taken before the counter key was added.
    state.counters["file_bytes"] = double(size);
    if (waitForTheFile)
        state.SetBytesProcessed(state.iterations() * size);
}

void BM_UserDefaultsSynchronize(benchmark::State& state)
{
    synchronizeLoop(state, false);
}

void BM_UserDefaultsSynchronizeAndWrite(benchmark::State& state)
{
    synchronizeLoop(state, true);
}

// The argument is the number of rounds in fill(), each setting three keys: 9,000 entries.
BENCHMARK(BM_UserDefaultsSynchronize)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserDefaultsSynchronizeAndWrite)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace
