#include "config/DataPaths.h"
#include "DiagCapture.h"
#include "FixtureSiteServer.h"
#include "mapsearch/KeywordTaskStore.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadBackend.h"
#include "storage/LeadStore.h"
#include "storage/pg/PgLeadStore.h"
#include "storage/pg/PgListener.h"
#include "TestSupport.h"
#include "ThrowAwayServer.h"
#include "webmine/ClaimedMining.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <map>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <thread>

// The server is the throw-away cluster pg_virtualenv starts for this program (PGPORT, PGUSER,
// PGPASSWORD come from it); only ever on 127.0.0.1.
namespace {

LeadPtr merchant(const QString& company, const QString& key, const QString& placeId = {},
                 const QString& rating = {}, const QString& website = QStringLiteral("https://x.test"))
{
    auto m = std::make_shared<Lead>();
    m->setCompany(company);
    m->setWebsite(website);
    m->setUniqueId(key);
    m->setPlaceId(placeId);
    m->setRating(rating);
    m->setCreatedon(QStringLiteral("2026-01-01 00:00:00"));
    return m;
}

QStringList companies(const LeadList& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r->Company();
    return out;
}

LeadList all(LeadBackend& store)
{
    const auto read = store.SearchLeads({}, nullptr);
    if (!read.ok())
        qWarning() << read.error();
    return read.rows;
}

LeadList matching(LeadBackend& store, const std::function<void(LeadStore::LeadQuery&)>& fill)
{
    LeadStore::LeadQuery q;
    fill(q);
    return store.SearchLeads(q, nullptr).rows;
}

KeywordTaskList tasksOf(LeadBackend& store, const std::optional<TaskStatus>& status = std::nullopt)
{
    return store.SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, status).rows;
}

struct OperationCase
{
    const char* name;
    std::function<void(LeadBackend&)> run;
};

// Each case runs unchanged against the local files and against the server: same meaning.
const std::vector<OperationCase>& operationCases()
{
    static const std::vector<OperationCase> cases = {
        {"a known key or place is stored once, its changing fields refreshed",
         [](LeadBackend& s) {
             const auto first = s.InsertLeads({merchant(QStringLiteral("Alpha"), QStringLiteral("k1"),
                                                        QStringLiteral("p1"), QStringLiteral("4.1")),
                                               merchant(QStringLiteral("Beta"), QStringLiteral("k2"))});
             QVERIFY2(first.ok(), qPrintable(first.error()));
             QCOMPARE(companies(first.rows), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
             QVERIFY(first.rows[0]->Id() > 0 && first.rows[1]->Id() > first.rows[0]->Id());
             // The same key again, then another key for the same place: nothing new.
             const auto again = s.InsertLeads(
                 {merchant(QStringLiteral("Alpha again"), QStringLiteral("k1"), {}, QStringLiteral("4.5")),
                  merchant(QStringLiteral("Alpha elsewhere"), QStringLiteral("k3"), QStringLiteral("p1"),
                           QStringLiteral("4.9"))});
             QVERIFY2(again.ok(), qPrintable(again.error()));
             QVERIFY(again.rows.isEmpty());
             const LeadList rows = all(s);
             QCOMPARE(companies(rows), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
             QCOMPARE(rows[0]->Rating(), QStringLiteral("4.9"));
             QCOMPARE(rows[0]->status(), LeadStatus::Pending);
         }},
        {"search values are bound, never part of the statement",
         [](LeadBackend& s) {
             QVERIFY(s.InsertLeads({merchant(QStringLiteral("O'Brien Bakery"), QStringLiteral("a")),
                                    merchant(QStringLiteral("Plain Shop"), QStringLiteral("b"), {},
                                             QStringLiteral("3.0"), QStringLiteral("-")),
                                    merchant(QStringLiteral("Cotton Mill"), QStringLiteral("c"), {},
                                             QStringLiteral("4.7"))})
                         .ok());
             const auto company = [&s](const QString& text) {
                 return companies(matching(s, [&](LeadStore::LeadQuery& q) { q.company = text; }));
             };
             QCOMPARE(company(QStringLiteral("o'brien")), QStringList{QStringLiteral("O'Brien Bakery")});
             QCOMPARE(company(QStringLiteral("x' OR '1'='1")), QStringList());
             QCOMPARE(companies(matching(s, [](LeadStore::LeadQuery& q) { q.hasWebsite = true; })),
                      (QStringList{QStringLiteral("O'Brien Bakery"), QStringLiteral("Cotton Mill")}));
             QCOMPARE(companies(matching(s, [](LeadStore::LeadQuery& q) { q.minRating = 3.5; })),
                      QStringList{QStringLiteral("Cotton Mill")});
             const int plain = all(s)[1]->Id();
             QVERIFY(s.SetLeadsStatus({plain}, LeadStatus::Done).ok);
             QCOMPARE(companies(matching(s, [](LeadStore::LeadQuery& q) { q.status = LeadStatus::Done; })),
                      QStringList{QStringLiteral("Plain Shop")});
             QCOMPARE(companies(matching(s, [](LeadStore::LeadQuery& q) { q.status = LeadStatus::Unknown; })),
                      QStringList());
         }},
        {"a mining result is written by id",
         [](LeadBackend& s) {
             const auto in = s.InsertLeads({merchant(QStringLiteral("Alpha"), QStringLiteral("a")),
                                            merchant(QStringLiteral("Beta"), QStringLiteral("b"))});
             QCOMPARE(in.rows.size(), 2);
             MinedContacts mined;
             mined.id = in.rows[1]->Id();
             mined.fieldsMined = true;
             mined.email = QStringLiteral("sales@beta.test");
             mined.status = LeadStatus::Done;
             mined.updatedOn = QStringLiteral("2026-02-02 10:00:00");
             QVERIFY(s.UpdateMined(mined).ok);
             // Nothing fetched: the contacts stay, the status and cause change.
             MinedContacts failed;
             failed.id = in.rows[1]->Id();
             failed.status = LeadStatus::Failed;
             failed.failCause = QStringLiteral("timeout");
             QVERIFY(s.UpdateMined(failed).ok);
             const LeadList rows = all(s);
             QVERIFY(rows[0]->Email().isEmpty());
             QCOMPARE(rows[0]->status(), LeadStatus::Pending);
             QCOMPARE(rows[1]->Email(), QStringLiteral("sales@beta.test"));
             QCOMPARE(rows[1]->status(), LeadStatus::Failed);
             QCOMPARE(rows[1]->FailCause(), QStringLiteral("timeout"));
             QVERIFY(!s.UpdateMined(MinedContacts{}).ok);
         }},
        {"an unknown status writes nothing; deletes take only their ids",
         [](LeadBackend& s) {
             const auto in = s.InsertLeads({merchant(QStringLiteral("Alpha"), QStringLiteral("a")),
                                            merchant(QStringLiteral("Beta"), QStringLiteral("b")),
                                            merchant(QStringLiteral("Gamma"), QStringLiteral("c"))});
             QCOMPARE(in.rows.size(), 3);
             const StoreResult unknown = s.SetLeadsStatus({in.rows[0]->Id()}, LeadStatus::Unknown);
             QVERIFY(!unknown.ok && !unknown.error.isEmpty());
             QCOMPARE(all(s)[0]->status(), LeadStatus::Pending);
             QVERIFY(s.DeleteLeads({in.rows[1]->Id()}).ok);
             QCOMPARE(companies(all(s)), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma")}));
             QVERIFY(s.DeleteAllLeads().ok);
             QVERIFY(all(s).isEmpty());
         }},
        {"keyword tasks: a third error fails a task, a reset brings it back",
         [](LeadBackend& s) {
             QVERIFY(s.AddKeywordTasks(
                          {TestSupport::pendingTask(QStringLiteral("cafe"), QStringLiteral("Oslo")),
                           TestSupport::pendingTask(QStringLiteral("cafe"), QStringLiteral("Bergen")),
                           TestSupport::pendingTask(QStringLiteral("bakery"), QStringLiteral("Oslo"))})
                         .ok);
             KeywordTaskList tasks = tasksOf(s);
             QCOMPARE(tasks.size(), 3);
             QCOMPARE(
                 s.SearchKeywordTasks(std::nullopt, std::nullopt, QStringLiteral("CAF"), {}, std::nullopt)
                     .rows.size(),
                 2);
             const int id = tasks[0]->Id();
             for (int i = 0; i < 2; ++i)
                 QVERIFY(s.CountKeywordTaskError(id).ok);
             QCOMPARE(tasksOf(s, TaskStatus::Failed).size(), 0);
             QVERIFY(s.CountKeywordTaskError(id).ok);
             QCOMPARE(tasksOf(s, TaskStatus::Failed).size(), 1);
             QVERIFY(s.ResetKeywordTasks({id}).ok);
             QCOMPARE(tasksOf(s, TaskStatus::Pending).size(), 3);
             QVERIFY(!s.SetKeywordTaskStatus(id, TaskStatus::Unknown).ok);
             QVERIFY(s.SetKeywordTaskStatus(tasks[1]->Id(), TaskStatus::Done).ok);
             QCOMPARE(tasksOf(s, TaskStatus::Done).size(), 1);
             QVERIFY(s.DeleteKeywordTasks({tasks[2]->Id()}).ok);
             QCOMPARE(tasksOf(s).size(), 2);
         }},
        {"initializing again keeps what is stored",
         [](LeadBackend& s) {
             QVERIFY(s.InsertLeads({merchant(QStringLiteral("Alpha"), QStringLiteral("a"))}).ok());
             QVERIFY(s.InitializeDatabase().ok);
             QCOMPARE(companies(all(s)), QStringList{QStringLiteral("Alpha")});
         }},
    };
    return cases;
}

} // namespace

class tst_PgLeadStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<PgLeadStore> m_server;

    void dropServerTables()
    {
        PgConnection db;
        QVERIFY2(db.open(ThrowAwayServer::target()), qPrintable(db.lastError()));
        QVERIFY2(db.run(QStringLiteral(
                     "DROP TABLE IF EXISTS shangjiainfo, keywordlist, keywordcells, trevasko_schema")),
                 qPrintable(db.lastError()));
    }

private slots:
    void initTestCase() { TREVASKO_REQUIRE_THROWAWAY_SERVER(); }

    void init()
    {
        m_dir = TestSupport::useTemporaryDataFolder();
        QVERIFY(DatabaseKey::EnsureLoaded());
        dropServerTables();
        m_server = std::make_shared<PgLeadStore>(ThrowAwayServer::target());
        const StoreResult pg = m_server->InitializeDatabase();
        QVERIFY2(pg.ok, qPrintable(pg.error));
        QVERIFY(LeadStore::LocalBackend()->InitializeDatabase().ok);
    }

    void cleanup()
    {
        LeadStore::UseBackend(nullptr);
        m_server.reset();
        m_dir.reset();
    }

    void operations_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("server");
        const auto& cases = operationCases();
        for (int i = 0; i < static_cast<int>(cases.size()); ++i) {
            QTest::addRow("local: %s", cases[i].name) << i << false;
            QTest::addRow("server: %s", cases[i].name) << i << true;
        }
    }

    void operations()
    {
        QFETCH(int, index);
        QFETCH(bool, server);
        LeadBackend& store = server ? static_cast<LeadBackend&>(*m_server) : *LeadStore::LocalBackend();
        operationCases()[static_cast<std::size_t>(index)].run(store);
    }

    void schemaVersionIsRecorded()
    {
        PgConnection db;
        QVERIFY(db.open(ThrowAwayServer::target()));
        const PgResult r = db.exec(QStringLiteral("SELECT version FROM trevasko_schema"));
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(r.rows(), 1);
        QCOMPARE(r.number(0, 0), PgLeadStore::SchemaVersion());
    }

    // LeadStore's own entry points reach the chosen store; the local file is left alone.
    void leadStoreForwardsToTheChosenBackend()
    {
        LeadStore::UseBackend(m_server);
        const LeadList added =
            LeadStore::InsertNewLeads({merchant(QStringLiteral("Shared"), QStringLiteral("s1"))});
        QCOMPARE(added.size(), 1);
        QCOMPARE(companies(LeadStore::SearchLeadRows()), QStringList{QStringLiteral("Shared")});
        QCOMPARE(companies(all(*m_server)), QStringList{QStringLiteral("Shared")});
        QVERIFY(all(*LeadStore::LocalBackend()).isEmpty());
        LeadStore::UseBackend(nullptr);
        QVERIFY(LeadStore::SearchLeadRows().isEmpty());
    }

    // Machines claiming at once never get the same task, and every task is handed out.
    void claimsNeverOverlap()
    {
        KeywordTaskList tasks;
        for (int i = 0; i < 60; ++i)
            tasks << TestSupport::pendingTask(QStringLiteral("kw%1").arg(i), QStringLiteral("City"));
        QVERIFY(m_server->AddKeywordTasks(tasks).ok);

        constexpr int Machines = 6;
        std::vector<QList<int>> claimed(Machines);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int m = 0; m < Machines; ++m) {
            threads.emplace_back([m, &claimed, &failures] {
                PgLeadStore machine(ThrowAwayServer::target(), QStringLiteral("machine-%1").arg(m));
                for (;;) {
                    const auto claim = machine.ClaimKeywordTask();
                    if (!claim.ok()) {
                        ++failures;
                        return;
                    }
                    if (claim.rows.isEmpty())
                        return;
                    claimed[static_cast<std::size_t>(m)].append(claim.rows[0]->Id());
                    if (!machine.SetKeywordTaskStatus(claim.rows[0]->Id(), TaskStatus::Done).ok)
                        ++failures;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
        std::map<int, int> times;
        for (const auto& list : claimed)
            for (int id : list)
                ++times[id];
        QCOMPARE(static_cast<int>(times.size()), 60);
        for (const auto& [id, n] : times)
            QVERIFY2(n == 1, qPrintable(QStringLiteral("task %1 claimed %2 times").arg(id).arg(n)));
        QCOMPARE(tasksOf(*m_server, TaskStatus::Done).size(), 60);
    }

    void miningBatchesNeverOverlap()
    {
        LeadList leads;
        for (int i = 0; i < 45; ++i)
            leads << merchant(QStringLiteral("M%1").arg(i), QStringLiteral("m%1").arg(i));
        QVERIFY(m_server->InsertLeads(leads).ok());
        constexpr int Machines = 4;
        std::vector<QList<int>> claimed(Machines);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int m = 0; m < Machines; ++m) {
            threads.emplace_back([m, &claimed, &failures] {
                PgLeadStore machine(ThrowAwayServer::target(), QStringLiteral("miner-%1").arg(m));
                for (;;) {
                    const auto batch = machine.ClaimMiningBatch(4);
                    if (!batch.ok() || batch.rows.size() > 4) {
                        ++failures;
                        return;
                    }
                    if (batch.rows.isEmpty())
                        return;
                    for (const MiningTask& t : batch.rows) {
                        claimed[static_cast<std::size_t>(m)].append(t.id);
                        MinedContacts done;
                        done.id = t.id;
                        done.status = LeadStatus::Done;
                        if (!machine.UpdateMined(done).ok)
                            ++failures;
                    }
                }
            });
        }
        for (auto& t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
        std::map<int, int> times;
        for (const auto& list : claimed)
            for (int id : list)
                ++times[id];
        QCOMPARE(static_cast<int>(times.size()), 45);
        for (const auto& [id, n] : times)
            QCOMPARE(n, 1);
        LeadStore::LeadQuery done;
        done.status = LeadStatus::Done;
        QCOMPARE(m_server->SearchLeads(done, nullptr).rows.size(), 45);

        // The browser pass's merchants only when asked for.
        const auto deep = m_server->InsertLeads({merchant(QStringLiteral("Deep"), QStringLiteral("deep"))});
        QVERIFY(m_server->SetLeadsStatus({deep.rows.at(0)->Id()}, LeadStatus::DeepAnalysis).ok);
        QVERIFY(m_server->ClaimMiningBatch(4).rows.isEmpty());
        const auto browserPass = m_server->ClaimMiningBatch(4, true);
        QCOMPARE(browserPass.rows.size(), 1);
        QCOMPARE(browserPass.rows[0].status, LeadStatus::DeepAnalysis);
    }

    // A machine that stops renewing loses its task once the lease has run out, and only then.
    void expiredLeaseReturnsTheTask()
    {
        ThrowAwayServer::HandClock clock;
        PgLeadStore first(ThrowAwayServer::target(), QStringLiteral("first"), clock.clock(), 60);
        PgLeadStore second(ThrowAwayServer::target(), QStringLiteral("second"), clock.clock(), 60);
        QVERIFY(
            first.AddKeywordTasks({TestSupport::pendingTask(QStringLiteral("cafe"), QStringLiteral("Oslo"))})
                .ok);
        QVERIFY(first.InsertLeads({merchant(QStringLiteral("Alpha"), QStringLiteral("a"))}).ok());

        const auto task = first.ClaimKeywordTask();
        QCOMPARE(task.rows.size(), 1);
        QCOMPARE(first.ClaimMiningBatch(5).rows.size(), 1);
        clock.advance(50);
        QVERIFY(second.ClaimKeywordTask().rows.isEmpty());
        QVERIFY(second.ClaimMiningBatch(5).rows.isEmpty());
        QVERIFY(first.RenewKeywordLease(task.rows[0]->Id()).ok); // now held until +110
        clock.advance(50);
        QVERIFY(second.ClaimKeywordTask().rows.isEmpty());
        QCOMPARE(second.ClaimMiningBatch(5).rows.size(), 1); // the batch was not renewed

        clock.advance(11);
        QCOMPARE(first.ReturnExpiredLeases().rows, 1); // the task; second's batch runs to +160
        const auto taken = second.ClaimKeywordTask();
        QCOMPARE(taken.rows.size(), 1);
        QCOMPARE(taken.rows[0]->Id(), task.rows[0]->Id());
        // The first machine learns that the task is no longer its own.
        QVERIFY(!first.RenewKeywordLease(task.rows[0]->Id()).ok);
        QVERIFY(second.RenewKeywordLease(task.rows[0]->Id()).ok);
    }

    // A mining run's rounds on a server: each record once per run, its lease renewed while the
    // run works, one left for the browser pass kept from the others; the end gives back the rest.
    void claimedRoundsHoldWhatTheyHandOut()
    {
        ThrowAwayServer::HandClock clock;
        auto mine = std::make_shared<PgLeadStore>(ThrowAwayServer::target(), QStringLiteral("mine"),
                                                  clock.clock(), 60);
        PgLeadStore other(ThrowAwayServer::target(), QStringLiteral("other"), clock.clock(), 60);
        // A's listing names its country: its phone numbers are read there.
        LeadPtr inGermany = merchant(QStringLiteral("A"), QStringLiteral("a"));
        inGermany->setCountryCode(QStringLiteral("de"));
        const auto in = m_server->InsertLeads({inGermany, merchant(QStringLiteral("B"), QStringLiteral("b")),
                                               merchant(QStringLiteral("C"), QStringLiteral("c"))});
        QCOMPARE(in.rows.size(), 3);
        const auto idsOf = [](const QList<MiningTask>& tasks) {
            QList<int> out;
            for (const MiningTask& t : tasks)
                out << t.id;
            return out;
        };
        const auto ids = [&idsOf](const std::optional<MiningSnapshot>& s) {
            return s ? idsOf(s->tasks) : QList<int>{};
        };
        const int a = in.rows[0]->Id(), b = in.rows[1]->Id(), c = in.rows[2]->Id();
        ClaimedMining rounds(mine, 2, true);
        rounds.setRenewIntervalMs(50);
        std::stop_source run;
        const auto first = rounds.Next(run.get_token());
        QCOMPARE(ids(first), (QList<int>{a, b}));
        QCOMPARE(first->total, 2);
        QCOMPARE(first->tasks[0].region, QStringLiteral("DE"));
        QCOMPARE(first->tasks[1].region, QString());

        // The HTTP pass: A waits for the browser pass, B is done; another machine gets only C.
        MinedContacts deep;
        deep.id = a;
        deep.status = LeadStatus::DeepAnalysis;
        QVERIFY(mine->UpdateMined(deep).ok);
        MinedContacts done;
        done.id = b;
        done.status = LeadStatus::Done;
        QVERIFY(mine->UpdateMined(done).ok);
        QCOMPARE(idsOf(other.ClaimMiningBatch(5, true).rows), QList<int>{c});
        QVERIFY(other.ReleaseMiningBatch({c}).ok);

        // Past the first lease's end: the renewals keep A.
        clock.advance(40);
        QTest::qWait(300);
        clock.advance(40);
        QCOMPARE(idsOf(other.ClaimMiningBatch(5, true).rows), QList<int>{c});
        QVERIFY(other.ReleaseMiningBatch({c}).ok);

        // A is not handed out again; C comes next, then nothing.
        QCOMPARE(ids(rounds.Next(run.get_token())), QList<int>{c});
        QVERIFY(!rounds.Next(run.get_token()));
        QCOMPARE(idsOf(rounds.Claimed()), (QList<int>{a, b, c}));
        QCOMPARE(rounds.WebsiteOf(c), QStringLiteral("https://x.test"));
        QCOMPARE(rounds.WebsiteOf(0), QString());
        rounds.Finish();
        const auto back = other.ClaimMiningBatch(5, true);
        QCOMPARE(idsOf(back.rows), (QList<int>{a, c}));
        QCOMPARE(back.rows[0].status, LeadStatus::DeepAnalysis);
    }

    // The search driver's store on a server: each machine's first task is its own claim, kept
    // across reads until settled; an error or a stop hands it back.
    void searchDriversTakeDifferentTasks()
    {
        QVERIFY(m_server
                    ->AddKeywordTasks({TestSupport::pendingTask(QStringLiteral("t1"), QStringLiteral("C")),
                                       TestSupport::pendingTask(QStringLiteral("t2"), QStringLiteral("C")),
                                       TestSupport::pendingTask(QStringLiteral("t3"), QStringLiteral("C"))})
                    .ok);
        KeywordTaskStore a(std::make_shared<PgLeadStore>(ThrowAwayServer::target(), QStringLiteral("a")));
        KeywordTaskStore b(std::make_shared<PgLeadStore>(ThrowAwayServer::target(), QStringLiteral("b")));
        const auto first = [](KeywordTaskStore& s) {
            const KeywordTaskList pending = s.GetPendingTasks();
            return pending.isEmpty() ? QString() : pending.first()->Keyword();
        };
        QCOMPARE(first(a), QStringLiteral("t1"));
        QCOMPARE(first(b), QStringLiteral("t2"));
        QCOMPARE(a.GetPendingTasks().size(), 3); // the others still count as left
        QCOMPARE(first(a), QStringLiteral("t1"));
        a.SetKeywordTaskStatus(a.GetPendingTasks().first()->Id(), TaskStatus::Done);
        QCOMPARE(first(a), QStringLiteral("t3"));
        b.CountKeywordTaskError(b.GetPendingTasks().first()->Id());
        QCOMPARE(first(b), QStringLiteral("t2"));
        a.SetKeywordTaskStatus(a.GetPendingTasks().first()->Id(), TaskStatus::Done);
        QCOMPARE(first(a), QString()); // t2 is b's
        b.FlushAndClose();
        QCOMPARE(first(a), QStringLiteral("t2"));
    }

    // A window hears what other machines store: new records and mining results, not claims.
    void listenerHearsOtherMachines()
    {
        PgListener listener(ThrowAwayServer::target());
        QVERIFY2(listener.start(), qPrintable(listener.lastError()));
        QSignalSpy heard(&listener, &PgListener::leadsChanged);
        PgLeadStore other(ThrowAwayServer::target(), QStringLiteral("other"));
        const auto in = other.InsertLeads({merchant(QStringLiteral("Alpha"), QStringLiteral("a")),
                                           merchant(QStringLiteral("Beta"), QStringLiteral("b"))});
        QCOMPARE(in.rows.size(), 2);
        QVERIFY(heard.wait(5000));
        QCOMPARE(heard.last().at(0).value<QList<int>>(), (QList<int>{in.rows[0]->Id(), in.rows[1]->Id()}));

        QCOMPARE(other.ClaimMiningBatch(5).rows.size(), 2);
        MinedContacts mined;
        mined.id = in.rows[1]->Id();
        mined.status = LeadStatus::Done;
        QVERIFY(other.UpdateMined(mined).ok);
        QVERIFY(heard.wait(5000));
        QCOMPARE(heard.size(), 2);
        QCOMPARE(heard.last().at(0).value<QList<int>>(), QList<int>{in.rows[1]->Id()});
    }

    // A server that cannot be reached is a failure with libpq's reason, and the password of the
    // connection string appears in no diagnostic line.
    void unreachableServerIsReported()
    {
        PgLeadStore nowhere({QStringLiteral("host=127.0.0.1 port=1 user=nobody password=s3cret-word"),
                             QStringLiteral("prefer")});
        DiagCapture diag;
        const StoreResult r = nowhere.InitializeDatabase();
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        QVERIFY(!r.error.contains(QStringLiteral("s3cret")));
        for (const QString& line : diag.lines())
            QVERIFY(!line.contains(QStringLiteral("s3cret")));
        QVERIFY(!nowhere.ClaimKeywordTask().ok());

        // From settings.ini a password is refused before any connection is tried.
        PgLeadStore fromSettings({QStringLiteral("postgresql://postgres:s3cret-word@127.0.0.1/postgres"),
                                  QStringLiteral("prefer"), true});
        const StoreResult refused = fromSettings.InitializeDatabase();
        QVERIFY(!refused.ok);
        QVERIFY(refused.error.contains(QStringLiteral("settings.ini")));
        QVERIFY(!refused.error.contains(QStringLiteral("s3cret")));
        PgListener listener({QStringLiteral("postgresql://postgres:s3cret-word@127.0.0.1/postgres"),
                             QStringLiteral("prefer"), true});
        QVERIFY(!listener.start());
        QVERIFY(listener.lastError().contains(QStringLiteral("settings.ini")));
        QVERIFY(!listener.lastError().contains(QStringLiteral("s3cret")));
        PgTarget plain = ThrowAwayServer::target();
        plain.fromSettings = true;
        QVERIFY(!plain.namesPassword());
        QVERIFY(PgLeadStore(plain).TestConnection().ok);
    }

    // Copying a local store twice adds its records and tasks once, status and contacts included.
    void copyIsIdempotent()
    {
        LeadBackend& local = *LeadStore::LocalBackend();
        const auto in =
            local.InsertLeads({merchant(QStringLiteral("Alpha"), QStringLiteral("a"), QStringLiteral("p1")),
                               merchant(QStringLiteral("Beta"), QStringLiteral("b"))});
        QCOMPARE(in.rows.size(), 2);
        MinedContacts mined;
        mined.id = in.rows[0]->Id();
        mined.fieldsMined = true;
        mined.email = QStringLiteral("hi@alpha.test");
        mined.status = LeadStatus::Done;
        QVERIFY(local.UpdateMined(mined).ok);
        QVERIFY(
            local.AddKeywordTasks({TestSupport::pendingTask(QStringLiteral("cafe"), QStringLiteral("Oslo"))})
                .ok);

        for (int round = 0; round < 2; ++round) {
            const auto leads = m_server->CopyLeads(all(local));
            const auto tasks = m_server->CopyKeywordTasks(tasksOf(local));
            QVERIFY2(leads.ok() && tasks.ok(), qPrintable(leads.error() + tasks.error()));
            QCOMPARE(leads.rows, round == 0 ? 2 : 0);
            QCOMPARE(tasks.rows, round == 0 ? 1 : 0);
        }
        const LeadList rows = all(*m_server);
        QCOMPARE(companies(rows), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
        QCOMPARE(rows[0]->Email(), QStringLiteral("hi@alpha.test"));
        QCOMPARE(rows[0]->status(), LeadStatus::Done);
        QCOMPARE(rows[0]->PlaceId(), QStringLiteral("p1"));
        QCOMPARE(tasksOf(*m_server).size(), 1);
    }

#ifdef TREVASKO_CLI
    // The command a team runs once: the local folder into the server, twice without doubles.
    void cliCopiesTheLocalStoreOnce()
    {
        LeadBackend& local = *LeadStore::LocalBackend();
        QVERIFY(local
                    .InsertLeads({merchant(QStringLiteral("Alpha"), QStringLiteral("a")),
                                  merchant(QStringLiteral("Beta"), QStringLiteral("b"))})
                    .ok());
        QVERIFY(
            local.AddKeywordTasks({TestSupport::pendingTask(QStringLiteral("cafe"), QStringLiteral("Oslo"))})
                .ok);
        const QString folder = QFileInfo(DataPaths::leadDatabase()).absolutePath();
        const auto copy = [&folder](const QStringList& extra) {
            QProcess p;
            p.start(QStringLiteral(TREVASKO_CLI),
                    QStringList{QStringLiteral("--data-dir"), folder, QStringLiteral("--json"),
                                QStringLiteral("store"), QStringLiteral("copy")} +
                        extra);
            p.waitForFinished(60000);
            return std::pair{p.exitCode(), p.readAllStandardOutput() + p.readAllStandardError()};
        };
        const QStringList to{QStringLiteral("--to"), QStringLiteral("host=127.0.0.1")};
        for (const int added : {2, 0}) {
            const auto [code, out] = copy(to);
            QVERIFY2(code == 0, out.constData());
            const QJsonObject event = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
            QCOMPARE(event.value(QStringLiteral("records_added")).toInt(-1), added);
            QCOMPARE(event.value(QStringLiteral("tasks_added")).toInt(-1), added / 2);
        }
        QCOMPARE(companies(all(*m_server)), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
        QCOMPARE(copy({}).first, 2); // no --to: usage
        QCOMPARE(copy(to + QStringList{QStringLiteral("--tls"), QStringLiteral("none")}).first, 2);
        QCOMPARE(copy({QStringLiteral("--to"), QStringLiteral("host=127.0.0.1 port=1")}).first, 1);
    }

    // A machine killed mid-batch holds its merchants only until its lease runs out; another
    // machine then mines them.
    void killedMinersBatchGoesToAnother()
    {
        FixtureSiteServer farm;
        std::atomic<int> slowAnswers{0};
        farm.setHandler([&slowAnswers](const QByteArray& host,
                                       const QByteArray&) -> std::optional<FixtureSiteServer::Response> {
            if (!host.startsWith("shop"))
                return std::nullopt;
            FixtureSiteServer::Response r;
            // The first machine's first site never answers in time: it is killed while waiting.
            if (host.startsWith("shop0.") && slowAnswers++ == 0)
                r.delayMs = 30000;
            r.body =
                "<html><body><p>Write to sales@" + host.left(host.indexOf('.')) + ".test</p></body></html>";
            return r;
        });
        LeadList leads;
        for (int i = 0; i < 6; ++i)
            leads << merchant(QStringLiteral("Shop %1").arg(i), QStringLiteral("shop%1").arg(i), {}, {},
                              QStringLiteral("http://shop%1.test/").arg(i));
        QCOMPARE(m_server->InsertLeads(leads).rows.size(), 6);

        QTemporaryDir machines;
        const auto start = [&](QProcess& p, const QString& name) {
            const QString folder = machines.filePath(name);
            QVERIFY(QDir().mkpath(folder));
            TestSupport::writeFile(folder + QStringLiteral("/settings.ini"),
                                   "[FormSetting]\nstore_kind=postgresql\nstore_connection=host=127.0.0.1\n"
                                   "store_lease_seconds=3\n");
            p.start(QStringLiteral(TREVASKO_CLI),
                    {QStringLiteral("--data-dir"), folder, QStringLiteral("--json"),
                     QStringLiteral("--connect-to"), QStringLiteral("::127.0.0.1:%1").arg(farm.port()),
                     QStringLiteral("mine"), QStringLiteral("--mode"), QStringLiteral("speed"),
                     QStringLiteral("--workers"), QStringLiteral("1")});
        };
        QProcess first;
        start(first, QStringLiteral("first"));
        QElapsedTimer waited;
        waited.start();
        while (slowAnswers.load() == 0 && waited.elapsed() < 30000)
            QTest::qWait(50);
        QVERIFY(slowAnswers.load() > 0);
        ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(10000));

        // Its batch of four (twice one worker, at least four) is still held.
        PgConnection db;
        QVERIFY(db.open(ThrowAwayServer::target()));
        const PgResult held =
            db.exec(QStringLiteral("SELECT count(*) FROM shangjiainfo WHERE claimed_by IS NOT NULL"));
        QCOMPARE(held.number(0, 0), 4);
        QTest::qWait(3500); // the lease runs out

        QProcess second;
        start(second, QStringLiteral("second"));
        QVERIFY(second.waitForFinished(60000));
        QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());
        LeadStore::LeadQuery done;
        done.status = LeadStatus::Done;
        QCOMPARE(m_server->SearchLeads(done, nullptr).rows.size(), 6);
    }

#ifdef TREVASKO_CLI_SEARCHES
    // Three machines search one shared task list against the local map site: every task is
    // searched once, and the places all of them find are stored once.
    void threeSearchersTakeEachTaskOnce()
    {
        QTemporaryDir work;
        const QString site = work.filePath(QStringLiteral("mapsite"));
        QVERIFY(QDir().mkpath(site));
        QVERIFY(QFile::copy(TestSupport::fixture(QStringLiteral("mapsite/mapsite.py")),
                            site + QStringLiteral("/mapsite.py")));
        QJsonObject catalogue =
            QJsonDocument::fromJson(TestSupport::readFixture(QStringLiteral("mapsite/catalogue.json")))
                .object();
        QJsonObject queries = catalogue[QStringLiteral("queries")].toObject();
        const QJsonObject pizza = queries[QStringLiteral("pizza in Springfield")].toObject();
        const int businesses = static_cast<int>(pizza[QStringLiteral("businesses")].toArray().size());
        QVERIFY(businesses > 0);
        // Four tasks a machine: each search scrolls its list to the end in a real browser.
        constexpr int Tasks = 12;
        KeywordTaskList tasks;
        for (int i = 0; i < Tasks; ++i) {
            const QString city = QStringLiteral("Springfield%1").arg(i);
            // Every city lists the same places: they must be stored once all the same.
            queries[QStringLiteral("pizza in %1, USA").arg(city)] = pizza;
            auto t = TestSupport::pendingTask(QStringLiteral("pizza"), city);
            t->setCountry(QStringLiteral("USA"));
            t->setUniqueid(KeywordTask::MakeUniqueid(t->Keyword(), city, {}, t->Country()));
            tasks << t;
        }
        catalogue[QStringLiteral("queries")] = queries;
        TestSupport::writeFile(site + QStringLiteral("/catalogue.json"), QJsonDocument(catalogue).toJson());
        QVERIFY(m_server->AddKeywordTasks(tasks).ok);

        QProcess server;
        server.start(QStringLiteral("python3"), {site + QStringLiteral("/mapsite.py")});
        QVERIFY(server.waitForStarted(5000));
        QByteArray line;
        for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
            server.waitForReadyRead(100);
            line += server.readAllStandardOutput();
        }
        QVERIFY2(line.startsWith("PORT "), line.constData());

        std::vector<std::unique_ptr<QProcess>> runs;
        for (int m = 0; m < 3; ++m) {
            const QString folder = work.filePath(QStringLiteral("machine%1").arg(m));
            QVERIFY(QDir().mkpath(folder));
            TestSupport::writeFile(folder + QStringLiteral("/settings.ini"),
                                   "[FormSetting]\ndelay_min_searchbtn=0\ndelay_max_searchbtn=1\n"
                                   "store_kind=postgresql\nstore_connection=host=127.0.0.1\n"
                                   "[endpoints]\nmap_base=http://127.0.0.1:" +
                                       line.mid(5).trimmed() + "\n");
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral(TREVASKO_CLI), {QStringLiteral("--data-dir"), folder,
                                                    QStringLiteral("--json"), QStringLiteral("search")});
            runs.push_back(std::move(p));
        }
        for (auto& p : runs) {
            QVERIFY(p->waitForFinished(600000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().right(2000).constData());
        }
        // The map site's log of requests: each task's search page is asked for once.
        QNetworkAccessManager net;
        QNetworkReply* reply = net.get(QNetworkRequest(QUrl(
            QStringLiteral("http://127.0.0.1:%1/_log").arg(QString::fromLatin1(line.mid(5).trimmed())))));
        QSignalSpy answered(reply, &QNetworkReply::finished);
        QVERIFY(answered.wait(10000));
        const QStringList log = QString::fromUtf8(reply->readAll()).split(QLatin1Char('\n'));
        reply->deleteLater();
        for (int i = 0; i < Tasks; ++i) {
            const QString page = QStringLiteral("/maps/search/pizza+in+Springfield%1%2C+USA").arg(i);
            QVERIFY2(log.count(page) == 1,
                     qPrintable(QStringLiteral("%1 asked for %2 times").arg(page).arg(log.count(page))));
        }
        server.kill();
        server.waitForFinished(3000);
        QCOMPARE(tasksOf(*m_server, TaskStatus::Done).size(), Tasks);
        QCOMPARE(all(*m_server).size(), businesses);
    }
#endif

    // Three machines mine one shared list at once: every site is fetched once and all are done.
    void threeMinersFetchEachSiteOnce()
    {
        FixtureSiteServer farm;
        farm.setHandler([](const QByteArray& host,
                           const QByteArray&) -> std::optional<FixtureSiteServer::Response> {
            if (!host.startsWith("shop"))
                return std::nullopt;
            FixtureSiteServer::Response r;
            r.body =
                "<html><body><p>Write to sales@" + host.left(host.indexOf('.')) + ".test</p></body></html>";
            return r;
        });
        farm.setLatencyMs(50);
        constexpr int Sites = 30;
        LeadList leads;
        for (int i = 0; i < Sites; ++i)
            leads << merchant(QStringLiteral("Shop %1").arg(i), QStringLiteral("shop%1").arg(i), {}, {},
                              QStringLiteral("http://shop%1.test/").arg(i));
        QCOMPARE(m_server->InsertLeads(leads).rows.size(), Sites);

        QTemporaryDir machines;
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int m = 0; m < 3; ++m) {
            const QString folder = machines.filePath(QStringLiteral("machine%1").arg(m));
            QVERIFY(QDir().mkpath(folder));
            TestSupport::writeFile(folder + QStringLiteral("/settings.ini"),
                                   "[FormSetting]\nstore_kind=postgresql\nstore_connection=host=127.0.0.1\n");
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral(TREVASKO_CLI),
                     {QStringLiteral("--data-dir"), folder, QStringLiteral("--json"),
                      QStringLiteral("--connect-to"), QStringLiteral("::127.0.0.1:%1").arg(farm.port()),
                      QStringLiteral("mine"), QStringLiteral("--mode"), QStringLiteral("speed"),
                      QStringLiteral("--workers"), QStringLiteral("2")});
            runs.push_back(std::move(p));
        }
        for (auto& p : runs) {
            QVERIFY(p->waitForFinished(120000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        std::map<QString, int> homePages;
        for (const QString& request : farm.requestLog())
            if (request.endsWith(QLatin1String(".test/")))
                ++homePages[request];
        QCOMPARE(static_cast<int>(homePages.size()), Sites);
        for (const auto& [page, n] : homePages)
            QVERIFY2(n == 1, qPrintable(QStringLiteral("%1 fetched %2 times").arg(page).arg(n)));
        LeadStore::LeadQuery done;
        done.status = LeadStatus::Done;
        QCOMPARE(m_server->SearchLeads(done, nullptr).rows.size(), Sites);
    }
#endif
};

QTEST_GUILESS_MAIN(tst_PgLeadStore)
#include "tst_PgLeadStore.moc"
