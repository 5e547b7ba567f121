// The Videos root over a Documents folder of 5,000 videos, each with a
// subtitle file beside it: the time from opening the list until the loader
// is done and the list has taken every row and laid them out; and the
// loader alone (listing, records, subtitle matching, rows) against a
// delegate that only counts. Beside them, in the same run, the anchor: the
// shell listing the same folder unsorted and sorting the names in version
// order (`ls -f | sort -V`), which reads the names and nothing else.

#include "browser/KDCollectionView.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/AppHome.h"
#include "settings/KDDLNASettings.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/local/KDBrowseLocalLoader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kVideos = 5000;
constexpr int kRootEntries = 3;

// Made once per process in the private home's Documents folder.
void makeDocuments()
{
    static const bool made = [] {
        const QDir documents(foundation::AppHome::documentsPath());
        if (!documents.mkpath(QStringLiteral(".")))
            return false;
        for (int i = 0; i < kVideos; ++i) {
            for (const char* pattern : {"Episode %1.mkv", "Episode %1.srt"}) {
                QFile file(documents.filePath(QString::fromLatin1(pattern).arg(i)));
                if (!file.open(QIODevice::WriteOnly))
                    return false;
            }
        }
        return true;
    }();
    if (!made)
        qFatal("could not create the benchmark folder");
}

class CountingList : public KDPlainLoaderDelegate {
public:
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override { rows += items.size(); }
    void loaderResultUpdated() override {}
    void loaderReinitWithLoader(KDPlainLoaderPtr) override {}
    qsizetype rows = 0;
};

bool everyVideoHasItsSubtitle(const QList<KDPlainCollectionViewElementPtr>& items)
{
    int videos = 0;
    for (const KDPlainCollectionViewElementPtr& element : items) {
        const KDMediaInfoPtr media = element->value() ? element->value()->mediaInfo() : nullptr;
        if (!media)
            continue;
        if (media->subtitles().size() != 1)
            return false;
        ++videos;
    }
    return videos == kVideos;
}

void BM_VideosRootOpensAndSettles(benchmark::State& state)
{
    makeDocuments();
    KDDLNASettings::shared().setCurrentSortingFlag(int(state.range(0)));
    QWidget host;
    host.resize(1024, 768);
    host.show();
    const auto command = KDBrowseLocalCommand::videoCommandWithFolder(QString());

    for (auto _ : state) {
        auto* holder = static_cast<KDPlainCollectionViewHolder*>(command->controllerWithFrame(QRectF(0, 0, 1024, 768)));
        holder->setParent(&host);
        holder->show();
        while (holder->loader()->result() != KDLoaderResultDone)
            QCoreApplication::processEvents();
        holder->collectionView()->layoutIfNeeded();
        benchmark::DoNotOptimize(holder->items().size());

        state.PauseTiming();
        if (holder->items().size() != kVideos + kRootEntries || !everyVideoHasItsSubtitle(holder->items()))
            state.SkipWithError("the list did not get every video with its subtitle");
        delete holder;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kVideos);
}
// 0: automatic (the list sorts by name with the index); 1: no sorting.
BENCHMARK(BM_VideosRootOpensAndSettles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VideosRootLoaderOnly(benchmark::State& state)
{
    makeDocuments();
    KDDLNASettings::shared().setCurrentSortingFlag(KDDLNASortingFlagAuto);
    for (auto _ : state) {
        CountingList list;
        auto loader = KDBrowseLocalLoader::loaderWithBrowseType(KDBrowseLocalCommand::BrowseTypeVideos, QString());
        loader->setDelegate(&list);
        loader->start();
        while (loader->result() != KDLoaderResultDone)
            QCoreApplication::processEvents();
        if (list.rows != kVideos + kRootEntries)
            state.SkipWithError("the loader did not deliver every row");
    }
    state.SetItemsProcessed(state.iterations() * kVideos);
}
BENCHMARK(BM_VideosRootLoaderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnchorLsSortV(benchmark::State& state)
{
    makeDocuments();
    const QString documents = foundation::AppHome::documentsPath();
    for (auto _ : state) {
        // The folder goes in as the script's $1, never as script text.
        const int status = QProcess::execute(QStringLiteral("/bin/sh"),
                                             {QStringLiteral("-c"), QStringLiteral("ls -f -- \"$1\" | sort -V >/dev/null"),
                                              QStringLiteral("sh"), documents});
        if (status != 0)
            state.SkipWithError("ls -f | sort -V failed");
    }
    state.SetItemsProcessed(state.iterations() * kVideos);
}
// Real time: the work happens in child processes.
BENCHMARK(BM_AnchorLsSortV)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Settings and the Documents folder live in a private home.
    QTemporaryDir home;
    qputenv("VANTROC_HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    foundation::AppHome::setPath(home.path());
    foundation::AppHome::ensure();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KDDLNASettings::resetShared();
    return 0;
}
