// One layout pass of the browser's list layouts (prepareLayout and the
// attributes of the whole content) over 10,000 items in each view mode.

#include "browser/KDDefaultGroupedLayout.h"
#include "browser/KDDefaultPlainLayout.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/CollectionView.h"
#include "settings/KDGeneralSettings.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

// Each benchmark hands a new layout and its section sizes to runPasses, which puts them into a
// shown collection view over CountsSource. The view is built and loaded before the timed loop, so
// the clock covers only calls made directly on the layout. The view mode travels through the
// shared settings object, which is why every run sets it before creating its view. main has to
// redirect the home directory before any benchmark touches those settings.
constexpr int kItems = 10000;

class CountsSource : public ui::CollectionViewDataSource {
public:
    QList<int> counts;
    int numberOfSectionsInCollectionView(ui::CollectionView*) override { return int(counts.size()); }
    // QList::value gives 0 for a section outside the list, so a stray index reads as an empty
    // section.
    int numberOfItemsInSection(ui::CollectionView*, int section) override { return counts.value(section); }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* view, const ui::IndexPath& indexPath) override
    {
        return view->dequeueReusableCell(QStringLiteral("cell"), indexPath);
    }
};

// A column view that offers the row opened in the next column.
class SelectingCollectionView : public ui::CollectionView, public KDCollectionViewTemplateProtocol {
public:
    using ui::CollectionView::CollectionView;
    // Starts empty; runPasses fills it only for the minimized run, before the view gets its data.
    std::optional<ui::IndexPath> selectedRow;
    KDCollectionViewTemplateDelegate* hierarchyDelegate() const override { return nullptr; }
    void setHierarchyDelegate(KDCollectionViewTemplateDelegate*) override {}
    std::optional<ui::IndexPath> selected() const override { return selectedRow; }
    void setSelected(std::optional<ui::IndexPath> selected) override { selectedRow = selected; }
};

// viewMode: 1 icons, 2 tiles, 3 list; minimized: a row is opened elsewhere.
void runPasses(benchmark::State& state, KDCollectionViewLayout* layout, const QList<int>& counts, int viewMode,
               bool minimized, int width)
{
    KDGeneralSettings::shared().setViewMode(viewMode);
    // Declared before host so that it is destroyed after it: the view is a child of host and holds
    // a pointer to this source.
    CountsSource source;
    source.counts = counts;
    QWidget host;
    host.resize(1600, 1200);
    host.show();
    auto* view = new SelectingCollectionView(layout, &host);
    if (minimized)
        view->selectedRow = ui::IndexPath{0, kItems / 2};
    view->registerCellClass(QStringLiteral("cell"), [] { return new ui::CollectionViewCell; });
    view->setGeometry(0, 0, width, 1000);
    view->show();
    view->setDataSource(&source);
    view->reloadData();

    // Kept outside the loop so the count from the last pass can still be reported as a counter.
    qint64 returned = 0;
    for (auto _ : state) {
        layout->prepareLayout();
        const QSizeF content = layout->collectionViewContentSize();
        // Reaches one content size beyond each edge: a width of 1000 gives x from -1000 to 2001.
        // The extra 1 keeps the rectangle from being empty when the content has no size.
        const QRectF all(-content.width(), -content.height(), 3 * content.width() + 1, 3 * content.height() + 1);
        const QList<ui::LayoutAttributesPtr> attributes = layout->layoutAttributesForElementsInRect(all);
        returned = attributes.size();
        benchmark::DoNotOptimize(returned);
    }
    state.counters["attributes"] = double(returned);
    // Counts kItems per pass without looking at the source, so the sizes in counts must add up to
    // 10,000, as 1 x 10,000 and 100 x 100 do.
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_PlainIcons(benchmark::State& state)
{
    runPasses(state, new KDDefaultPlainLayout, {kItems}, 1, false, 1024);
}
void BM_PlainTiles(benchmark::State& state)
{
    runPasses(state, new KDDefaultPlainLayout, {kItems}, 2, false, 1024);
}
void BM_PlainList(benchmark::State& state)
{
    runPasses(state, new KDDefaultPlainLayout, {kItems}, 3, false, 1024);
}
void BM_PlainMinimized(benchmark::State& state)
{
    runPasses(state, new KDDefaultPlainLayout, {kItems}, 1, true, 80);
}
void BM_GroupedList(benchmark::State& state)
{
    // 100 sections of 100 items.
    runPasses(state, new KDDefaultGroupedLayout, QList<int>(100, kItems / 100), 3, false, 1024);
}

BENCHMARK(BM_PlainIcons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMinimized)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupedList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The view-mode setting is written to the user defaults: keep them in a
    // private home, never the user's own.
    QTemporaryDir home;
    qputenv("VANTROC_HOME", home.path().toUtf8());
    // Qt picks its platform plugin while QApplication is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    foundation::AppHome::setPath(home.path());
    foundation::AppHome::ensure();
    // Removes the benchmark flags it knows from argv; whatever is left over then makes the next
    // check end the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Drops the shared settings while app and the temporary home still exist; both are destroyed
    // when main returns.
    KDGeneralSettings::resetShared();
    return 0;
}
