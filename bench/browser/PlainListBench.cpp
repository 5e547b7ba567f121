// A plain list receiving 10,000 rows in batches of 100 from its loader,
// sorted by name with the alphabet index on: the time until the list has
// settled (every batch applied, the loader done and a layout pass run).

#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDPlainLoader.h"
#include "settings/KDDLNASettings.h"

#include <QList>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

constexpr int kRows = 10000;
constexpr int kBatch = 100;

// Hands the rows it is given to its list when told to.
class BenchLoader : public KDPlainLoader {
public:
    using KDPlainLoader::addItems;
    using KDPlainLoader::updateResult;
};

// Rows in a fixed shuffled order: one folder in ten, names with numbers.
QList<KDListViewElementPtr> makeRows()
{
    QList<KDListViewElementPtr> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        const bool folder = i % 10 == 0;
        const QString name = QStringLiteral("%1 track %2").arg(QChar(char16_t(u'a' + i % 26))).arg(i);
        rows.append(KDListViewElement::elementWithName(
            name, folder ? QStringLiteral("%icons%/folder.png") : QStringLiteral("%icons%/file.png"), nullptr,
            QStringLiteral("KDDefaultCell"), nullptr));
    }
    std::mt19937 random(7);
    std::shuffle(rows.begin(), rows.end(), random);
    return rows;
}

void BM_PlainListSortedBatches(benchmark::State& state)
{
    KDDLNASettings::shared().setCurrentSortingFlag(KDDLNASortingFlagAuto);
    const QList<KDListViewElementPtr> rows = makeRows();
    QWidget host;
    host.resize(1024, 768);
    host.show();

    for (auto _ : state) {
        auto loader = std::make_shared<BenchLoader>();
        auto* holder = new KDPlainCollectionViewHolder(QRectF(0, 0, 1024, 768), loader, {}, &host);
        holder->show();
        for (int i = 0; i < kRows; i += kBatch)
            loader->addItems(rows.mid(i, kBatch));
        loader->updateResult(KDLoaderResultDone);
        holder->collectionView()->layoutIfNeeded();
        benchmark::DoNotOptimize(holder->items().size());

        state.PauseTiming();
        if (holder->items().size() != kRows || !holder->alphabetLine())
            state.SkipWithError("the list did not take every row sorted");
        delete holder;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_PlainListSortedBatches)->Unit(benchmark::kMillisecond);

} // namespace
