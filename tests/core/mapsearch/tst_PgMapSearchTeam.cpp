// The map browsers of one machine on the shared server: every task one of them searches is this
// machine's claim first, so no two machines search one task, while the browsers still work side by
// side on tasks of their own; a browser that stops or fails gives its task back to every machine.
#include "common/RunLog.h"
#include "config/MapSite.h"
#include "config/Settings.h"
#include "CrowdedCityPage.h"
#include "mapsearch/KeywordTaskStore.h"
#include "mapsearch/MapSearchTeam.h"
#include "mapsearch/ResponseQueue.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "storage/pg/PgCellStore.h"
#include "storage/pg/PgLeadStore.h"
#include "TestSupport.h"
#include "ThrowAwayServer.h"

#include <atomic>
#include <mutex>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// The server is the throw-away cluster pg_virtualenv starts for this program (PGPORT, PGUSER,
// PGPASSWORD come from it); only ever on 127.0.0.1.
namespace {

// Who holds the task on the server now; empty for nobody.
QString holderOf(PgConnection& db, int taskId)
{
    const PgResult r = db.exec(QStringLiteral("SELECT claimed_by FROM keywordlist WHERE id=$1::integer"),
                               {QString::number(taskId)});
    return r.ok() && r.rows() == 1 ? r.text(0, 0) : QStringLiteral("?");
}

// A map page of one machine with a short feed, or one that never shows the search button. At
// every search it asks the server whether its machine holds the task searched.
class ClaimCheckingPage : public IMapPage
{
public:
    explicit ClaimCheckingPage(QString machine) : m_machine(std::move(machine))
    {
        m_db.open(ThrowAwayServer::target());
    }

    bool hasButton = true;
    std::atomic<int> unclaimed{0}; // searches of a task its machine did not hold

    void LoadUrl(const QString& url) override
    {
        if (url == QLatin1String("about:blank"))
            return;
        const QRegularExpressionMatch task = QRegularExpression(QStringLiteral("task(\\d+)x")).match(url);
        std::lock_guard lock(m);
        if (!task.hasMatch() || holderOf(m_db, task.captured(1).toInt()) != m_machine)
            ++unclaimed;
        searches << url;
        position = 0;
    }
    void SetAddressText(const QString&) override {}
    ScriptResult Evaluate(const QString& script, int, const std::stop_token& stop) override
    {
        std::lock_guard lock(m);
        if (stop.stop_requested())
            return {ScriptResult::Canceled, {}, {}};
        if (script.contains(QLatin1String("dispatchEvent")))
            return {
                ScriptResult::Ok, hasButton ? QStringLiteral("clicked") : QStringLiteral("not-found"), {}};
        if (script.contains(QLatin1String("scrollBy"))) {
            position = std::min(position + 300, 600);
            return {ScriptResult::Ok, static_cast<double>(position) + 0.5, {}};
        }
        return {ScriptResult::Ok, hasButton, {}};
    }
    PageLoad LastLoad() override { return {PageLoad::Status::Succeeded, PageLoad::Cause::None, 0}; }
    QStringList searched()
    {
        std::lock_guard lock(m);
        return searches;
    }

private:
    const QString m_machine;
    std::mutex m;
    PgConnection m_db;
    QStringList searches;
    int position = 0;
};

KeywordSearchDriver::Options fast(int buttonTimeoutMs = 5000, double delayScale = 0.001)
{
    KeywordSearchDriver::Options o;
    o.delayScale = delayScale;
    o.searchButtonTimeoutMs = buttonTimeoutMs;
    return o;
}

// One machine: its server store, its task store and `browsers` pages searching as one team.
struct Machine
{
    Machine(const QString& name, int browsers, KeywordSearchDriver::Options options,
            PgLeadStore::Clock clock = {})
        : server(std::make_shared<PgLeadStore>(ThrowAwayServer::target(), name, clock, 60)), tasks(server)
    {
        QList<IMapPage*> views;
        for (int b = 0; b < browsers; ++b) {
            pages.push_back(std::make_unique<ClaimCheckingPage>(name));
            views << pages.back().get();
        }
        team = std::make_unique<MapSearchTeam>(views, tasks, options);
    }

    int unclaimed() const
    {
        int n = 0;
        for (const auto& p : pages)
            n += p->unclaimed.load();
        return n;
    }

    std::shared_ptr<PgLeadStore> server;
    KeywordTaskStore tasks;
    std::vector<std::unique_ptr<ClaimCheckingPage>> pages;
    std::unique_ptr<MapSearchTeam> team;
};

const AreaCells::GeoPoint Centre{30.2672, -97.7431};

// The search drivers' view of one machine's cells on the server.
class ServerCells : public IAreaCellStore
{
public:
    explicit ServerCells(std::shared_ptr<PgCellStore> store) : m_store(std::move(store)) {}
    QList<KeywordCellStore::StoredCell> CellsOf(int taskId) override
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
        if (!m_store->SetCellResult(cellId, status, found, newCount).ok)
            ++failures;
    }
    void KeepCell(int cellId) override { m_store->RenewCell(cellId); }

    std::atomic<int> failures{0};

private:
    std::shared_ptr<PgCellStore> m_store;
};

// A machine whose browsers search a crowded city, splitting full searches into map cells.
struct CrowdedMachine
{
    CrowdedMachine(const QString& name, int browsers, double delayScale)
        : server(std::make_shared<PgLeadStore>(ThrowAwayServer::target(), name, PgLeadStore::Clock{}, 60)),
          tasks(server), cells(std::make_shared<ServerCells>(PgCellStore::Of(server)))
    {
        QList<IMapPage*> views;
        for (int b = 0; b < browsers; ++b) {
            pages.push_back(std::make_unique<CrowdedCityPage>(Centre, 1500, 1.5, 4.5));
            views << pages.back().get();
        }
        team = std::make_unique<MapSearchTeam>(views, tasks, fast(5000, delayScale));
        team->setBrowserTally([this](int b) { return pages.at(static_cast<size_t>(b))->tally(); });
    }

    std::shared_ptr<AreaSplitSetup> split()
    {
        auto s = std::make_shared<AreaSplitSetup>();
        s->startPoints = [](const KeywordTask&) {
            return PlaceCentres::StartPoints{AreaCells::PlaceKind::City, {Centre}};
        };
        s->cells = cells;
        s->tally = [this] { return pages.front()->tally(); };
        s->waitIdle = [](int, const std::stop_token&) { return true; };
        return s;
    }

    std::shared_ptr<PgLeadStore> server;
    KeywordTaskStore tasks;
    std::shared_ptr<ServerCells> cells;
    std::vector<std::unique_ptr<CrowdedCityPage>> pages;
    std::unique_ptr<MapSearchTeam> team;
};

} // namespace

class tst_PgMapSearchTeam : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<PgLeadStore> m_server;
    QList<int> m_tasks;

    void addTasks(int count)
    {
        KeywordTaskList tasks;
        for (int i = 1; i <= count; ++i)
            tasks << TestSupport::pendingTask(QStringLiteral("task%1x").arg(i), QStringLiteral("Austin"));
        QVERIFY(m_server->AddKeywordTasks(tasks).ok);
        m_tasks.clear();
        for (const KeywordTaskPtr& t :
             m_server->SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, std::nullopt).rows)
            m_tasks << t->Id();
        QCOMPARE(m_tasks.size(), count);
        // The pages read the id from the keyword.
        PgConnection db;
        QVERIFY(db.open(ThrowAwayServer::target()));
        QVERIFY(db.run(QStringLiteral("UPDATE keywordlist SET keyword = 'task' || id || 'x'")));
    }

    int countWith(TaskStatus status)
    {
        return static_cast<int>(
            m_server->SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, status).rows.size());
    }

private slots:
    void initTestCase() { TREVASKO_REQUIRE_THROWAWAY_SERVER(); }

    void init()
    {
        RunLog::Clear();
        Settings::setSearchDelayMinSeconds(3);
        Settings::setSearchDelayMaxSeconds(5);
        MapSite::SetBase(QStringLiteral("http://127.0.0.1:1"));
        ResponseQueue::SetPipeline([](const QString&) { return LeadList{}; },
                                   [](const LeadList& l) {
                                       return StoreRead<LeadList>{l, {}};
                                   });
        m_dir = TestSupport::useTemporaryDataFolder();
        QVERIFY(DatabaseKey::EnsureLoaded());
        {
            PgConnection db;
            QVERIFY2(db.open(ThrowAwayServer::target()), qPrintable(db.lastError()));
            QVERIFY(db.run(QStringLiteral(
                "DROP TABLE IF EXISTS shangjiainfo, keywordlist, keywordcells, trevasko_schema")));
        }
        m_server = std::make_shared<PgLeadStore>(ThrowAwayServer::target(), QStringLiteral("setup"));
        const StoreResult pg = m_server->InitializeDatabase();
        QVERIFY2(pg.ok, qPrintable(pg.error));
        QVERIFY(LeadStore::LocalBackend()->InitializeDatabase().ok);
    }

    void cleanup()
    {
        ResponseQueue::StopConsumer();
        m_server.reset();
        m_dir.reset();
    }

    // A machine of three browsers and one of a single browser over one list: each search is of a
    // task its machine holds, every task is searched once, and every browser gets work.
    void everyTaskIsSearchedOnceByTheBrowsersOfTwoMachines()
    {
        addTasks(15);
        Machine a(QStringLiteral("a"), 3, fast());
        Machine b(QStringLiteral("b"), 1, fast());
        QSignalSpy aDone(a.team.get(), &MapSearchTeam::runFinished);
        QSignalSpy bDone(b.team.get(), &MapSearchTeam::runFinished);
        a.team->Start();
        b.team->Start();
        QTRY_COMPARE_WITH_TIMEOUT(aDone.size() + bDone.size(), 2, 60000);
        QCOMPARE(aDone.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
        QCOMPARE(bDone.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);

        QCOMPARE(a.unclaimed() + b.unclaimed(), 0);
        QCOMPARE(countWith(TaskStatus::Done), 15);
        QStringList all;
        for (Machine* m : {&a, &b})
            for (const auto& p : m->pages) {
                QVERIFY2(!p->searched().isEmpty(), "every browser took work");
                all << p->searched();
            }
        QCOMPARE(all.size(), 15);
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 15);
        QCOMPARE(a.team->lastRunCounts().done + b.team->lastRunCounts().done, 15);
        PgConnection db;
        QVERIFY(db.open(ThrowAwayServer::target()));
        for (const int id : m_tasks)
            QVERIFY(holderOf(db, id).isNull());
    }

    // Two crowded tasks and two machines. Started at once, the two browsers of one machine
    // split a task each or join the other machine's; started late, a machine that finds no task
    // joins both, a browser each. Each task is searched once, each cell once, every browser
    // works, and both tasks are done when their cells are.
    void crowdedTasksAreSplitAndSharedCellByCell_data()
    {
        QTest::addColumn<int>("firstBrowsers");
        QTest::addColumn<int>("secondBrowsers");
        QTest::addColumn<bool>("secondJoinsLate");
        QTest::newRow("at once") << 2 << 1 << false;
        QTest::newRow("joining both") << 2 << 2 << true;
    }

    void crowdedTasksAreSplitAndSharedCellByCell()
    {
        QFETCH(int, firstBrowsers);
        QFETCH(int, secondBrowsers);
        QFETCH(bool, secondJoinsLate);
        addTasks(2);
        // The late one is the faster, so that both tasks still have free cells when it comes.
        CrowdedMachine a(QStringLiteral("a"), firstBrowsers, secondJoinsLate ? 0.01 : 0.001);
        CrowdedMachine b(QStringLiteral("b"), secondBrowsers, 0.001);
        QSignalSpy aDone(a.team.get(), &MapSearchTeam::runFinished);
        QSignalSpy bDone(b.team.get(), &MapSearchTeam::runFinished);
        a.team->Start(a.split());
        if (secondJoinsLate) {
            PgCellStore reader(ThrowAwayServer::target(), QStringLiteral("reader"));
            QTRY_VERIFY_WITH_TIMEOUT(reader.CountCells({m_tasks[0]}).rows.total > 0 &&
                                         reader.CountCells({m_tasks[1]}).rows.total > 0,
                                     60000);
        }
        b.team->Start(b.split());
        QTRY_COMPARE_WITH_TIMEOUT(aDone.size() + bDone.size(), 2, 120000);
        QCOMPARE(aDone.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
        QCOMPARE(bDone.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
        QCOMPARE(a.cells->failures.load() + b.cells->failures.load(), 0);
        QCOMPARE(countWith(TaskStatus::Done), 2);

        const KeywordCellStore::Counts counts =
            PgCellStore(ThrowAwayServer::target(), QStringLiteral("reader")).CountCells().rows;
        QVERIFY(counts.total > 8); // both were split, and full cells cut again
        QCOMPARE(counts.done, counts.total);
        QStringList tasks, cells;
        for (CrowdedMachine* m : {&a, &b})
            for (const auto& p : m->pages) {
                const QStringList loads = p->loads();
                QVERIFY2(!loads.isEmpty(), "every browser took work");
                cells << loads.filter(QStringLiteral("/@"));
                for (const QString& l : loads)
                    if (!l.contains(QLatin1String("/@")))
                        tasks << l;
            }
        if (secondJoinsLate)
            for (const auto& p : b.pages)
                QCOMPARE(p->loads().filter(QStringLiteral("/@")).size(), p->loads().size());
        QCOMPARE(tasks.size(), 2);
        QCOMPARE(QSet<QString>(tasks.begin(), tasks.end()).size(), 2);
        QCOMPARE(cells.size(), counts.total);
        QCOMPARE(QSet<QString>(cells.begin(), cells.end()).size(), counts.total);
    }

    // Two browsers each hold a task of their own; the one stopped gives its task back to every
    // machine at once, and the run's stop gives back the other.
    void aStoppedBrowsersTaskGoesBackToEveryMachine()
    {
        addTasks(3);
        Machine a(QStringLiteral("a"), 2, fast(20000));
        for (auto& p : a.pages)
            p->hasButton = false; // each search waits out its button time
        QSignalSpy ended(a.team.get(), &MapSearchTeam::browserFinished);
        QSignalSpy finished(a.team.get(), &MapSearchTeam::runFinished);
        a.team->Start();
        QTRY_VERIFY_WITH_TIMEOUT(a.pages[0]->searched().size() == 1 && a.pages[1]->searched().size() == 1,
                                 20000);
        const int first = a.team->queue().claimedTask(0);
        const int second = a.team->queue().claimedTask(1);
        QVERIFY(first > 0 && second > 0 && first != second);
        QCOMPARE(a.unclaimed(), 0);

        PgLeadStore other(ThrowAwayServer::target(), QStringLiteral("other"));
        const auto rest = other.ClaimKeywordTask().rows;
        QCOMPARE(rest.size(), 1); // the third task; the two others are a's
        QVERIFY(rest.first()->Id() != first && rest.first()->Id() != second);
        QVERIFY(other.ClaimKeywordTask().rows.isEmpty());

        a.team->StopBrowser(1);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QVERIFY(a.team->isRunning());
        const auto back = other.ClaimKeywordTask().rows;
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.first()->Id(), second);

        a.team->Stop();
        QVERIFY(finished.wait(10000));
        const auto last = other.ClaimKeywordTask().rows;
        QCOMPARE(last.size(), 1);
        QCOMPARE(last.first()->Id(), first);
        QCOMPARE(countWith(TaskStatus::Pending), 3);
    }

    // The store's side, one browser after another: each is offered a task of its own, claimed
    // for this machine; an error or a result gives back that task alone, and a task whose lease
    // ran out and went to another machine is offered no more.
    void eachBrowserIsOfferedATaskOfItsOwn()
    {
        addTasks(3);
        const int t1 = m_tasks[0], t2 = m_tasks[1], t3 = m_tasks[2];
        ThrowAwayServer::HandClock clock;
        auto server =
            std::make_shared<PgLeadStore>(ThrowAwayServer::target(), QStringLiteral("a"), clock.clock(), 60);
        KeywordTaskStore a(server);
        PgLeadStore other(ThrowAwayServer::target(), QStringLiteral("other"), clock.clock(), 60);
        const auto offered = [&a](const std::set<int>& busy) {
            const IKeywordTaskStore::Offer offer = a.OfferTasks(busy);
            QList<int> open;
            for (qsizetype i = 0; i < offer.open; ++i)
                open << offer.pending[i]->Id();
            return std::make_pair(open, offer.pending.size());
        };

        QCOMPARE(offered({}), std::make_pair(QList<int>{t1}, qsizetype{3}));
        QCOMPARE(offered({}), std::make_pair(QList<int>{t1}, qsizetype{3})); // kept across reads
        QCOMPARE(offered({t1}), std::make_pair(QList<int>{t2}, qsizetype{3}));
        QCOMPARE(other.ClaimKeywordTask().rows.first()->Id(), t3);
        // Nothing left for a third browser while the others work.
        QCOMPARE(offered({t1, t2}), std::make_pair(QList<int>{}, qsizetype{3}));

        PgConnection db;
        QVERIFY(db.open(ThrowAwayServer::target()));
        a.CountKeywordTaskError(t1);
        QVERIFY(holderOf(db, t1).isNull());
        QCOMPARE(holderOf(db, t2), QStringLiteral("a"));
        // The browser on t1 goes on with it: a third browser is not handed it, and a takes it back.
        QCOMPARE(offered({t1, t2}), std::make_pair(QList<int>{}, qsizetype{3}));
        QCOMPARE(holderOf(db, t1), QStringLiteral("a"));
        QCOMPARE(offered({t2}), std::make_pair(QList<int>{t1}, qsizetype{3}));
        a.SetKeywordTaskStatus(t1, TaskStatus::Done);
        QVERIFY(holderOf(db, t1).isNull());
        QCOMPARE(holderOf(db, t2), QStringLiteral("a"));
        QCOMPARE(offered({}), std::make_pair(QList<int>{t2}, qsizetype{2}));

        // a's lease on t2 runs out; the other machine takes it over.
        QVERIFY(other.SetKeywordTaskStatus(t3, TaskStatus::Done).ok);
        clock.advance(61);
        QCOMPARE(other.ClaimKeywordTask().rows.first()->Id(), t2);
        QCOMPARE(offered({}), std::make_pair(QList<int>{}, qsizetype{1}));
        QVERIFY(a.GetPendingTasks().isEmpty()); // the single browser's run ends there

        QVERIFY(other.ReleaseKeywordTask(t2).ok);
        QCOMPARE(offered({}), std::make_pair(QList<int>{t2}, qsizetype{1}));
        a.SetKeywordTaskStatus(t2, TaskStatus::Done);
        QCOMPARE(countWith(TaskStatus::Done), 3);
    }
};

QTEST_GUILESS_MAIN(tst_PgMapSearchTeam)
#include "tst_PgMapSearchTeam.moc"
