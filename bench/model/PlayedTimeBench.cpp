// The played-time store at its 500-record limit: saving it whole (archive,
// user defaults, atomic write), recording a new video into it, and the two
// lookups a list cell makes.
#include "model/KNPlayedTimeCloudSettings.h"
#include "model/KNPlayedTimeSettings.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// 500 records, each with a name identity; "video-<i>" paths.
KNPlayedTimeSettings& fullStore()
{
    KNPlayedTimeSettings& store = KNPlayedTimeSettings::shared();
    if (store.allRecodrs().size() < KNPlayedTimeSettings::kMaxRecords) {
        KNPlayedTimeSettings::Records records;
        for (int i = 0; i < KNPlayedTimeSettings::kMaxRecords; ++i) {
            auto record = std::make_shared<KNVideoTime>();
            record->updateWithTime(i, 5400, 1, 2, 700000000.0 + i);
            record->setNameID(KNNameID::nameIDWithFilename(QStringLiteral("Episode %1").arg(i), 700000000 + i));
            records.insert(QStringLiteral("smb://nas/Series/Episode %1.mkv").arg(i), record);
        }
        store.replaceRecodrs(records);
    }
    return store;
}

void BM_SaveFullStore(benchmark::State& state)
{
    KNPlayedTimeSettings& store = fullStore();
    for (auto _ : state)
        store.save();
}
BENCHMARK(BM_SaveFullStore)->Unit(benchmark::kMillisecond);

void BM_LookupByPath(benchmark::State& state)
{
    KNPlayedTimeSettings& store = fullStore();
    const KNVideoIDPtr id = KNVideoID::videoIDWithPath(QStringLiteral("smb://nas/Series/Episode 250.mkv"));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.videoInfoForVideoID(id));
}
BENCHMARK(BM_LookupByPath);

void BM_LookupByName(benchmark::State& state)
{
    KNPlayedTimeSettings& store = fullStore();
    // Another path: only the name identity finds the record.
    const KNVideoIDPtr id = KNVideoID::videoIDWithPath(QStringLiteral("Documents/Episode 250.mkv"),
                                                       QStringLiteral("Episode 250"), 700000250);
    if (!store.videoInfoForVideoID(id))
        state.SkipWithError("record not found by name");
    for (auto _ : state)
        benchmark::DoNotOptimize(store.videoInfoForVideoID(id));
}
BENCHMARK(BM_LookupByName);

// A video not in the full store: the least recently updated record is found
// and evicted (also from the cloud mirror), the new record is mirrored, and
// the whole store is saved.
void BM_RecordNewVideoIntoFullStore(benchmark::State& state)
{
    KNPlayedTimeSettings& store = fullStore();
    qint64 n = 0;
    for (auto _ : state) {
        store.setVideo(KNVideoID::videoIDWithPath(QStringLiteral("smb://nas/New/Video %1.mkv").arg(n++)), 60, 5400,
                       std::nullopt, std::nullopt);
    }
    if (store.allRecodrs().size() != KNPlayedTimeSettings::kMaxRecords)
        state.SkipWithError("the store did not stay at its limit");
}
BENCHMARK(BM_RecordNewVideoIntoFullStore)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("VANTROC_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    foundation::AppHome::setPath(home.path());
    foundation::AppHome::ensure();
    // Nothing is synchronised to a sync folder while measuring.
    net::Reachability::setStatusOverride(net::Reachability::NotReachable);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KNPlayedTimeCloudSettings::resetShared();
    KNPlayedTimeSettings::resetShared();
    return 0;
}
