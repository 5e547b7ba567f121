// The persisted music queue against its floor: a 10,000-record queue started
// with shuffle on until its save is written, then loaded by a fresh store,
// beside a bare program that std::shuffles the same records, inserts their
// keyed archive with the SQLite C API in one transaction and reads it back.
// Both run in one process; the ratio is printed at the end (goal: <= 1.5).
//
//   build/bench/bench_music_queue
#include "model/KDMediaInfo.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "player/music/KDMusicPlayer.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerStreamer.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

namespace {

// Both programs work on this many records, and both count what they read back against it, so a
// short read is reported as an error instead of as a fast time.
constexpr int kRecords = 10000;
using Clock = std::chrono::steady_clock;

// Artists repeat every 97 records and albums every 13, while the number in the file name keeps
// each one distinct: record 100 is "Artist 3/Album 9/100 Track.mp3" and lasts 280 seconds (180 +
// 100 % 120).
QList<KDMediaInfoPtr> makeRecords()
{
    KDMediaInfo::registerArchiveClass();
    QList<KDMediaInfoPtr> list;
    for (int i = 0; i < kRecords; ++i) {
        auto record = std::make_shared<KDMediaInfo>();
        record->setType(100);
        record->setLocation(100);
        record->setFilename(QStringLiteral("Artist %1/Album %2/%3 Track.mp3").arg(i % 97).arg(i % 13).arg(i));
        record->setTitle(QStringLiteral("Track %1").arg(i));
        record->setArtist(QStringLiteral("Artist %1").arg(i % 97));
        record->setAlbum(QStringLiteral("Album %1").arg(i % 13));
        record->setDuration(180 + i % 120);
        list << record;
    }
    return list;
}

// The static list is built on the first call and shared from then on, so both benchmarks work on
// the same record objects.
const QList<KDMediaInfoPtr>& records()
{
    static const QList<KDMediaInfoPtr> list = makeRecords();
    return list;
}

// Mean seconds per iteration, left by each benchmark for main. A benchmark that is filtered out
// leaves its 0.
double g_queueSeconds = 0;
double g_bareSeconds = 0;

void BM_QueueStartedShuffledSavedAndLoaded(benchmark::State& state)
{
    // The factory outlives this function's player, which is reset on every pass, so it is taken
    // back after the loop.
    KDMusicPlayer::setStreamerFactory([](const KDMediaInfoPtr& item, qint64, bool) {
        return new KDMusicPlayerStreamer(item); // plays nothing
    });
    double total = 0;
    for (auto _ : state) {
        // A new home for each pass keeps one pass from loading the queue that an earlier one
        // saved. Shuffle is set last because the reset before it drops the settings object that
        // would have held it.
        QTemporaryDir home;
        foundation::AppHome::setPath(home.path());
        foundation::UserDefaults::resetStandardUserDefaults();
        KDMusicPlayerSettings::resetShared();
        KDMusicPlayerSettings::shared().setShuffle(true);

        const auto start = Clock::now();
        KDMusicPlayer::shared().playWithItems(records(), 0);
        // Saving has to be over before the clock stops and before the cache is dropped; this wait
        // puts the write inside the measured time.
        KDMusicPlayerCache::shared().waitForSaves();
        // With player and cache both dropped, the next call to shared() makes a new store, so the
        // count comes from what was saved and not from the queue still in memory.
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::resetShared();
        const qsizetype loaded = KDMusicPlayerCache::shared().data().items.size();
        const auto end = Clock::now();

        if (loaded != kRecords)
            state.SkipWithError("the stored queue did not come back");
        // The store is dropped while its home still exists; the temporary folder goes at the end
        // of this pass.
        KDMusicPlayerCache::resetShared();
        const double seconds = std::chrono::duration<double>(end - start).count();
        total += seconds;
        // Only the span between the two clock readings is reported; making the home and resetting
        // the settings stay out of it.
        state.SetIterationTime(seconds);
    }
    g_queueSeconds = total / double(state.iterations());
    KDMusicPlayer::setStreamerFactory(nullptr);
}

void BM_BareShuffleInsertAndRead(benchmark::State& state)
{
    double total = 0;
    std::mt19937_64 random(std::random_device{}());
    for (auto _ : state) {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("bare.sqlite")));

        const auto start = Clock::now();
        // The copy shares its data with the static list until begin() detaches it, so the shuffle
        // leaves records() in its order and the cost of the copy is timed.
        QList<KDMediaInfoPtr> order = records();
        std::shuffle(order.begin(), order.end(), random);
        QVariantList values;
        for (const auto& record : records())
            values << QVariant::fromValue(foundation::CodingPtr(record));
        const QByteArray archive = foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(values));
        QJsonArray positions;
        for (int i = 0; i < kRecords; ++i)
            positions.append(i);
        // Compact JSON without spaces: "[0,1,2,...,9999]".
        const QByteArray indexes = QJsonDocument(positions).toJson(QJsonDocument::Compact);

        sqlite3* db = nullptr;
        sqlite3_open(path.constData(), &db);
        sqlite3_exec(db, "CREATE TABLE q (indexes TEXT, items BLOB)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO q VALUES (?, ?)", -1, &insert, nullptr);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes. Bound parameters count
        // from 1, while the columns read below count from 0.
        sqlite3_bind_text(insert, 1, indexes.constData(), int(indexes.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, archive.constData(), int(archive.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // The statement is finalized before the close, since sqlite3_close refuses a connection
        // that still has open statements.
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);

        // A second connection starts without the first one's page cache, as the fresh store does
        // on the other side.
        sqlite3_open(path.constData(), &db);
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(db, "SELECT items FROM q", -1, &read, nullptr);
        sqlite3_step(read);
        // The bytes are copied into the array here because SQLite's blob pointer is no longer
        // valid once the statement is finalized.
        const QByteArray back(static_cast<const char*>(sqlite3_column_blob(read, 0)), sqlite3_column_bytes(read, 0));
        sqlite3_finalize(read);
        sqlite3_close(db);
        // Decoding belongs to the timed work, and its result gives the count checked below.
        const QVariantList decoded = foundation::KeyedUnarchiver::unarchiveObjectWithData(back).toList();
        const auto end = Clock::now();

        if (decoded.size() != kRecords)
            state.SkipWithError("the archive did not come back");
        const double seconds = std::chrono::duration<double>(end - start).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    g_bareSeconds = total / double(state.iterations());
}

// Manual time makes the library use the seconds passed to SetIterationTime, and the pass count is
// fixed at 10 instead of being chosen from the run time.
BENCHMARK(BM_QueueStartedShuffledSavedAndLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareShuffleInsertAndRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform name when the application object is made, so the default has to be set
    // before that. A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Building the records here keeps that cost out of whichever benchmark runs first.
    records();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both means must be present, which also rules out a division by zero when a filter runs only
    // one benchmark. Means of 30 ms and 20 ms print 1.50.
    if (g_bareSeconds > 0 && g_queueSeconds > 0)
        std::printf("queue / bare: %.2f (goal <= 1.5)\n", g_queueSeconds / g_bareSeconds);
    return 0;
}
