// The map cells of split tasks on the shared server: added once however many machines add them,
// claimed by one machine at a time under a lease, and shared by the search drivers of several
// machines, also when one of them dies mid-task.
#include "common/RunLog.h"
#include "config/MapSite.h"
#include "config/Settings.h"
#include "CrowdedCityPage.h"
#include "mapsearch/KeywordSearchDriver.h"
#include "mapsearch/KeywordTaskStore.h"
#include "storage/DatabaseKey.h"
#include "storage/KeywordCellStore.h"
#include "storage/LeadStore.h"
#include "storage/pg/PgCellStore.h"
#include "storage/pg/PgLeadStore.h"
#include "TestSupport.h"
#include "ThrowAwayServer.h"

#include <atomic>
#include <map>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <thread>

// The server is the throw-away cluster pg_virtualenv starts for this program (PGPORT, PGUSER,
// PGPASSWORD come from it); only ever on 127.0.0.1.
namespace {

using StoredCell = KeywordCellStore::StoredCell;

const AreaCells::GeoPoint Centre{30.2672, -97.7431};

// A city's first four cells and the quarters of the first: centres as the driver computes them.
QList<AreaCells::Cell> someCells()
{
    AreaCells::Options options;
    QList<AreaCells::Cell> cells = AreaCells::FirstCells(AreaCells::PlaceKind::City, {Centre}, options);
    cells += AreaCells::Split(cells.first(), options);
    return cells;
}

// The cell this machine may search: its own pending claim.
const StoredCell* ownCell(const QList<StoredCell>& cells)
{
    for (const StoredCell& c : cells)
        if (c.status == TaskStatus::Pending && !c.heldElsewhere)
            return &c;
    return nullptr;
}

bool anyHeldElsewhere(const QList<StoredCell>& cells)
{
    return std::any_of(cells.begin(), cells.end(), [](const StoredCell& c) { return c.heldElsewhere; });
}

// The search driver's view of one machine's cells on the server.
class ServerCells : public IAreaCellStore
{
public:
    explicit ServerCells(std::shared_ptr<PgCellStore> store) : m_store(std::move(store)) {}
    QList<StoredCell> CellsOf(int taskId) override
    {
        const auto read = m_store->CellsOf(taskId);
        if (!read.ok())
            ++failures;
        return read.rows;
    }
    bool AddCells(int taskId, const QList<AreaCells::Cell>& cells) override
    {
        return m_store->AddCells(taskId, cells).ok();
    }
    void SetCellResult(int cellId, TaskStatus status, int found, int newCount) override
    {
        if (taskDone && *taskDone)
            ++late;
        if (!m_store->SetCellResult(cellId, status, found, newCount).ok)
            ++failures;
    }
    void KeepCell(int cellId) override { m_store->RenewCell(cellId); }

    std::atomic<int> failures{0};
    // Set when the task is called done; a cell result after it came too late.
    const std::atomic<bool>* taskDone = nullptr;
    std::atomic<int> late{0};

private:
    std::shared_ptr<PgCellStore> m_store;
};

// One machine of the team: its store, its cells and a search driver over its own fake page.
struct Machine
{
    Machine(const QString& name, PgLeadStore::Clock clock = {})
        : team(std::make_shared<PgLeadStore>(ThrowAwayServer::target(), name, clock, 60)),
          cells(std::make_shared<ServerCells>(PgCellStore::Of(team))), tasks(team),
          page(Centre, 1500, 1.5, 4.5)
    {
    }

    std::shared_ptr<AreaSplitSetup> split()
    {
        auto s = std::make_shared<AreaSplitSetup>();
        s->startPoints = [](const KeywordTask&) {
            return PlaceCentres::StartPoints{AreaCells::PlaceKind::City, {Centre}};
        };
        s->cells = cells;
        s->tally = [this] { return page.tally(); };
        s->waitIdle = [](int, const std::stop_token&) { return true; };
        return s;
    }

    KeywordSearchDriver::Options options(double delayScale = 0.0005)
    {
        KeywordSearchDriver::Options o;
        o.delayScale = delayScale;
        o.searchButtonTimeoutMs = 5000;
        o.areaSplit = split();
        return o;
    }

    QStringList cellSearches() const { return page.loads().filter(QStringLiteral("/@")); }

    std::shared_ptr<PgLeadStore> team;
    std::shared_ptr<ServerCells> cells;
    KeywordTaskStore tasks;
    CrowdedCityPage page;
};

// Notes when the task is called done, and whether some of its cells were pending then.
class SettleWatch : public IKeywordTaskStore
{
public:
    SettleWatch(IKeywordTaskStore& inner, std::atomic<bool>& done) : m_inner(inner), m_done(done) {}
    KeywordTaskList GetPendingTasks() override { return m_inner.GetPendingTasks(); }
    void CountKeywordTaskError(int id) override { m_inner.CountKeywordTaskError(id); }
    void SetKeywordTaskStatus(int id, TaskStatus s) override
    {
        const auto counts =
            PgCellStore(ThrowAwayServer::target(), QStringLiteral("watch")).CountCells({id}).rows;
        if (s == TaskStatus::Done && counts.done != counts.total)
            ++early;
        m_done = m_done || s == TaskStatus::Done;
        m_inner.SetKeywordTaskStatus(id, s);
    }
    void FlushAndClose() override { m_inner.FlushAndClose(); }

    std::atomic<int> early{0};

private:
    IKeywordTaskStore& m_inner;
    std::atomic<bool>& m_done;
};

// A machine that is killed gives nothing back: its claims run out on their own.
class KilledStore : public IKeywordTaskStore
{
public:
    explicit KilledStore(IKeywordTaskStore& inner) : m_inner(inner) {}
    KeywordTaskList GetPendingTasks() override { return m_inner.GetPendingTasks(); }
    void CountKeywordTaskError(int id) override { m_inner.CountKeywordTaskError(id); }
    void SetKeywordTaskStatus(int id, TaskStatus s) override { m_inner.SetKeywordTaskStatus(id, s); }
    void FlushAndClose() override {}

private:
    IKeywordTaskStore& m_inner;
};

} // namespace

class tst_PgCellStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<PgLeadStore> m_server;
    int m_task = 0;

    void dropServerTables()
    {
        PgConnection db;
        QVERIFY2(db.open(ThrowAwayServer::target()), qPrintable(db.lastError()));
        QVERIFY2(db.run(QStringLiteral(
                     "DROP TABLE IF EXISTS shangjiainfo, keywordlist, keywordcells, trevasko_schema")),
                 qPrintable(db.lastError()));
    }

    QList<StoredCell> serverCells(int taskId)
    {
        // A reader that holds nothing: every claim shows as someone else's.
        return PgCellStore(ThrowAwayServer::target(), QStringLiteral("reader")).CellsOf(taskId).rows;
    }

private slots:
    void initTestCase() { TREVASKO_REQUIRE_THROWAWAY_SERVER(); }

    void init()
    {
        RunLog::Clear();
        Settings::setSearchDelayMinSeconds(1);
        Settings::setSearchDelayMaxSeconds(2);
        MapSite::SetBase(QStringLiteral("http://127.0.0.1:1"));
        m_dir = TestSupport::useTemporaryDataFolder();
        QVERIFY(DatabaseKey::EnsureLoaded());
        dropServerTables();
        m_server = std::make_shared<PgLeadStore>(ThrowAwayServer::target());
        const StoreResult pg = m_server->InitializeDatabase();
        QVERIFY2(pg.ok, qPrintable(pg.error));
        QVERIFY(LeadStore::LocalBackend()->InitializeDatabase().ok);
        QVERIFY(m_server
                    ->AddKeywordTasks(
                        {TestSupport::pendingTask(QStringLiteral("cafe"), QStringLiteral("Austin"))})
                    .ok);
        m_task =
            m_server->SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, std::nullopt).rows.at(0)->Id();
    }

    void cleanup()
    {
        LeadStore::UseBackend(nullptr);
        m_server.reset();
        m_dir.reset();
    }

    // Machines that split the same task at once (one took it over after the other's lease ran
    // out) store its cells once; another task keeps its own.
    void cellsAreAddedOnceUnderConcurrentAdds()
    {
        const QList<AreaCells::Cell> cells = someCells();
        constexpr int Machines = 6;
        std::atomic<int> added{0}, failures{0};
        std::vector<std::thread> threads;
        for (int m = 0; m < Machines; ++m)
            threads.emplace_back([&, m] {
                PgCellStore machine(ThrowAwayServer::target(), QStringLiteral("machine-%1").arg(m));
                for (int round = 0; round < 3; ++round) {
                    const auto r = machine.AddCells(m_task, cells);
                    r.ok() ? void(added += r.rows) : void(++failures);
                }
            });
        for (auto& t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(added.load(), static_cast<int>(cells.size()));
        const QList<StoredCell> stored = serverCells(m_task);
        QCOMPARE(stored.size(), cells.size());
        for (qsizetype i = 0; i < stored.size(); ++i) {
            QCOMPARE(stored[i].cell.centre.latitude, cells[i].centre.latitude); // exact both ways
            QCOMPARE(stored[i].cell.centre.longitude, cells[i].centre.longitude);
            QCOMPARE(stored[i].cell.depth, cells[i].depth);
            QCOMPARE(stored[i].status, TaskStatus::Pending);
        }
        QCOMPARE(PgCellStore(ThrowAwayServer::target()).AddCells(m_task + 1, cells).rows,
                 static_cast<int>(cells.size()));
    }

    // Machines claiming a task's cells at once never search the same cell, and nobody calls the
    // task finished while another may still add the quarters of a full cell.
    void claimsNeverOverlap()
    {
        AreaCells::Options options;
        QList<AreaCells::Cell> first;
        for (int i = 0; i < 24; ++i)
            first << AreaCells::Cell{{Centre.latitude + i * 0.1, Centre.longitude}, 8, 0};
        QVERIFY(PgCellStore(ThrowAwayServer::target()).AddCells(m_task, first).ok());

        constexpr int Machines = 5;
        std::map<int, int> searched; // cell id -> times
        std::mutex lock;
        std::atomic<int> failures{0};
        std::atomic<int> totalWhenFinished{-1};
        std::vector<std::thread> threads;
        for (int m = 0; m < Machines; ++m)
            threads.emplace_back([&, m] {
                PgCellStore machine(ThrowAwayServer::target(), QStringLiteral("machine-%1").arg(m));
                for (;;) {
                    const auto read = machine.CellsOf(m_task);
                    if (!read.ok()) {
                        ++failures;
                        return;
                    }
                    const StoredCell* own = ownCell(read.rows);
                    if (!own) {
                        if (!anyHeldElsewhere(read.rows)) {
                            // Finished: every cell settled, none under way.
                            int expected = -1;
                            totalWhenFinished.compare_exchange_strong(expected,
                                                                      static_cast<int>(read.rows.size()));
                            return;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        continue;
                    }
                    {
                        const std::lock_guard guard(lock);
                        ++searched[own->id];
                    }
                    const StoredCell cell = *own;
                    if (!machine.SetCellResult(cell.id, TaskStatus::Done, 120, 40).ok) {
                        ++failures;
                        return;
                    }
                    // A third of the first cells were full: their quarters follow the result,
                    // the last one's after everything else is settled.
                    if (cell.cell.depth == 0 && cell.id % 3 == 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(cell.id == 24 ? 300 : 2));
                        if (!machine.AddCells(m_task, AreaCells::Split(cell.cell, options)).ok())
                            ++failures;
                    }
                }
            });
        for (auto& t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
        const QList<StoredCell> stored = serverCells(m_task);
        QCOMPARE(stored.size(), 24 + 8 * 4);
        QCOMPARE(totalWhenFinished.load(), static_cast<int>(stored.size()));
        QCOMPARE(static_cast<qsizetype>(searched.size()), stored.size());
        for (const auto& [id, n] : searched)
            QVERIFY2(n == 1, qPrintable(QStringLiteral("cell %1 searched %2 times").arg(id).arg(n)));
        for (const StoredCell& c : stored) {
            QCOMPARE(c.status, TaskStatus::Done);
            QVERIFY(!c.heldElsewhere); // every claim given back
        }
    }

    // A machine that stops renewing loses its cell once the lease has run out, and only then.
    void expiredCellLeaseReturnsTheCell()
    {
        ThrowAwayServer::HandClock clock;
        PgCellStore first(ThrowAwayServer::target(), QStringLiteral("first"), clock.clock(), 60);
        PgCellStore second(ThrowAwayServer::target(), QStringLiteral("second"), clock.clock(), 60);
        PgCellStore third(ThrowAwayServer::target(), QStringLiteral("third"), clock.clock(), 60);
        QVERIFY(first.AddCells(m_task, someCells()).ok());

        const int c1 = ownCell(first.CellsOf(m_task).rows)->id;
        const auto seen = second.CellsOf(m_task).rows;
        const int c2 = ownCell(seen)->id;
        QVERIFY(c2 > c1);
        QVERIFY(seen.first().heldElsewhere);
        QCOMPARE(ownCell(first.CellsOf(m_task).rows)->id, c1); // kept across reads

        clock.advance(50);
        QVERIFY(first.RenewCell(c1).ok); // held until +110; second's runs to +60
        clock.advance(50);
        const int taken = ownCell(third.CellsOf(m_task).rows)->id;
        QCOMPARE(taken, c2);
        QVERIFY(!second.RenewCell(c2).ok);
        // The loser learns it at its next read and goes on at a free cell.
        const auto after = second.CellsOf(m_task).rows;
        QVERIFY(ownCell(after)->id > c2);
        QCOMPARE(
            std::count_if(after.begin(), after.end(), [](const StoredCell& c) { return !c.heldElsewhere; }),
            qsizetype{1});

        // Clearing expired claims counts the cells too.
        clock.advance(61);
        QCOMPARE(PgLeadStore(ThrowAwayServer::target(), QStringLiteral("any"), clock.clock())
                     .ReturnExpiredLeases()
                     .rows,
                 3);
    }

    // With the server chosen, the cell operations go there and the local file keeps its own;
    // the task list counts the server's cells, and a reset or delete takes them away.
    void cellStoreUsesTheChosenServer()
    {
        QVERIFY(KeywordCellStore::AddCells(7, someCells()).ok); // local, task 7
        LeadStore::UseBackend(m_server);
        QVERIFY(KeywordCellStore::AddCells(m_task, someCells()).ok);
        const auto mine = KeywordCellStore::CellsOf(m_task);
        QVERIFY2(mine.ok(), qPrintable(mine.error()));
        QVERIFY(ownCell(mine.rows));
        const int own = ownCell(mine.rows)->id;
        QVERIFY(KeywordCellStore::KeepCell(own).ok);
        // A stopped run gives its cell back at once, not when the lease runs out.
        QVERIFY(KeywordCellStore::ReleaseClaims().ok);
        QVERIFY(!KeywordCellStore::KeepCell(own).ok);
        PgCellStore other(ThrowAwayServer::target(), QStringLiteral("other"));
        QCOMPARE(ownCell(other.CellsOf(m_task).rows)->id, own);
        QVERIFY(other.SetCellResult(own, TaskStatus::Done, 120, 7).ok);
        QVERIFY(KeywordCellStore::CellsOf(7).rows.isEmpty());
        const auto counts = KeywordCellStore::CountCells({m_task});
        QCOMPARE(counts.rows.done, 1);
        QCOMPARE(counts.rows.total, static_cast<int>(someCells().size()));
        const KeywordTaskList listed = LeadStore::SearchKeywordTaskRows();
        QCOMPARE(listed.at(0)->CellsDone(), 1);
        QCOMPARE(listed.at(0)->CellsTotal(), static_cast<int>(someCells().size()));

        QVERIFY(LeadStore::ResetKeywordTasks({m_task}).ok);
        QCOMPARE(KeywordCellStore::CountCells({m_task}).rows.total, 0);
        QVERIFY(KeywordCellStore::AddCells(m_task, someCells()).ok);
        QVERIFY(LeadStore::DeleteKeywordTasks({m_task}).ok);
        QCOMPARE(KeywordCellStore::CountCells().rows.total, 0);

        LeadStore::UseBackend(nullptr);
        QCOMPARE(KeywordCellStore::CellsOf(7).rows.size(), someCells().size());
    }

    // A second machine with no task of its own joins the split task at its free cells: every
    // cell is searched once, by one of the two, and the task is done when its cells are.
    void twoMachinesShareACrowdedTask()
    {
        Machine a(QStringLiteral("a"));
        Machine b(QStringLiteral("b"));
        std::atomic<bool> taskDone{false};
        SettleWatch aTasks(a.tasks, taskDone), bTasks(b.tasks, taskDone);
        a.cells->taskDone = b.cells->taskDone = &taskDone;
        KeywordSearchDriver first(a.page, aTasks, a.options());
        // The second is the slower: the first runs out of cells while it still searches one.
        KeywordSearchDriver second(b.page, bTasks, b.options(0.01));
        QSignalSpy firstDone(&first, &KeywordSearchDriver::runFinished);
        QSignalSpy secondDone(&second, &KeywordSearchDriver::runFinished);
        // The second starts once the first has split the task.
        bool started = false;
        connect(&first, &KeywordSearchDriver::cellProgressChanged, this, [&](int, int total) {
            if (total > 0 && !started) {
                started = true;
                second.StartSearch();
            }
        });
        first.StartSearch();
        QTRY_COMPARE_WITH_TIMEOUT(firstDone.count(), 1, 120000);
        QVERIFY(started);
        QTRY_COMPARE_WITH_TIMEOUT(secondDone.count(), 1, 120000);
        QCOMPARE(firstDone.at(0).at(0).value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
        QCOMPARE(secondDone.at(0).at(0).value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
        QCOMPARE(a.cells->failures.load() + b.cells->failures.load(), 0);
        QCOMPARE(aTasks.early.load() + bTasks.early.load(), 0);
        QCOMPARE(a.cells->late.load() + b.cells->late.load(), 0);

        const QList<StoredCell> cells = serverCells(m_task);
        QVERIFY(cells.size() > 4); // full cells were cut again
        for (const StoredCell& c : cells) {
            QCOMPARE(c.status, TaskStatus::Done);
            QVERIFY(!c.heldElsewhere);
        }
        // The second never searched the task itself, only cells; together they searched each once.
        QCOMPARE(b.page.loads().size(), b.cellSearches().size());
        QVERIFY(!b.cellSearches().isEmpty());
        QCOMPARE(a.page.loads().size(), a.cellSearches().size() + 1);
        const QStringList both = a.cellSearches() + b.cellSearches();
        QCOMPARE(both.size(), cells.size());
        QCOMPARE(QSet<QString>(both.begin(), both.end()).size(), both.size());
        QCOMPARE(
            m_server->SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, TaskStatus::Done).rows.size(),
            1);
    }

    // A machine killed mid-task: once its leases run out another takes the task over and goes on
    // at the next unsettled cell, neither searching the task again nor a cell already settled.
    void killedMachinesTaskContinuesAtTheNextCell()
    {
        ThrowAwayServer::HandClock clock;
        Machine a(QStringLiteral("a"), clock.clock());
        KilledStore killed(a.tasks);
        KeywordSearchDriver first(a.page, killed, a.options());
        connect(&first, &KeywordSearchDriver::cellProgressChanged, this, [&first](int done, int) {
            if (done >= 3)
                first.StopSearch();
        });
        QSignalSpy firstDone(&first, &KeywordSearchDriver::runFinished);
        first.StartSearch();
        QVERIFY(firstDone.wait(60000));
        const KeywordCellStore::Counts before =
            PgCellStore(ThrowAwayServer::target()).CountCells({m_task}).rows;
        QVERIFY(before.done >= 3 && before.done < before.total);

        // Before the leases run out the task is the dead machine's.
        PgLeadStore other(ThrowAwayServer::target(), QStringLiteral("probe"), clock.clock(), 60);
        QVERIFY(other.ClaimKeywordTask().rows.isEmpty());
        clock.advance(61);

        Machine b(QStringLiteral("b"), clock.clock());
        KeywordSearchDriver second(b.page, b.tasks, b.options());
        QSignalSpy secondDone(&second, &KeywordSearchDriver::runFinished);
        second.StartSearch();
        QVERIFY(secondDone.wait(120000));
        QCOMPARE(secondDone.at(0).at(0).value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
        QCOMPARE(b.cells->failures.load(), 0);

        const QList<StoredCell> cells = serverCells(m_task);
        for (const StoredCell& c : cells)
            QCOMPARE(c.status, TaskStatus::Done);
        QCOMPARE(b.page.loads().size(), b.cellSearches().size());
        QCOMPARE(b.cellSearches().size(), cells.size() - before.done);
        const QStringList byA = a.cellSearches();
        const QSet<QString> settledByA(byA.begin(), byA.begin() + before.done);
        for (const QString& address : b.cellSearches())
            QVERIFY2(!settledByA.contains(address), qPrintable(address));
        QCOMPARE(
            m_server->SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, TaskStatus::Done).rows.size(),
            1);
    }
};

QTEST_GUILESS_MAIN(tst_PgCellStore)
#include "tst_PgCellStore.moc"
