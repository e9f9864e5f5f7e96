// Figures of the area split over a crowded city of synthetic places behind a fake map page that
// lists at most 120 places per view, nearest to its centre first: places found against places
// there, and searches made, for a plain search and for area split.
//
// The ideal tiling is computed from the places' true positions: the fewest cells of the same grid
// (the city square cut in four, and again, down to the minimum side) such that every cell holds
// fewer places than the full threshold. It is what a search that knew in advance where every
// place is would need; "searches / ideal" says how many times more searches the split made.
// The absolute floor, places / threshold, is printed too.
#include "config/MapSite.h"
#include "config/Settings.h"
#include "CrowdedCityPage.h"
#include "mapsearch/KeywordSearchDriver.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <QCoreApplication>
#include <QEventLoop>

namespace {

const AreaCells::GeoPoint Centre{30.2672, -97.7431};

struct Outcome
{
    int found = 0;
    int searches = 0;
};

// Leaves of the ideal tiling of `cell`: one when it holds fewer than the threshold or cannot be
// cut again, else the leaves of its quarters.
int idealLeaves(const QList<AreaCells::GeoPoint>& places, const AreaCells::Cell& cell,
                const AreaCells::Options& o)
{
    const double cosLat = std::cos(cell.centre.latitude * M_PI / 180);
    QList<AreaCells::GeoPoint> inside;
    for (const auto& p : places) {
        const double north = (p.latitude - cell.centre.latitude) * 111.32;
        const double east = (p.longitude - cell.centre.longitude) * 111.32 * cosLat;
        if (std::abs(north) <= cell.sideKm / 2 && std::abs(east) <= cell.sideKm / 2)
            inside << p;
    }
    const QList<AreaCells::Cell> quarters = AreaCells::Split(cell, o);
    if (inside.size() < o.fullThreshold || quarters.isEmpty())
        return 1;
    int n = 0;
    for (const auto& q : quarters)
        n += idealLeaves(inside, q, o);
    return n;
}

Outcome run(int places, bool split)
{
    CrowdedCityPage page(Centre, places, 2.0, 5.0);
    OneTaskStore store;
    KeywordSearchDriver::Options o;
    o.delayScale = 0.0001;
    o.searchButtonTimeoutMs = 5000;
    if (split) {
        auto s = std::make_shared<AreaSplitSetup>();
        s->startPoints = [](const KeywordTask&) {
            return PlaceCentres::StartPoints{AreaCells::PlaceKind::City, {Centre}};
        };
        s->cells = std::make_shared<MemoryCells>();
        s->tally = [&page] { return page.tally(); };
        s->waitIdle = [](int, const std::stop_token&) { return true; };
        o.areaSplit = s;
    }
    KeywordSearchDriver driver(page, store, o);
    QEventLoop loop;
    QObject::connect(&driver, &KeywordSearchDriver::runFinished, &loop, &QEventLoop::quit);
    driver.StartSearch();
    loop.exec();
    return {page.distinctFound(), page.searches()};
}

void BM_CrowdedCity(benchmark::State& state)
{
    const int places = static_cast<int>(state.range(0));
    Outcome plain, split;
    for (auto _ : state) {
        plain = run(places, false);
        split = run(places, true);
    }
    const AreaCells::Options options;
    const CrowdedCityPage city(Centre, places, 2.0, 5.0);
    int ideal = 0;
    for (const auto& c : AreaCells::FirstCells(AreaCells::PlaceKind::City, {Centre}, options))
        ideal += idealLeaves(city.places(), c, options);
    const double bound = ideal;
    const double floor = std::ceil(places / double(options.fullThreshold));
    state.counters["places"] = places;
    state.counters["plain_found"] = plain.found;
    state.counters["plain_searches"] = plain.searches;
    state.counters["split_found"] = split.found;
    state.counters["split_searches"] = split.searches;
    state.counters["split_found_share"] = 100.0 * split.found / places;
    state.counters["searches_over_ideal"] = split.searches / bound;
    std::printf(
        "crowded city of %d places: plain search found %d (%.1f %%) in %d search; area split found %d "
        "(%.1f %%) in %d searches; ideal tiling %.0f searches (floor %.0f), ratio %.2f\n",
        places, plain.found, 100.0 * plain.found / places, plain.searches, split.found,
        100.0 * split.found / places, split.searches, bound, floor, split.searches / bound);
}
BENCHMARK(BM_CrowdedCity)->Arg(1000)->Arg(3000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    MapSite::SetBase(QStringLiteral("http://127.0.0.1:1"));
    Settings::setSearchDelayMinSeconds(1);
    Settings::setSearchDelayMaxSeconds(2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
