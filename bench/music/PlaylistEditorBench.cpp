// Opening a 10,000-entry playlist in the playlist editor (the store reads the
// file, the editor lists it and lays out its visible rows) beside libVLC's
// own playlist parser on the same file (libvlc_media_parse_with_options,
// sub-items counted). Both run in one process; the ratio is printed at the
// end (goal: <= 1.5). The store's read alone is shown beside them.
//
//   build/bench/bench_music_playlist_editor
#include "access/local/KDLocalURL.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/NavigationController.h"
#include "player/music/KDMusicPlayerPlaylists.h"
#include "player/music/KDMusicPlayerPlaylistsInfoController.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <vlc/vlc.h>

#include <chrono>
#include <cstdio>

namespace {

// The number of entries written, which each of the three readers must report back for its pass to
// count.
constexpr int kEntries = 10000;
using Clock = std::chrono::steady_clock;

// Made on first use and kept until the process ends, when the folder is removed; the playlist
// therefore outlives every benchmark.
QTemporaryDir& home()
{
    static QTemporaryDir dir;
    return dir;
}

// The result follows the current home, so it names the bench's own file only after writePlaylist()
// has set the path.
QString playlistPath()
{
    return foundation::AppHome::documentsPath() + QStringLiteral("/Big.m3u8");
}

// Fills the file that all three benchmarks read. The home is set first because the document paths
// below are derived from it.
void writePlaylist()
{
    foundation::AppHome::setPath(home().path());
    foundation::AppHome::ensure();
    KDMediaInfo::registerArchiveClass();
    QList<KDMediaInfoPtr> items;
    for (int i = 0; i < kEntries; ++i) {
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeMusic);
        media->setLocation(100);
        // Entry 100 points at "Artist 3/Album 9/100 Track.mp3" under Documents. The tracks
        // themselves are not created: the entries only name them.
        media->setUrl(KDLocalURL::initWithFilePath(foundation::AppHome::documentsPath()
                                                   + QStringLiteral("/Artist %1/Album %2/%3 Track.mp3")
                                                         .arg(i % 97)
                                                         .arg(i % 13)
                                                         .arg(i)));
        media->setTitle(QStringLiteral("Track %1").arg(i));
        media->setArtist(QStringLiteral("Artist %1").arg(i % 97));
        media->setDuration(180 + i % 120);
        items << media;
    }
    QFile::remove(playlistPath());
    // The name goes in without its extension, while the readers ask for "Big.m3u8". A failure is
    // only printed here; the entry counts checked in the benchmarks then show it as well.
    if (!KDMusicPlayerPlaylists::createPlaylistWithName(QStringLiteral("Big"), items))
        std::fprintf(stderr, "could not write the playlist\n");
}

// Mean seconds per pass, read by main for the ratio. The store's read alone leaves no mean, as it
// has no part in that ratio.
double g_editorSeconds = 0;
double g_vlcSeconds = 0;

// Drives the controllers by hand, without a window or an event loop: each step that showing the
// editor would bring about is called in order inside the timed span.
void BM_EditorOpensPlaylist(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto* editor = new KDMusicPlayerPlaylistsInfoController;
        editor->setPlaylistName(QStringLiteral("Big.m3u8"));
        ui::NavigationController navigation(editor);
        // The size is set before the layout because the height decides how many rows are visible
        // and have to be laid out.
        navigation.view()->resize(540, 620);
        editor->view();
        navigation.viewWillAppear(false);
        // Forces the layout now; left to a later turn of the event loop, it would fall outside the
        // clock.
        editor->tableView()->layoutIfNeeded();
        // Asks the editor itself for its row count, which proves that the whole file was listed
        // although only the visible rows are laid out.
        const qsizetype listed = editor->numberOfRowsInSection(editor->tableView(), 0);
        const auto end = Clock::now();
        if (listed != kEntries)
            state.SkipWithError("the playlist was not listed whole");
        const double seconds = std::chrono::duration<double>(end - start).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    g_editorSeconds = total / double(state.iterations());
}

// The store's read alone, to show what the editor adds to it.
void BM_StoreReadsPlaylist(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        // The returned list is a temporary that is destroyed at the end of this statement, so
        // freeing the entries is timed too.
        const qsizetype read = KDMusicPlayerPlaylists::loadPlaylistWithName(QStringLiteral("Big.m3u8")).size();
        const auto end = Clock::now();
        if (read != kEntries)
            state.SkipWithError("the playlist was not read whole");
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void BM_VLCParsesPlaylist(benchmark::State& state)
{
    const char* args[] = {"--quiet", "--no-video", "--aout=dummy", "--no-lua"};
    // The instance is made once, before any clock starts, so loading libVLC and its modules is not
    // charged to the parsing.
    libvlc_instance_t* vlc = libvlc_new(int(sizeof args / sizeof *args), args);
    const QByteArray path = QFile::encodeName(playlistPath());
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // A media object keeps its parse result, so every pass needs a new one to parse the file
        // again.
        libvlc_media_t* media = libvlc_media_new_path(vlc, path.constData());
        // Stays at -1 unless the parse is reported done, which sets it apart from a finished parse
        // that found no entries (0).
        int count = -1;
        // A return of 0 means only that the request was accepted. The parse runs on libVLC's own
        // threads, with a limit of 60,000 ms, and its status is polled below.
        if (media && libvlc_media_parse_with_options(media, libvlc_media_parse_local, 60000) == 0) {
            while (true) {
                const libvlc_media_parsed_status_t parsed = libvlc_media_get_parsed_status(media);
                if (parsed == libvlc_media_parsed_status_done) {
                    // The caller gets its own reference to the list and releases it after
                    // counting.
                    libvlc_media_list_t* items = libvlc_media_subitems(media);
                    count = items ? libvlc_media_list_count(items) : 0;
                    if (items)
                        libvlc_media_list_release(items);
                    break;
                }
                if (parsed == libvlc_media_parsed_status_failed || parsed == libvlc_media_parsed_status_timeout)
                    break;
                // A short sleep keeps the polling from taking a whole core, at the price of
                // noticing the end of the parse about 0.2 ms late.
                QThread::usleep(200);
            }
        }
        const auto end = Clock::now();
        // Released after the clock has stopped, so the teardown of 10,000 sub-items is not timed.
        if (media)
            libvlc_media_release(media);
        if (count != kEntries) {
            std::fprintf(stderr, "libVLC listed %d\n", count);
            state.SkipWithError("libVLC did not list every entry");
        }
        const double seconds = std::chrono::duration<double>(end - start).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    libvlc_release(vlc);
    g_vlcSeconds = total / double(state.iterations());
}

// Ten passes each, timed by the seconds that the functions report themselves.
BENCHMARK(BM_EditorOpensPlaylist)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StoreReadsPlaylist)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_VLCParsesPlaylist)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Written once before the benchmarks run, so no pass pays for creating the file.
    writePlaylist();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed only when both sides ran; with a filter one mean stays 0. An editor mean of 60 ms
    // against 50 ms prints 1.20.
    if (g_editorSeconds > 0 && g_vlcSeconds > 0)
        std::printf("editor / libVLC: %.2f (goal <= 1.5)\n", g_editorSeconds / g_vlcSeconds);
    return 0;
}
