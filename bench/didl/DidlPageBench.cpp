// The CPU work the DLNA browser does for one page of a saved minidlna answer
// (30 video objects): the SOAP envelope, the DIDL-Lite inside it and the
// content analysis into items, alone and together; and one object with very
// many attributes. The network and the server are left out, so the figures
// do not move with the machine's load.
//   build/bench/bench_didl
#include "access/dlna/KNContentAnalyzer.h"
#include "platform/upnp/Didl.h"
#include "platform/upnp/Soap.h"

#include "../BenchPaths.h"

#include <benchmark/benchmark.h>

#include <QFile>

namespace {

const QByteArray& page()
{
    static const QByteArray body = [] {
        QFile file(benchpaths::didlPage());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return body;
}

QString result()
{
    return upnp::parseSoapResponse(page(), QStringLiteral("Browse")).arguments.value(QStringLiteral("Result"));
}

void BM_SoapEnvelope(benchmark::State& state)
{
    for (auto _ : state) {
        const upnp::SoapResponse response = upnp::parseSoapResponse(page(), QStringLiteral("Browse"));
        if (!response.ok)
            state.SkipWithError("the saved page does not read");
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(BM_SoapEnvelope);

void BM_DidlObjects(benchmark::State& state)
{
    const QString didl = result();
    for (auto _ : state) {
        const auto objects = upnp::parseDidl(didl);
        if (!objects || objects->size() != 30)
            state.SkipWithError("the saved page does not hold 30 objects");
        benchmark::DoNotOptimize(objects);
    }
}
BENCHMARK(BM_DidlObjects);

void BM_Analysis(benchmark::State& state)
{
    const auto objects = upnp::parseDidl(result());
    const QString ip = QStringLiteral("169.254.77.2");
    for (auto _ : state)
        for (const upnp::MediaObject& object : *objects)
            benchmark::DoNotOptimize(KNContentAnalyzer::analyze(object, ip));
}
BENCHMARK(BM_Analysis);

// Everything between the answer's body and the page's items.
void BM_WholePage(benchmark::State& state)
{
    const QString ip = QStringLiteral("169.254.77.2");
    for (auto _ : state) {
        const upnp::SoapResponse response = upnp::parseSoapResponse(page(), QStringLiteral("Browse"));
        const auto objects = upnp::parseDidl(response.arguments.value(QStringLiteral("Result")));
        if (!objects)
            state.SkipWithError("the saved page does not read");
        for (const upnp::MediaObject& object : *objects)
            benchmark::DoNotOptimize(KNContentAnalyzer::analyze(object, ip));
    }
}
BENCHMARK(BM_WholePage);

// One object whose tag carries many distinct attributes, as a hostile
// server may send: the reader's time grows with their count, not its square.
void BM_ManyAttributes(benchmark::State& state)
{
    QString didl = QStringLiteral("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"1\"");
    for (int64_t i = 0; i < state.range(0); ++i)
        didl += QStringLiteral(" a%1=\"v\"").arg(i);
    didl += QStringLiteral("/></DIDL-Lite>");
    for (auto _ : state) {
        const auto objects = upnp::parseDidlQuickly(didl);
        if (!objects || objects->size() != 1)
            state.SkipWithError("the object does not read");
        benchmark::DoNotOptimize(objects);
    }
}
BENCHMARK(BM_ManyAttributes)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
