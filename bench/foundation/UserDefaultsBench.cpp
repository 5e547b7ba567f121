#include "platform/foundation/UserDefaults.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using foundation::UserDefaults;

namespace {

// A defaults store of about 1 MB: strings, string arrays, numbers and data.
void fill(UserDefaults& defaults, int keys)
{
    const QByteArray blob(120, '\x5a');
    for (int i = 0; i < keys; ++i) {
        const QString base = QStringLiteral("KDSettingsEntry%1").arg(i);
        defaults.setObject(QStringLiteral("value %1 ").arg(i).repeated(12), base + QStringLiteral("Key"));
        defaults.setObject(QVariantList{QStringLiteral("smb://server-%1/share").arg(i), qint64(i), i * 0.5, true},
                           base + QStringLiteral("ListKey"));
        defaults.setObject(blob + QByteArray::number(i), base + QStringLiteral("DataKey"));
    }
}

void BM_UserDefaultsSynchronize(benchmark::State& state)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("Preferences/com.vantroc.Vantroc.plist")));
    fill(defaults, int(state.range(0)));
    if (!defaults.synchronize()) {
        state.SkipWithError("synchronize failed");
        return;
    }
    const qint64 size = QFileInfo(defaults.filePath()).size();
    for (auto _ : state) {
        defaults.setInteger(state.iterations(), QStringLiteral("KDCounterKey")); // a setter, then the write
        benchmark::DoNotOptimize(defaults.synchronize());
    }
    state.counters["file_bytes"] = double(size);
    state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(BM_UserDefaultsSynchronize)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace
