// Map result body → merchant records, MB/s on one core.
#include "mapsearch/MapResultParser.h"
#include "ReferenceMapReader.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <QFile>

namespace {

QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(TREVASKO_FIXTURES "/gmaps/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing fixture %s\n", name);
        std::exit(1);
    }
    return f.readAll();
}

// The share of the place detail texts that the records of a body fill, in per cent.
double detailsFilled(const LeadList& list)
{
    int filled = 0;
    int total = 0;
    for (const LeadPtr& r : list)
        for (const QString& v :
             {r->Rating(), r->ReviewCount(), r->PriceLevel(), r->ReviewsUrl(), r->OpeningHours(),
              r->StatusLine(), r->TimeZone(), r->PlaceId(), r->KnowledgeGraphId(), r->Street(), r->City(),
              r->PostalCode(), r->State(), r->CountryCode(), r->InternationalPhone(), r->MainCategory()}) {
            ++total;
            filled += v.isEmpty() ? 0 : 1;
        }
    return total ? 100.0 * filled / total : 0;
}

void parse(benchmark::State& state, const QByteArray& body)
{
    const MapResultParser& parser = MapResultParser::Instance();
    qsizetype records = 0;
    for (auto _ : state) {
        const LeadList list = parser.ProcessData(body);
        records = list.size();
        benchmark::DoNotOptimize(list.constData());
    }
    if (records != 20)
        state.SkipWithError("the body did not give 20 records");
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["records/s"] =
        benchmark::Counter(double(state.iterations() * records), benchmark::Counter::kIsRate);
    state.counters["body_KB"] = double(body.size()) / 1024.0;
    state.counters["details_filled_%"] = detailsFilled(parser.ProcessData(body));
}

// The browser's envelope around 20 results, of the usual size.
void BM_ProcessData_Enveloped20(benchmark::State& state)
{
    static const QByteArray body = fixture("search_enveloped_coffee-athens.txt");
    parse(state, body);
}
BENCHMARK(BM_ProcessData_Enveloped20)->Unit(benchmark::kMicrosecond);

// The bare Athens body (older layout, full place arrays).
void BM_ProcessData_Athens(benchmark::State& state)
{
    static const QByteArray body = fixture("gosom_search_tbm-map_2024-12_coffee-athens.json");
    parse(state, body);
}
BENCHMARK(BM_ProcessData_Athens)->Unit(benchmark::kMicrosecond);

// The reference's unwrapping alone (every document built in full), to see what the one pass saves.
void BM_ReferenceDocuments_Enveloped20(benchmark::State& state)
{
    static const QByteArray body = fixture("search_enveloped_coffee-athens.txt");
    for (auto _ : state) {
        const QList<QJsonDocument> docs = ReferenceMapReader::Documents(body);
        benchmark::DoNotOptimize(docs.constData());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ReferenceDocuments_Enveloped20)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
