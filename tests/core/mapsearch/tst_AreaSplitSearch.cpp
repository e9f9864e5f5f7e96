// The search driver splitting full searches into map cells, against a fake page over a crowded
// city of synthetic places and a fast clock: when to split, where the recursion stops, resume and
// duplicates across cells.
#include "common/RunLog.h"
#include "config/MapSite.h"
#include "config/Settings.h"
#include "CrowdedCityPage.h"
#include "mapsearch/KeywordSearchDriver.h"
#include "mapsearch/KeywordTaskStore.h"
#include "storage/DatabaseKey.h"
#include "storage/KeywordCellStore.h"
#include "storage/LeadStore.h"
#include "TestSupport.h"

#include <map>
#include <mutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The same point goes to the fake page and, through startPoints, to the driver, so the cells are
// laid out around the place where the synthetic city stands.
const AreaCells::GeoPoint Centre{30.2672, -97.7431};

// Returns the setup still writable, so a test can change limits or start points before fast()
// hands it to the driver as const. The tally lambda keeps a reference to page, so the page must
// outlive every driver using this setup; the tests declare the page first for that reason.
std::shared_ptr<AreaSplitSetup> setupFor(CrowdedCityPage& page, std::shared_ptr<IAreaCellStore> cells)
{
    auto s = std::make_shared<AreaSplitSetup>();
    // The place counts in the tests are chosen around this number: 80 places stay under it, while
    // 500 and more exceed it.
    s->options.fullThreshold = 100;
    // The first cells have half this side: four cells of 5 km at depth 0, then 2.5 km at depth 1
    // and 1.25 km at depth 2.
    s->options.citySideKm = 10;
    s->options.minSideKm = 0.5;
    s->options.maxDepth = 6;
    s->startPoints = [](const KeywordTask&) {
        return PlaceCentres::StartPoints{AreaCells::PlaceKind::City, {Centre}};
    };
    s->cells = std::move(cells);
    s->tally = [&page] { return page.tally(); };
    // Reports the page as idle at once, so no test time goes into waiting for it to settle.
    s->waitIdle = [](int, const std::stop_token&) { return true; };
    return s;
}

KeywordSearchDriver::Options fast(std::shared_ptr<const AreaSplitSetup> split)
{
    KeywordSearchDriver::Options o;
    // Shrinks the one-second delay set in init() to half a millisecond, which keeps runs of many
    // cell searches short.
    o.delayScale = 0.0005;
    o.searchButtonTimeoutMs = 5000;
    o.areaSplit = std::move(split);
    return o;
}

// The spy is connected before StartSearch so that an early runFinished is not missed, and wait()
// runs the event loop that delivers the driver's signals. True only means that the run ended in
// time, not how it ended, so callers check the task status as well.
bool runToEnd(KeywordSearchDriver& driver, int ms = 60000)
{
    QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
    driver.StartSearch();
    return finished.wait(ms);
}

} // namespace

// Each test builds a page, a one-task store and a cell store, runs a real driver over them and
// then compares what the page was asked for with what the cell store holds. The number of searches
// is the main evidence: one for the plain search plus one for each cell.
class tst_AreaSplitSearch : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test. The delay settings, the site base and the log are shared by the whole
    // process, so they are set again here and nothing carries over from the previous test.
    void init()
    {
        RunLog::Clear();
        Settings::setSearchDelayMinSeconds(1);
        Settings::setSearchDelayMaxSeconds(2);
        MapSite::SetBase(QStringLiteral("http://127.0.0.1:1"));
    }

    void aListBelowTheThresholdIsNotSplit()
    {
        CrowdedCityPage page(Centre, 80, 2, 5);
        OneTaskStore store;
        auto cells = std::make_shared<MemoryCells>();
        KeywordSearchDriver driver(page, store, fast(setupFor(page, cells)));
        QVERIFY(runToEnd(driver));
        QCOMPARE(page.searches(), 1);
        // No cells may be stored either; leftover rows would make a later run take the task for a
        // split one.
        QVERIFY(cells->all().isEmpty());
        QCOMPARE(store.status(), TaskStatus::Done);
    }

    void aFullCitySearchIsSplitUntilEveryCellIsBelowTheThreshold()
    {
        CrowdedCityPage page(Centre, 1500, 1.5, 4.5);
        OneTaskStore store;
        auto cells = std::make_shared<MemoryCells>();
        KeywordSearchDriver driver(page, store, fast(setupFor(page, cells)));
        QList<std::pair<int, int>> cellProgress;
        QList<int> estimates;
        connect(&driver, &KeywordSearchDriver::cellProgressChanged, this, [&](int done, int total, int left) {
            cellProgress << std::pair{done, total};
            estimates << left;
        });
        QVERIFY(runToEnd(driver));
        QCOMPARE(store.status(), TaskStatus::Done);

        // The plain search is capped; the cells find nearly every place.
        QVERIFY2(page.distinctFound() >= 0.95 * page.placeCount(),
                 qPrintable(QString::number(page.distinctFound())));
        // A cell that turns out to be full keeps its own row and search, and its quarters add
        // theirs, so rows and cell searches match one to one.
        QCOMPARE(page.searches(), 1 + static_cast<int>(cells->all().size()));
        int newPlaces = 0;
        for (const auto& c : cells->all()) {
            QVERIFY(c.status == TaskStatus::Done);
            // A full cell was cut in four: its quarters follow it one level deeper.
            newPlaces += c.newCount;
            QVERIFY(c.newCount <= c.found);
        }
        // Depth 1 exists only if one of the first four cells was itself full, so this proves the
        // splitting recursed.
        QVERIFY(cells->maxDepth() >= 1);
        // Places several cells show are new only once.
        QCOMPARE(newPlaces + CrowdedCityPage::ListCap, page.distinctFound());
        // The plain search comes first and has no "/@" part in its address; the cell searches that
        // follow keep the same search text and add it.
        const QStringList loads = page.loads();
        QVERIFY(!loads.first().contains(QStringLiteral("/@")));
        QVERIFY(loads.at(1).startsWith(QStringLiteral("http://127.0.0.1:1/maps/search/cafe+in+Austin")));
        QVERIFY(loads.at(1).contains(QStringLiteral("/@")));
        QVERIFY(!cellProgress.isEmpty());
        QCOMPARE(cellProgress.last(), std::pair(0, 0)); // cleared once the task is done
        // The cells settle one by one, and every estimate after the first search is one.
        for (qsizetype i = 1; i + 1 < cellProgress.size(); ++i)
            QVERIFY(cellProgress[i].first >= cellProgress[i - 1].first ||
                    cellProgress[i].second > cellProgress[i - 1].second);
        // The last entry belongs to the final reset and is left out. Stepping back from end()
        // needs a non-empty list, which the check on cellProgress ensures, since one lambda fills
        // both lists.
        QVERIFY(std::all_of(estimates.begin(), estimates.end() - 1, [](int s) { return s >= 0; }));
        const QStringList log = TestSupport::drainLog();
        QVERIFY(log.join('\n').contains(QStringLiteral("new")));
    }

    void recursionStopsAtTheMinimumSideAndTheDepthLimit_data()
    {
        QTest::addColumn<double>("minSideKm");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<int>("expectedDepth");
        QTest::addColumn<double>("expectedMinSide");
        // Every search is full (thousands of places in a few hundred metres).
        QTest::newRow("depth limit") << 0.01 << 2 << 2 << 5.0 / 4;
        // Here the depth limit of 10 is out of reach. Cells of 1.25 km are still above the minimum
        // of 1 km, but their quarters would be 0.625 km, so cutting ends at depth 2 as in the
        // other row.
        QTest::newRow("minimum side") << 1.0 << 10 << 2 << 5.0 / 4;
    }
    void recursionStopsAtTheMinimumSideAndTheDepthLimit()
    {
        QFETCH(double, minSideKm);
        QFETCH(int, maxDepth);
        QFETCH(int, expectedDepth);
        QFETCH(double, expectedMinSide);
        CrowdedCityPage page(Centre, 20000, 6, 6);
        OneTaskStore store;
        auto cells = std::make_shared<MemoryCells>();
        auto setup = setupFor(page, cells);
        setup->options.minSideKm = minSideKm;
        setup->options.maxDepth = maxDepth;
        KeywordSearchDriver driver(page, store, fast(setup));
        QVERIFY(runToEnd(driver));
        QCOMPARE(cells->maxDepth(), expectedDepth);
        QVERIFY(std::abs(cells->minSide() - expectedMinSide) < 1e-9);
        // Every cell above the last depth is cut: 4 cells of 5 km, 16 of 2.5 km and 64 of 1.25 km.
        QCOMPARE(cells->all().size(), 4 + 16 + 64);
        QCOMPARE(store.status(), TaskStatus::Done);
    }

    // Cells are stored as they are searched: a second run, in a new driver as after a restart or a
    // kill, continues at the next cell instead of starting over.
    void aStoppedRunContinuesAtTheNextCell()
    {
        auto dir = TestSupport::useTemporaryDataFolder();
        QVERIFY(DatabaseKey::EnsureLoaded());
        QVERIFY(LeadStore::InitializeDatabase().ok);
        // Forwards to the real cell table and holds no state of its own. Each run gets a new
        // instance, so only the database can carry progress from the first run to the second.
        class DatabaseCells : public IAreaCellStore
        {
        public:
            QList<KeywordCellStore::StoredCell> CellsOf(int id) override
            {
                return KeywordCellStore::CellsOf(id).rows;
            }
            bool AddCells(int id, const QList<AreaCells::Cell>& c) override
            {
                return KeywordCellStore::AddCells(id, c).ok;
            }
            void SetCellResult(int id, TaskStatus s, int f, int n) override
            {
                KeywordCellStore::SetCellResult(id, s, f, n);
            }
        };
        // Shared by both runs, unlike the page and the driver, because the task's status must
        // survive the stop.
        OneTaskStore store;
        int firstRunSearches = 0;
        {
            CrowdedCityPage page(Centre, 1500, 1.5, 4.5);
            KeywordSearchDriver driver(page, store, fast(setupFor(page, std::make_shared<DatabaseCells>())));
            QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
            QTimer poll;
            connect(&poll, &QTimer::timeout, this, [&] {
                // Four searches are the plain one and at least three for cells, enough to have
                // settled some cells with others still waiting. The timer may call StopSearch
                // again until the run has ended.
                if (page.searches() >= 4)
                    driver.StopSearch();
            });
            poll.start(1);
            driver.StartSearch();
            QVERIFY(finished.wait(30000));
            QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                     KeywordSearchDriver::RunEnd::Canceled);
            firstRunSearches = page.searches();
        }
        const auto stored = KeywordCellStore::CellsOf(1).rows;
        QVERIFY(!stored.isEmpty());
        int settled = 0;
        for (const auto& c : stored)
            settled += c.status != TaskStatus::Pending;
        // Some cells settled and some not: without both, the second run would have nothing to skip
        // or nothing to continue.
        QVERIFY(settled >= 1 && settled < stored.size());
        QCOMPARE(store.status(), TaskStatus::Pending);

        CrowdedCityPage page(Centre, 1500, 1.5, 4.5);
        KeywordSearchDriver driver(page, store, fast(setupFor(page, std::make_shared<DatabaseCells>())));
        QVERIFY(runToEnd(driver));
        QCOMPARE(store.status(), TaskStatus::Done);
        // No plain search again, and no settled cell searched twice.
        QVERIFY(page.loads().first().contains(QStringLiteral("/@")));
        const auto all = KeywordCellStore::CellsOf(1).rows;
        // Cells added by cuts during the second run count too. If 3 cells were settled and the
        // table ends with 40 rows, this run must have made 37 searches.
        QCOMPARE(page.searches(), static_cast<int>(all.size()) - settled);
        QVERIFY(firstRunSearches >= 2);
        for (const auto& c : all)
            QVERIFY(c.status == TaskStatus::Done);
        QCOMPARE(KeywordCellStore::CountCells({1}).rows.done, static_cast<int>(all.size()));
    }

    void aPlaceWithoutACentreIsNotSplit()
    {
        CrowdedCityPage page(Centre, 500, 1.5, 4.5);
        OneTaskStore store;
        auto cells = std::make_shared<MemoryCells>();
        auto setup = setupFor(page, cells);
        // Empty start points leave nothing to lay cells around. With 500 places the list is full,
        // yet the task ends as Done after its plain search and the log gives the reason.
        setup->startPoints = [](const KeywordTask&) { return PlaceCentres::StartPoints{}; };
        KeywordSearchDriver driver(page, store, fast(setup));
        QVERIFY(runToEnd(driver));
        QCOMPARE(page.searches(), 1);
        QCOMPARE(store.status(), TaskStatus::Done);
        QVERIFY(TestSupport::drainLog().join('\n').contains(QStringLiteral("no centre")));
    }
};

// Creates a QCoreApplication without a GUI; its event loop is what the signal spies and timers
// rely on.
QTEST_GUILESS_MAIN(tst_AreaSplitSearch)
#include "tst_AreaSplitSearch.moc"
