// Figures of the location catalogue and the keyword task addition.
#include "common/OrnUtils.h"
#include "config/DataPaths.h"
#include "keywords/KeywordTaskBuilder.h"
#include "keywords/LocationTreeModel.h"
#include "model/ShownKeywordTasks.h"
#include "storage/CatalogueBuilder.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "storage/LocationCatalogue.h"
#include "storage/SqlCipherConnection.h"

#include <QTemporaryDir>

#if __has_include(<QTreeView>)
#include <QApplication>
#include <QTreeView>
// Widgets are optional: with this macro the tree view benchmark is compiled and main creates a
// QApplication, while without it the other benchmarks run with no application object at all.
#define TREVASKO_BENCH_WIDGETS 1
#endif

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

// One data folder for the whole run, with a key and a built catalogue.
struct Setup
{
    // Lives as long as the static Setup, so the folder with the key and the databases is removed
    // only when the program ends.
    QTemporaryDir dir;
    // Stays false when the key or the catalogue could not be prepared; benchmarks that need both
    // test it and skip themselves.
    bool ok = false;
    Setup()
    {
        // Set before the data paths are initialised, so that a folder looked up through the XDG
        // variable falls inside the temporary directory and not in the user's own data.
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        DataPaths::Init();
        // The key comes first because the catalogue is tried only when the key loaded: && stops at
        // the first failure.
        ok = DatabaseKey::EnsureLoaded() &&
             CatalogueBuilder::EnsureCatalogue() != CatalogueBuilder::Outcome::Failed;
        LeadStore::InitializeDatabase();
    }
};

Setup& setup()
{
    // Built on the first call, by whichever benchmark asks first, and shared by the later ones;
    // the preparation falls outside the timed loops because the callers test ok before they start.
    static Setup s;
    return s;
}

void BM_BuildCatalogue(benchmark::State& state)
{
    if (!setup().ok) {
        // SkipWithError only marks the run as failed and does not leave the function, so the
        // return is needed to keep the loop from starting.
        state.SkipWithError("set-up failed");
        return;
    }
    const auto source = CatalogueBuilder::Delivered();
    // A file of its own, so that building here leaves the catalogue prepared in Setup alone.
    const QString path = setup().dir.filePath(QStringLiteral("bench-build.db"));
    for (auto _ : state) {
        QString error;
        if (!CatalogueBuilder::Build(source, path, DatabaseKey::hex(), &error))
            state.SkipWithError(qPrintable(error));
    }
}
BENCHMARK(BM_BuildCatalogue)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole catalogue into the caches: 250 countries, 5,308 states, 152,970 cities.
void BM_LoadAllLocationData(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        const QString error = LocationCatalogue::LoadAllLocationData();
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
    }
    // Read from the caches after the loop, so the figure shows what the last load really put
    // there.
    state.counters["cities"] = static_cast<double>(LocationCatalogue::Current()->stateOfCity.size());
}
BENCHMARK(BM_LoadAllLocationData)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first fill of the tree, and reading every top-level row as a view would.
void BM_InitLocationTree(benchmark::State& state)
{
    if (!LocationCatalogue::IsLoaded())
        LocationCatalogue::LoadAllLocationData();
    // Taken once before the loop, so the timed part covers the model only and not the loading of
    // the catalogue.
    const auto caches = LocationCatalogue::Current();
    for (auto _ : state) {
        // A new model in each pass keeps every fill a first fill; its construction and destruction
        // are timed with it.
        LocationTreeModel model;
        model.InitLocationTree(caches);
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex i = model.index(r, 0);
            // Without DoNotOptimize the compiler could drop reads whose results nobody uses.
            benchmark::DoNotOptimize(i.data());
            benchmark::DoNotOptimize(model.hasChildren(i));
        }
    }
}
BENCHMARK(BM_InitLocationTree)->Unit(benchmark::kMicrosecond);

#ifdef TREVASKO_BENCH_WIDGETS
// The first fill as the window sees it: the model filled, a tree view laid out and painted.
void BM_TreeView_FirstFill(benchmark::State& state)
{
    if (!LocationCatalogue::IsLoaded())
        LocationCatalogue::LoadAllLocationData();
    const auto caches = LocationCatalogue::Current();
    for (auto _ : state) {
        // Creating, sizing and showing the empty view stays off the clock; the events are
        // processed here too, so that the work of showing the window is not charged to the fill.
        state.PauseTiming();
        auto view = std::make_unique<QTreeView>();
        view->setHeaderHidden(true);
        view->setUniformRowHeights(true);
        view->resize(340, 600);
        view->show();
        QCoreApplication::processEvents();
        LocationTreeModel model;
        state.ResumeTiming();
        model.InitLocationTree(caches);
        view->setModel(&model);
        // repaint() paints at once, whereas update() would only queue the painting for an event
        // loop that does not run inside the timed part.
        view->repaint();
        state.PauseTiming();
        // The view must go before the model it points to. Left to the end of the scope, the model
        // would be destroyed first, being declared later.
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TreeView_FirstFill)->Unit(benchmark::kMillisecond);
#endif

// Opening the largest country (United States: 66 states, 16,731 cities).
void BM_OpenLargestCountry(benchmark::State& state)
{
    if (!LocationCatalogue::IsLoaded())
        LocationCatalogue::LoadAllLocationData();
    const auto caches = LocationCatalogue::Current();
    for (auto _ : state) {
        // Each pass needs a country that has not been opened yet, so a new model is filled and the
        // country looked up off the clock; only the opening and the row count are timed.
        state.PauseTiming();
        auto model = std::make_unique<LocationTreeModel>();
        model->InitLocationTree(caches);
        const QModelIndex usa = model->findCountry(QStringLiteral("USA"));
        state.ResumeTiming();
        model->EnsureCountryLoaded(usa);
        benchmark::DoNotOptimize(model->rowCount(usa));
        state.PauseTiming();
        // Freeing the model and its rows is kept out of the figure.
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenLargestCountry)->Unit(benchmark::kMillisecond);

// 2000 ticked cities, in the window's tree.
QList<LocationTreeModel::Place> twoThousandCities(LocationTreeModel& model)
{
    const QModelIndex usa = model.findCountry(QStringLiteral("USA"));
    model.EnsureCountryLoaded(usa);
    int ticked = 0;
    // Both loops test the same counter, which grows with each ticked row, so ticking stops at
    // exactly 2000 even in the middle of a state.
    for (int s = 0; s < model.rowCount(usa) && ticked < 2000; ++s) {
        const QModelIndex st = model.index(s, 0, usa);
        // Starts at row 1, so the first row under a state is never ticked: a state with 31 rows
        // adds 30 ticks.
        for (int c = 1; c < model.rowCount(st) && ticked < 2000; ++c, ++ticked)
            model.setData(model.index(c, 0, st), Qt::Checked, Qt::CheckStateRole);
    }
    return model.Checked();
}

// Adding 10 keywords x 2000 places: the pool thread's work (building 20,000 tasks, one
// AddKeywordTasks batch, reading the pending list back) and the UI thread's share.
void BM_AddTasks_10x2000(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    if (!LocationCatalogue::IsLoaded())
        LocationCatalogue::LoadAllLocationData();
    const auto caches = LocationCatalogue::Current();
    LocationTreeModel model;
    model.InitLocationTree(caches);
    const auto places = twoThousandCities(model);
    QStringList keywords;
    for (int i = 0; i < 10; ++i)
        keywords << QStringLiteral("keyword %1").arg(i);
    double uiSeconds = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        // The task table is emptied off the clock, so rows stored by the previous pass are not
        // there when the batch is added. The inner block keeps this separate connection no longer
        // than the deletion needs it.
        state.PauseTiming();
        {
            SqlCipherConnection db;
            db.open(DataPaths::leadDatabase(), DatabaseKey::hex());
            db.exec(QStringLiteral("DELETE FROM keywordlist;"));
        }
        state.ResumeTiming();
        // Pool thread.
        const auto built = KeywordTaskBuilder::Build(keywords, places, *caches, ShownKeywordTasks::pendingSet,
                                                     OrnUtils::GetLocalTimeString());
        LeadStore::AddKeywordTasks(built.tasks);
        const auto list =
            LeadStore::SearchKeywordTaskRows(std::nullopt, std::nullopt, {}, {}, TaskStatus::Pending);
        // UI thread: the list replaced and the pending keys rebuilt.
        const auto t0 = std::chrono::steady_clock::now();
        // Measured with a clock of its own, because the benchmark's time covers the pool thread's
        // work and this share together; here both run one after the other on the same thread.
        ShownKeywordTasks::Load(list);
        QSet<QString> pending;
        pending.reserve(list.size());
        for (const auto& r : ShownKeywordTasks::Current()->Items())
            pending.insert(r->Uniqueid());
        uiSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        shown = list.size();
    }
    state.counters["tasks"] = static_cast<double>(shown);
    // Mean per pass in milliseconds: 0.09 s summed over 3 passes gives 30 ms.
    state.counters["ui_thread_ms"] = 1000.0 * uiSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AddTasks_10x2000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
#ifdef TREVASKO_BENCH_WIDGETS
    // The platform plugin is chosen when QApplication is constructed, so this has to come before
    // it. The offscreen plugin needs no display, and a value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv; anything left over is reported and ends the
    // run, so a mistyped option does not pass unnoticed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
