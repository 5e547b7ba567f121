// A Documents folder of mp3 files opened from Music: the time from the
// loader's start until its last row is delivered and it is done (tags of
// every file read, five readings at once, rows in pages of ten), beside the
// anchor reading the same tags of the same files with bare FFmpeg on five
// threads (bench/anchors/BareFFmpegTags.h). The two run alternately in one
// process, five passes each; the median of each and their ratio are printed
// at the end for every size (goal: at most 1.5).
//
// The files are copies of four small masters with different tags, one of
// them with a cover picture, made in a temporary home at start. 1,000 and
// 10,000 files by default; --with-50k adds 50,000 (slow to make).
//
//   build/bench/bench_music_listing [--with-50k]
#include "../anchors/BareFFmpegTags.h"

#include "browser/KDPlainLoader.h"
#include "platform/foundation/AppHome.h"
#include "settings/KDDLNASettings.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/local/KDBrowseLocalLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPasses = 5;
constexpr int kReaders = 5;

QString g_masters;
// Per size: the seconds of every pass of the listing and of the anchor.
QMap<int, QList<double>> g_listing;
QMap<int, QList<double>> g_anchor;
QMap<int, QList<double>> g_firstPage;

bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

QStringList masterNames()
{
    return {"a.mp3", "b.mp3", "c.mp3", "cover.mp3"};
}

bool makeMasters()
{
    const QStringList sine{"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "1"};
    const QStringList mp3{"-c:a", "libmp3lame", "-b:a", "32k"};
    const auto tags = [](const QString& n) {
        return QStringList{"-metadata", "title=Song " + n, "-metadata", "artist=Artist " + n,
                           "-metadata", "album=Album " + n, "-metadata", "track=" + n + "/9"};
    };
    const QDir dir(g_masters);
    for (int i = 0; i < 3; ++i) {
        if (!ffmpeg(sine + mp3 + tags(QString::number(i + 1)) + QStringList{dir.filePath(masterNames().at(i))}))
            return false;
    }
    const QStringList cover{"-f", "lavfi", "-i", "color=c=red:size=300x300:duration=1"};
    return ffmpeg(sine + cover
                  + QStringList{"-map", "0:a", "-map", "1:v", "-c:v", "mjpeg", "-frames:v", "1", "-disposition:v:0",
                                "attached_pic", "-id3v2_version", "3"}
                  + mp3 + tags("4") + QStringList{dir.filePath("cover.mp3")});
}

QString folderName(int files)
{
    return QStringLiteral("music%1").arg(files);
}

// The folder of `files` copies, made once; its files' absolute paths.
const QList<QByteArray>& folderOf(int files)
{
    static QMap<int, QList<QByteArray>> made;
    auto found = made.find(files);
    if (found != made.end())
        return *found;
    const QDir folder(QDir(foundation::AppHome::documentsPath()).filePath(folderName(files)));
    if (!folder.mkpath(QStringLiteral(".")))
        qFatal("could not make the folder");
    QList<QByteArray> paths;
    paths.reserve(files);
    QList<QByteArray> masters;
    for (const QString& name : masterNames()) {
        QFile master(QDir(g_masters).filePath(name));
        if (!master.open(QIODevice::ReadOnly))
            qFatal("could not read a master");
        masters.append(master.readAll());
    }
    // Plain writes: QFile::copy syncs every copy to disk, far too slow for
    // tens of thousands.
    for (int i = 0; i < files; ++i) {
        const QString path = folder.filePath(QStringLiteral("track %1.mp3").arg(i, 6, 10, QLatin1Char('0')));
        QFile copy(path);
        const QByteArray& bytes = masters.at(i % masters.size());
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size())
            qFatal("could not copy a master");
        paths.append(QFile::encodeName(path));
    }
    // The listing's order: by name, as the files were numbered.
    return *made.insert(files, paths);
}

// Keeps the rows as a list does (and with them the records and their cover
// files, until the pass is timed).
class CountingList : public KDPlainLoaderDelegate {
public:
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override
    {
        if (rows.isEmpty())
            firstRows = Clock::now();
        rows.append(items);
    }
    void loaderResultUpdated() override { loop.quit(); }
    void loaderReinitWithLoader(KDPlainLoaderPtr) override {}
    QList<KDListViewElementPtr> rows;
    Clock::time_point firstRows;
    QEventLoop loop;
};

double listOnce(int files, double* firstPageSeconds)
{
    CountingList list;
    auto loader = KDBrowseLocalLoader::loaderWithBrowseType(KDBrowseLocalCommand::BrowseTypeMusic, folderName(files));
    loader->setDelegate(&list);
    const auto start = Clock::now();
    loader->start();
    if (loader->result() != KDLoaderResultDone)
        list.loop.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    *firstPageSeconds = std::chrono::duration<double>(list.firstRows - start).count();
    if (list.rows.size() != files)
        qFatal("the listing delivered %lld rows of %d", static_cast<long long>(list.rows.size()), files);
    return seconds;
}

double anchorOnce(int files)
{
    const auto start = Clock::now();
    const anchors::BareTagsResult result = anchors::readTagsWithBareFFmpeg(folderOf(files), kReaders);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result.read != files)
        qFatal("the anchor read %d files of %d", result.read, files);
    return seconds;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Each iteration is one pass of both, in turn first.
void BM_MusicListingBesideBareFFmpeg(benchmark::State& state)
{
    const int files = int(state.range(0));
    folderOf(files);
    int pass = 0;
    for (auto _ : state) {
        double first = 0;
        double listing = 0;
        double anchor = 0;
        if (pass++ % 2 == 0) {
            listing = listOnce(files, &first);
            anchor = anchorOnce(files);
        } else {
            anchor = anchorOnce(files);
            listing = listOnce(files, &first);
        }
        g_listing[files].append(listing);
        g_anchor[files].append(anchor);
        g_firstPage[files].append(first);
        state.SetIterationTime(listing);
    }
    state.counters["anchor_ms"] = median(g_anchor[files]) * 1000;
    state.counters["first_rows_ms"] = median(g_firstPage[files]) * 1000;
    state.counters["ratio"] = median(g_listing[files]) / median(g_anchor[files]);
}

} // namespace

int main(int argc, char** argv)
{
    bool with50k = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--with-50k") == 0) {
            with50k = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    }
    QTemporaryDir home;
    QTemporaryDir masters;
    qputenv("VANTROC_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    foundation::AppHome::setPath(home.path());
    foundation::AppHome::ensure();
    g_masters = masters.path();
    if (!makeMasters()) {
        std::fprintf(stderr, "could not make the music files\n");
        return 1;
    }
    KDDLNASettings::shared().setCurrentSortingFlag(KDDLNASortingFlagAuto);

    auto* bench = benchmark::RegisterBenchmark("BM_MusicListingBesideBareFFmpeg", BM_MusicListingBesideBareFFmpeg);
    bench->Arg(1000)->Arg(10000);
    if (with50k)
        bench->Arg(50000);
    bench->UseManualTime()->Iterations(kPasses)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto it = g_listing.cbegin(); it != g_listing.cend(); ++it) {
        const double listing = median(it.value());
        const double anchor = median(g_anchor.value(it.key()));
        std::printf("%d files: listing %.0f ms, bare FFmpeg on five threads %.0f ms, first rows %.0f ms: "
                    "%.2f (goal <= 1.5)\n",
                    it.key(), listing * 1000, anchor * 1000, median(g_firstPage.value(it.key())) * 1000,
                    anchor > 0 ? listing / anchor : 0.0);
    }
    KDDLNASettings::resetShared();
    return 0;
}
