// The servers screen after a change notification: the list re-reads the
// shared loader's three sections and lays out, with 200 manual servers and
// 50 discovered ones (25 media servers, 25 SMB hosts). Beside it, in the same
// run, the anchor: the same rows built by the loader alone, with no screen
// listening. The goal is a ratio of at most 2.

#include "access/dlna/KDDLNABrowser.h"
#include "access/KDCustomServersList.h"
#include "access/smb/KNSMB3Discoverer.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "sources/network/KDServersCommand.h"
#include "sources/network/KDServersLoader.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Even indices become SMB servers and odd ones FTP, so the manual list is split 100 to 100.
constexpr int kManual = 200;
// Keep this even: it is halved with integer division, 25 media servers and 25 SMB hosts. With 51
// the halves would still add up to 50, and the row checks, which use the full number, would fail.
constexpr int kDiscovered = 50;

// Made once per process: the manual servers (without passwords, so no
// keychain is involved) and the discovered servers.
void makeServers()
{
    // The static runs the lambda on the first call only. Later calls, from the other benchmark or
    // a repeated run of the same one, reuse the servers and the remembered result.
    static const bool made = [] {
        QList<KDCustomServerPtr> servers;
        for (int i = 0; i < kManual; ++i) {
            auto server = std::make_shared<KDCustomServer>();
            server->setUuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            server->setType(i % 2 ? KDCustomServerTypeFTP : KDCustomServerTypeSMB);
            server->setHost(QStringLiteral("10.1.%1.%2").arg(i / 200).arg(i % 200));
            // Indices divisible by 3 get an empty name, 67 of the 200, so the rows include servers
            // without a name of their own.
            server->setName(i % 3 ? QStringLiteral("Server %1").arg(i) : QString());
            servers.append(server);
        }
        KDCustomServersList::shared().setServers(servers);
        for (int i = 0; i < kDiscovered / 2; ++i) {
            KDDLNABrowser::shared().addServer(QStringLiteral("uuid:bench-%1").arg(i), QStringLiteral("Media %1").arg(i),
                                              QString(), QStringLiteral("http://127.0.0.1:9/d%1.xml").arg(i));
            KNSMB3Discoverer::shared().addServer(QStringLiteral("NAS%1").arg(i),
                                                 QUrl(QStringLiteral("smb://127.0.2.%1/").arg(i + 1)));
        }
        QElapsedTimer timer;
        timer.start();
        // Media servers may show up only once events are processed, so this pumps the event loop
        // until all 25 are listed or ten seconds have passed. The SMB hosts are not waited for;
        // they are counted once, right after.
        while (KDDLNABrowser::shared().mediaServers().size() < kDiscovered / 2 && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return KDDLNABrowser::shared().mediaServers().size() == kDiscovered / 2
            && KNSMB3Discoverer::shared().serversList().size() == kDiscovered / 2;
    }();
    if (!made)
        qFatal("could not make the servers of the benchmark");
}

qsizetype rowCount(const KDGroupedResultPtr& result)
{
    qsizetype rows = 0;
    for (const auto& section : result->sections())
        rows += section->items().size();
    return rows;
}

void BM_ServersListAfterNotification(benchmark::State& state)
{
    makeServers();
    QWidget window;
    window.resize(1024, 768);
    auto* column = KDServersCommand().controllerWithFrame(QRectF(0, 0, 1024, 768));
    // The window on the stack becomes the owner and deletes the column on return. Parenting comes
    // before show(), so that the column is shown along with the window.
    column->setParent(&window);
    window.show();
    auto* list = qobject_cast<KDGroupedCollectionViewHolder*>(column)->collectionView();
    // The first layout happens before the timed loop, so its cost is not counted.
    list->layoutIfNeeded();
    // 1 + 50 + 1 + 200 + 1 = 253 rows; the anchor expects the same number, which keeps the two
    // timings comparable.
    const qsizetype expected = 1 + kDiscovered + 1 + kManual + 1;
    for (auto _ : state) {
        foundation::NotificationCenter::defaultCenter().postNotification(
            KDCustomServersList::serverUpdatedNotification());
        // Layout is inside the timed loop, so work the notification leaves for the next layout is
        // measured too.
        list->layoutIfNeeded();
    }
    // Counted after the loop to stay out of the timing, so only the final state of the list is
    // checked.
    qsizetype rows = 0;
    for (const auto& section : list->sections())
        rows += section->items().size();
    if (rows != expected)
        state.SkipWithError("the list does not hold every row");
    state.SetItemsProcessed(state.iterations() * expected);
}
BENCHMARK(BM_ServersListAfterNotification)->Unit(benchmark::kMicrosecond);

void BM_AnchorRowsWithoutScreen(benchmark::State& state)
{
    makeServers();
    const std::shared_ptr<KDServersLoader> loader = KDGroupedLoader::loader<KDServersLoader>();
    const qsizetype expected = 1 + kDiscovered + 1 + kManual + 1;
    for (auto _ : state) {
        const KDGroupedResultPtr result = loader->getItems();
        // Keeps the compiler from dropping the result as unused.
        benchmark::DoNotOptimize(result);
        if (rowCount(result) != expected)
            state.SkipWithError("the loader does not build every row");
    }
    state.SetItemsProcessed(state.iterations() * expected);
}
BENCHMARK(BM_AnchorRowsWithoutScreen)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Settings in a private home; discovery stays on loopback.
    QTemporaryDir home;
    // The environment is set before QApplication is constructed, because Qt picks its platform
    // plugin there.
    qputenv("VANTROC_HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTROC_SSDP_DESTINATION", "127.0.0.1:9");
    qputenv("VANTROC_NETBIOS_DESTINATION", "127.0.0.1");
    qputenv("VANTROC_MDNS_DESTINATION", "127.0.0.1:9");
    QApplication app(argc, argv);
    foundation::AppHome::setPath(home.path());
    foundation::AppHome::ensure();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The shared objects are dropped while the application object and the temporary home still
    // exist; both go only when main returns.
    KDServersCommand::resetSharedLoader();
    KDDLNABrowser::resetShared();
    KNSMB3Discoverer::resetShared();
    KDCustomServersList::resetShared();
    return 0;
}
