/*
 * Drives the main window against a PostgreSQL store while a second PgLeadStore, or a command-line
 * process, plays another machine of the team. Each test starts from an empty schema, stores its
 * first records through m_other, opens the window and, where live updates matter, waits until the
 * feed listens before storing more. Results are read in two places: the list and labels the window
 * shows, and the store itself. Most waits run the event loop, because the feed, the timers and the
 * window's mining depend on it.
 */
#include "common/Lang.h"
#include "config/DataPaths.h"
#include "config/Settings.h"
#include "FixtureSiteServer.h"
#include "LeadTableModel.h"
#include "mapsearch/NewLeadQueue.h"
#include "storage/LeadStore.h"
#include "storage/pg/PgLeadStore.h"
#include "TeamLiveFeed.h"
#include "ThrowAwayServer.h"
#include "WindowTestFixture.h"

#include <map>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// The window on a shared server: the throw-away cluster pg_virtualenv starts for this program.
namespace {

// Used twice: init() writes it for the window, and the mining test writes it to the command-line
// program's own data folder, so both work on one store.
const QByteArray TeamSettings = "[FormSetting]\nstore_kind=postgresql\nstore_connection=host=127.0.0.1\n";

// The unique id comes from the company alone, so two calls with the same name describe the same
// merchant. Tests that count records therefore give each one its own name.
LeadPtr merchant(const QString& company, const QString& website = QStringLiteral("-"))
{
    auto m = std::make_shared<Lead>();
    m->setCompany(company);
    m->setWebsite(website);
    m->setUniqueId(QStringLiteral("key-") + company);
    m->setCreatedon(QStringLiteral("2026-01-01 00:00:00"));
    return m;
}

// Returns null while the company is not in the list. Callers that use the result directly must
// know that the record is already shown.
LeadPtr shown(const QString& company)
{
    for (const LeadPtr& r : ShownLeads::Current()->Items())
        if (r->Company() == company)
            return r;
    return {};
}

// Counts instead of stopping at the first match, so a record that was added twice gives 2 and
// fails a comparison with 1.
int shownCount(const QString& company)
{
    int n = 0;
    for (const LeadPtr& r : ShownLeads::Current()->Items())
        n += r->Company() == company;
    return n;
}

} // namespace

class tst_TeamWindow : public QObject, protected WindowTestFixture
{
    Q_OBJECT

    std::shared_ptr<PgLeadStore> m_other;

    // Gives null if the window has no feed or the feed does not listen within ten seconds.
    // PostgreSQL delivers a notification only to sessions already listening when it is sent, so
    // tests call this before they store what should arrive live.
    TeamLiveFeed* listeningFeed(MainWindow& w)
    {
        auto* feed = w.findChild<TeamLiveFeed*>(QStringLiteral("teamLiveFeed"));
        if (feed && !QTest::qWaitFor([feed] { return feed->isListening(); }, 10000))
            return nullptr;
        return feed;
    }

private slots:
    // Comes before everything else because init() drops tables on the server that target() names.
    void initTestCase() { TREVASKO_REQUIRE_THROWAWAY_SERVER(); }

    void init()
    {
        QVERIFY(setUpWindowTest());
        Settings::setLanguage("en-US");
        PgConnection db;
        QVERIFY2(db.open(ThrowAwayServer::target()), qPrintable(db.lastError()));
        // Removes what the test before left behind; m_other then creates the schema anew, so it is
        // in place before a test opens the window.
        QVERIFY(db.run(QStringLiteral("DROP TABLE IF EXISTS shangjiainfo, keywordlist, trevasko_schema")));
        // Another machine of the team, writing through its own connections.
        m_other = std::make_shared<PgLeadStore>(ThrowAwayServer::target(), QStringLiteral("other"));
        const StoreResult schema = m_other->InitializeDatabase();
        QVERIFY2(schema.ok, qPrintable(schema.error));
        TestSupport::writeFile(DataPaths::settingsFile(), TeamSettings);
    }

    void cleanup()
    {
        // The window goes first, since its timer takes records from the queue and its table uses
        // the store. The queue, the fixture server and the backend are shared by the whole
        // program, so anything left in them would reach the next test.
        tearDownWindowTest();
        NewLeadQueue::queue.Clear();
        FixtureSiteServer::uninstall();
        LeadStore::UseBackend(nullptr);
        m_other.reset();
    }

    // A team server that does not answer is named as such at start, in one line, not as the local
    // database file.
    void unreachableServerIsNamed()
    {
        // Replaces the settings from init() before the window opens; port 1 stands for a server
        // that does not answer.
        TestSupport::writeFile(
            DataPaths::settingsFile(),
            "[FormSetting]\nstore_kind=postgresql\nstore_connection=host=127.0.0.1 port=1\n");
        MainWindow& w = openWindow();
        QVERIFY(!w.isStoreOpen());
        const QString reason = w.storeClosedReason();
        QVERIFY2(reason.startsWith(QStringLiteral("the shared store cannot be used: ")), qPrintable(reason));
        QVERIFY2(!reason.contains(DataPaths::LeadDatabaseFileName), qPrintable(reason));
        // Messages of the PostgreSQL client can run over several lines with tabs, and the reason
        // has to fit on one.
        QVERIFY2(!reason.contains(QLatin1Char('\n')) && !reason.contains(QLatin1Char('\t')),
                 qPrintable(reason));
    }

    // Records another machine adds or mines show in the table without a reload, once each, with
    // the counts of the status line; so do those this machine's own search finds and hears back.
    void otherMachinesRecordsShowLive()
    {
        // The returned rows carry the ids the store gave them; merchant() sets none, and Beta's id
        // is needed for UpdateMined below.
        const auto before = m_other->InsertLeads({merchant("Alpha"), merchant("Beta")});
        QCOMPARE(before.rows.size(), 2);
        MainWindow& w = openWindow();
        LeadTableModel* model = leadTable(w)->leadModel();
        QCOMPARE(model->rowCount(), 2);
        TeamLiveFeed* feed = listeningFeed(w);
        QVERIFY(feed);
        // Attached after the window has loaded its first two records, so the spies see just what
        // arrives live.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

        QCOMPARE(m_other->InsertLeads({merchant("Gamma")}).rows.size(), 1);
        MinedContacts mined;
        mined.id = before.rows[1]->Id();
        mined.fieldsMined = true;
        mined.email = QStringLiteral("sales@beta.test");
        mined.status = LeadStatus::Done;
        QVERIFY(m_other->UpdateMined(mined).ok);
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(shown("Beta")->Email(), QStringLiteral("sales@beta.test"), 10000);
        QCOMPARE(shown("Beta")->status(), LeadStatus::Done);
        QVERIFY(shown("Gamma"));
        // Live records must come as inserted and changed rows. A reset would also bring the right
        // content, but views lose their selection and current row with it.
        QCOMPARE(resets.size(), 0);
        QVERIFY(!inserted.isEmpty() && !changed.isEmpty());
        QCOMPARE(label(w, "label_data_total_num")->text().trimmed(), QStringLiteral("3"));
        // Beta is the one finished record out of three.
        QCOMPARE(label(w, "label_website_progress_num")->text(), QStringLiteral("1/3"));

        // A place this machine's search stored and queued, heard back before the table's timer
        // took it from the queue: shown once.
        auto* queueTimer = w.findChild<QTimer*>(QStringLiteral("timer_UI_mapData"));
        QVERIFY(queueTimer);
        // With the timer stopped, Delta can reach the table only through the feed. Once the timer
        // starts again, the queue offers the same record a second time.
        queueTimer->stop();
        const LeadList own = LeadStore::InsertNewLeads({merchant("Delta")});
        QCOMPARE(own.size(), 1);
        NewLeadQueue::queue.EnqueueRange(own);
        QTRY_COMPARE_WITH_TIMEOUT(shownCount("Delta"), 1, 10000);
        queueTimer->start();
        // A duplicate would appear only after the timer has fired, so the count is checked again
        // after half a second rather than at once.
        QTest::qWait(500);
        QCOMPARE(shownCount("Delta"), 1);
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(label(w, "label_data_total_num")->text().trimmed(), QStringLiteral("4"));

        // A list read before a record arrived replaces the table, as a reload reading meanwhile
        // would: the record comes back.
        const LeadList read = ShownLeads::Current()->Items();
        QCOMPARE(m_other->InsertLeads({merchant("Epsilon")}).rows.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(shownCount("Epsilon"), 1, 10000);
        ShownLeads::Load(read);
        leadTable(w)->rebind();
        QCOMPARE(shownCount("Epsilon"), 0);
        // Nothing is stored between the rebind and this wait, so Epsilon has to return without a
        // new insert to announce it.
        QTRY_COMPARE_WITH_TIMEOUT(shownCount("Epsilon"), 1, 10000);
        QCOMPARE(ShownLeads::Current()->Count(), 5);
    }

    // A listener connection the server ends is said in the status line and tried again; what was
    // stored meanwhile is read again, and records arrive live afterwards.
    void brokenListenerIsRetried()
    {
        QCOMPARE(m_other->InsertLeads({merchant("Alpha")}).rows.size(), 1);
        MainWindow& w = openWindow();
        TeamLiveFeed* feed = listeningFeed(w);
        QVERIFY(feed);
        // Long enough to store Beta before the feed is back, and shown as "2 s" in the status
        // line, which gives whole seconds.
        feed->setRetryDelayMs(1500);
        QLabel* state = label(w, "label_team_live");
        // isVisibleTo asks whether the label itself is hidden within the window, so the answer
        // does not depend on the window being on screen.
        QVERIFY(!state->isVisibleTo(&w));

        PgConnection admin;
        QVERIFY(admin.open(ThrowAwayServer::target()));
        // For an idle session pg_stat_activity keeps the last statement, which for the listener is
        // its LISTEN. This query's own text differs, so the admin connection does not end itself,
        // and the single row shows that just one session was listening.
        const PgResult ended = admin.exec(QStringLiteral(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query = 'LISTEN shangjiainfo'"));
        QVERIFY2(ended.ok() && ended.rows() == 1, qPrintable(ended.error()));
        QTRY_VERIFY_WITH_TIMEOUT(state->isVisibleTo(&w), 10000);
        QVERIFY(!feed->isListening());
        QVERIFY2(state->text().startsWith(QStringLiteral("Live updates from the shared store stopped (")) &&
                     state->text().endsWith(QStringLiteral("trying again in 2 s")),
                 qPrintable(state->text()));
        // Stored while nobody listens.
        QCOMPARE(m_other->InsertLeads({merchant("Beta")}).rows.size(), 1);

        // Beta was announced while no session listened, so it can appear only if the feed reads
        // the store again after reconnecting. Gamma then checks that live delivery works on the
        // new connection.
        QTRY_VERIFY_WITH_TIMEOUT(feed->isListening(), 10000);
        QVERIFY(!state->isVisibleTo(&w));
        QTRY_COMPARE_WITH_TIMEOUT(shownCount("Beta"), 1, 10000);
        QCOMPARE(m_other->InsertLeads({merchant("Gamma")}).rows.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(shownCount("Gamma"), 1, 10000);
        QCOMPARE(ShownLeads::Current()->Count(), 3);
    }

    // The window's mining run and a command-line miner on another machine work one shared list
    // at once: every site is fetched once, and the table shows every result, its own and theirs.
    void windowAndCommandLineMineEachSiteOnce()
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
        // Slow answers make the two runs overlap: 60 home pages at 150 ms on two workers take at
        // least 4.5 s, time enough for the window to join in.
        farm.setLatencyMs(150);
        farm.installAsCatchAll();
        constexpr int Sites = 60;
        LeadList leads;
        for (int i = 0; i < Sites; ++i)
            leads << merchant(QStringLiteral("Shop %1").arg(i), QStringLiteral("http://shop%1.test/").arg(i));
        QCOMPARE(m_other->InsertLeads(leads).rows.size(), Sites);

        MainWindow& w = openWindow();
        QVERIFY(listeningFeed(w));
        QCOMPARE(ShownLeads::Current()->Count(), Sites);
        Settings::setSmartMode(false);
        // The same number of workers as the command line gets, so neither side outruns the other
        // by threads alone.
        Settings::setWorkerCount(2);

        QTemporaryDir machine;
        QVERIFY(machine.isValid());
        TestSupport::writeFile(machine.filePath(QStringLiteral("settings.ini")), TeamSettings);
        QProcess cli;
        cli.start(QStringLiteral(TREVASKO_CLI),
                  {QStringLiteral("--data-dir"), machine.path(), QStringLiteral("--json"),
                   QStringLiteral("--connect-to"), QStringLiteral("::127.0.0.1:%1").arg(farm.port()),
                   QStringLiteral("mine"), QStringLiteral("--mode"), QStringLiteral("speed"),
                   QStringLiteral("--workers"), QStringLiteral("2")});
        // The window starts once the other machine is at work, so both have their share.
        QByteArray out;
        // Also ends when the process stops, so an early exit fails at the next check instead of
        // using up the minute. The output is gathered in out because each read empties the pipe
        // and the closing event is searched for later.
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += cli.readAllStandardOutput();
                return out.contains("\"site mined\"") || cli.state() == QProcess::NotRunning;
            },
            60000));
        QVERIFY2(cli.state() == QProcess::Running, cli.readAllStandardError().constData());
        action(w, "toolStripButton_SearchEmail")->trigger();
        QVERIFY(mining(w)->isRunning());
        // Waits with the event loop running, as the window is mining in this same process;
        // QProcess::waitForFinished would hold up its UI thread.
        QVERIFY(QTest::qWaitFor([&cli] { return cli.state() == QProcess::NotRunning; }, 120000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        out += cli.readAllStandardOutput();
        // The window reports the end of its run with one message; the information icon tells a
        // normal end from a failed one.
        QTRY_COMPARE_WITH_TIMEOUT(asked(DialogRequest::Kind::Message).size(), 1, 120000);
        QVERIFY2(asked(DialogRequest::Kind::Message).constFirst().icon == DialogRequest::Icon::Information,
                 qPrintable(asked(DialogRequest::Kind::Message).constFirst().text));

        // Stays at -1 if no closing event is found, which fails the check below. Lines that are
        // not JSON objects parse to an empty object and are passed over.
        int cliStored = -1;
        for (const QByteArray& line : out.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.value(QStringLiteral("event")).toString() == QLatin1String("mining finished"))
                cliStored = event.value(QStringLiteral("stored")).toInt();
        }
        // Both machines had their share.
        QVERIFY2(cliStored > 0 && cliStored < Sites, qPrintable(QString::number(cliStored)));

        std::map<QString, int> homePages;
        // Only home pages are counted, as a miner may ask a site for further pages. The size check
        // then catches a site nobody fetched, and the loop one fetched twice.
        for (const QString& request : farm.requestLog())
            if (request.endsWith(QLatin1String(".test/")))
                ++homePages[request];
        QCOMPARE(static_cast<int>(homePages.size()), Sites);
        for (const auto& [page, n] : homePages)
            QVERIFY2(n == 1, qPrintable(QStringLiteral("%1 fetched %2 times").arg(page).arg(n)));
        LeadStore::LeadQuery done;
        done.status = LeadStatus::Done;
        // Asks the store through the other machine's connection, so the window's own list cannot
        // hide a result that was never saved.
        QCOMPARE(m_other->SearchLeads(done, nullptr).rows.size(), Sites);
        // Nothing is left claimed.
        PgConnection db;
        QVERIFY(db.open(ThrowAwayServer::target()));
        QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM shangjiainfo WHERE claimed_by IS NOT NULL"))
                     .number(0, 0),
                 0);
        // The command line's results reach the table through the feed and may trail the store, so
        // this is polled.
        const auto allShownDone = [] {
            for (const LeadPtr& r : ShownLeads::Current()->Items())
                if (r->status() != LeadStatus::Done || !r->Email().startsWith(QStringLiteral("sales@shop")))
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allShownDone(), 10000);
        QCOMPARE(ShownLeads::Current()->Count(), Sites);
    }
};

QTEST_MAIN(tst_TeamWindow)
#include "tst_TeamWindow.moc"
