/*
 * Mines websites through the tool bar's actions and checks what a run leaves in the lead store, in
 * the shown records and in the dialogs. Each test stores its leads first, opens the window,
 * triggers the search action and then waits, with the event loop running, for an end message, a
 * request in the server's log or the closed window. The outcome is read back from the store, so it
 * covers what was written and not just what the window shows. One fixture server serves the whole
 * class: its request log and added routes carry over from test to test, while init() and cleanup()
 * renew the window's surroundings.
 */
#include "common/Lang.h"
#include "common/RunLog.h"
#include "config/Settings.h"
#include "Dialogs.h"
#include "FixtureSiteServer.h"
#include "LeadTableModel.h"
#include "MainWindow.h"
#include "model/ShownLeads.h"
#include "storage/LeadStore.h"
#include "webmine/DeepSearchPass.h"
#include "webmine/HttpClient.h"
#include "webmine/IPageLoader.h"
#include "webmine/WebsiteMiner.h"
#include "WindowTestFixture.h"

#include <atomic>
#include <future>
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QScopeGuard>
#include <QSplitter>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

namespace {

// Stores one pending lead per site. The site name doubles as the company, which is the key the
// tests later look records up by, so a list must not name a site twice.
void storeSites(const QStringList& websites)
{
    LeadList list;
    for (const QString& w : websites) {
        auto r = std::make_shared<Lead>();
        r->setCompany(w);
        r->setWebsite(w);
        r->setUniqueId("uid-" + w);
        r->setStatus(LeadStatus::Pending);
        list << r;
    }
    // A lead that was not inserted would shift every count that follows, so the number of new rows
    // has to match the list.
    QCOMPARE(LeadStore::InsertNewLeads(list).size(), websites.size());
}

// Reads the rows afresh from the store on each call, so call it after the run has ended. A company
// that is not stored yields a null pointer from value(); look up only sites the test has stored.
QHash<QString, LeadPtr> storedByCompany()
{
    QHash<QString, LeadPtr> out;
    for (const auto& r : LeadStore::SearchLeadRows())
        out.insert(r->Company(), r);
    return out;
}

// Answers every page with a script-built contact line, as the browsers would after the scripts ran.
class ScriptedLoader : public IPageLoader
{
public:
    // Atomic, as Enqueue() may be called from another thread than the one that reads the count.
    std::atomic<int> loads{0};
    std::future<PageLoadResult> Enqueue(const QString& url, int, std::stop_token) override
    {
        ++loads;
        // The value is set before the future is handed out, so the caller finds it ready at once,
        // and the result outlives this local promise.
        std::promise<PageLoadResult> p;
        PageLoadResult r;
        r.html = "<html><body><p>" + QString(400, 'x') + "</p><p>rendered@" + QUrl(url).host() +
                 "</p></body></html>";
        p.set_value(r);
        return p.get_future();
    }
};

} // namespace

// The window's website mining command over the local farm.
class tst_MainWindowMining : public QObject, protected WindowTestFixture
{
    Q_OBJECT

    std::unique_ptr<FixtureSiteServer> m_server;

    // A home page linking to pages that answer only after 30 s, so a run is caught in the middle.
    void serveStallingSite(const QByteArray& host, const QList<QByteArray>& paths)
    {
        FixtureSiteServer::Response home;
        for (const QByteArray& path : paths)
            home.body += "<a href='" + path + "'>" + path + "</a>";
        home.body += "<p>x</p>";
        m_server->setRoute(host, "/", home);
        FixtureSiteServer::Response slow;
        slow.body = "<p>late@" + host + "</p>";
        // Longer than the waits of the tests that use it (10 and 20 s), so such a test can't pass
        // just because the page answered after all.
        slow.delayMs = 30000;
        for (const QByteArray& path : paths)
            m_server->setRoute(host, path, slow);
    }

    QList<DialogRequest> messages() const { return asked(DialogRequest::Kind::Message); }

private slots:
    void initTestCase()
    {
        m_server = FixtureSiteServer::withFixtureSites();
        m_server->installAsCatchAll();
    }
    void cleanupTestCase()
    {
        // Uninstalled before the server is destroyed, so that requests are not still directed to a
        // server that is gone.
        FixtureSiteServer::uninstall();
        m_server.reset();
    }
    void init()
    {
        QVERIFY(setUpWindowTest());
        Settings::setLanguage("en-US");
        RunLog::Clear();
    }
    void cleanup() { tearDownWindowTest(); }

    void miningRunFromTheToolBar()
    {
        storeSites({"contactonly.test", "noemail.test", "-", "social.test"});
        MainWindow& w = openWindow();
        // Set before the action is triggered, so the run starts with these values.
        Settings::setSmartMode(true);
        Settings::setSecondLevelLinkCount(10);
        QCOMPARE(label(w, "label_website_progress_num")->text(), QString("0/4"));
        action(w, "toolStripButton_SearchEmail")->trigger();
        QVERIFY(!action(w, "toolStripButton_SearchEmail")->isEnabled());
        QVERIFY(action(w, "toolStripButton_Search_Stop")->isEnabled());
        // The end message marks the end of the run; the store and the buttons are looked at only
        // after it.
        QTRY_COMPARE_WITH_TIMEOUT(messages().size(), 1, 15000);
        const DialogRequest notice = messages().constFirst();
        QCOMPARE(notice.icon, DialogRequest::Icon::Information);
        // The end message carries the run's hit rates under its first line.
        QCOMPARE(notice.text.section('\n', 0, 0),
                 Lang::T("FormMain_map_runtext_Task_complete", "Task complete"));
        // Four records are stored but the notice counts three sites, as "-" is no address to
        // fetch. Of the three, noemail.test yields nothing, which leaves 2 of 3, or 66.7 %.
        QVERIFY2(notice.text.contains("Sites done: 2 of 3") &&
                     notice.text.contains("With an e-mail: 2 (66.7 %)"),
                 qPrintable(notice.text));
        QVERIFY(action(w, "toolStripButton_SearchEmail")->isEnabled());
        QVERIFY(!action(w, "toolStripButton_Search_Stop")->isEnabled());
        // The counter, unlike the notice, goes by all four records: "-" counts as done, and only
        // noemail.test, left for deep analysis, is missing from the 3.
        QCOMPARE(label(w, "label_website_progress_num")->text(), QString("3/4"));

        const auto stored = storedByCompany();
        QCOMPARE(stored.value("contactonly.test")->Email(), QString("hello@contactonly.test"));
        QCOMPARE(stored.value("contactonly.test")->status(), LeadStatus::Done);
        QCOMPARE(stored.value("noemail.test")->status(), LeadStatus::DeepAnalysis);
        QCOMPARE(stored.value("-")->status(), LeadStatus::Done);
        QVERIFY(stored.value("social.test")->Linkedin().contains("linkedin.com/company/socialtest"));
        // The table's records changed live, without a reload.
        bool seen = false;
        for (const auto& r : ShownLeads::Current()->Items())
            if (r->Company() == "contactonly.test")
                seen = r->Email() == "hello@contactonly.test";
        QVERIFY(seen);
    }

    // With a browser pass set, a record without e-mail over HTTP is mined again in the same run.
    void browserPassFollows()
    {
        storeSites({"noemail.test", "contactonly.test"});
        MainWindow& w = openWindow();
        Settings::setSmartMode(true);
        // Declared before the pass that holds its address, so it is destroyed after it.
        ScriptedLoader loader;
        DeepSearchPass pass(&loader);
        mining(w)->setDeepSearchPass(&pass);
        action(w, "toolStripButton_SearchEmail")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(messages().size(), 1, 15000);
        // The pass is a local object, so the window must let go of it before this function
        // returns.
        mining(w)->setDeepSearchPass(nullptr);
        QCOMPARE(messages().constFirst().icon, DialogRequest::Icon::Information);
        const auto stored = storedByCompany();
        QCOMPARE(stored.value("noemail.test")->status(), LeadStatus::Done);
        QCOMPARE(stored.value("noemail.test")->Email(), QString("rendered@noemail.test"));
        QCOMPARE(stored.value("contactonly.test")->Email(), QString("hello@contactonly.test"));
        QVERIFY(loader.loads.load() >= 1);
        // The scripted loader stands in for the browsers here, so their panes have no reason to
        // show.
        QVERIFY(!part<QSplitter>(w, "splitter_deep")->isVisible());
    }

    // No network: the run pauses and asks; Continue mines the rest (a failed fetch shows its cause
    // on the status badge), Stop leaves the records cut off pending.
    void noNetworkAsksToContinueOrStop_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("continue") << true;
        QTest::newRow("stop") << false;
    }
    void noNetworkAsksToContinueOrStop()
    {
        QFETCH(bool, goOn);
        // Listening on port 0 lets the system pick a free port. Once the probe is closed nothing
        // listens there, so a connection to it is refused at once instead of timing out.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closed = probe.serverPort();
        probe.close();
        // The entry for missing.test leads to the fixture server, which answers 404. The entry
        // with the empty host takes all other sites to the closed port. The specific one stands
        // first, so that the general one does not take its place.
        HttpClient::SetConnectTo({QStringLiteral("missing.test::127.0.0.1:%1").arg(m_server->port()),
                                  QStringLiteral("::127.0.0.1:%1").arg(closed)});
        // Runs on every way out, a failed check and the early return of the "stop" row included,
        // so later tests find the server and the language as they expect them.
        auto restore = qScopeGuard([this] {
            m_server->installAsCatchAll();
            Lang::Load("en-US");
        });
        QStringList sites;
        for (int i = 1; i <= 24; ++i)
            sites << QStringLiteral("offline%1.test").arg(i);
        // Last in the list of 25, so on Stop it is among the five records not reached.
        sites << "missing.test"; // answers 404
        storeSites(sites);
        // Only the question gets a yes, and only in the "continue" row. The requests must still be
        // added to m_asked, because the checks below read them from there.
        Dialogs::SetTestHook([this, goOn](const DialogRequest& r) {
            m_asked.append(r);
            return DialogAnswer{r.kind == DialogRequest::Kind::Confirm && goOn, {}};
        });
        MainWindow& w = openWindow();
        action(w, "toolStripButton_SearchEmail")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(messages().size(), 1, 20000);

        const QList<DialogRequest> asks = asked(DialogRequest::Kind::Confirm);
        // One question in both rows: after Continue, the five remaining sites fail or finish
        // without a second one.
        QCOMPARE(asks.size(), 1);
        QCOMPARE(asks[0].text, QString("No network connection: mining paused"));
        QCOMPARE(asks[0].okText, QString("Continue"));
        QCOMPARE(asks[0].cancelText, QString("Stop"));
        // The end message's first line; the hit rates follow it.
        QCOMPARE(messages().constFirst().text.section('\n', 0, 0),
                 goOn ? Lang::T("FormMain_map_runtext_Task_complete")
                      : Lang::T("FormMain_map_runtext_Task_cancel"));
        QVERIFY(messages().constFirst().text.contains(goOn ? QString("failed: 25") : QString("failed: 20")));
        const auto stored = storedByCompany();
        int failed = 0, pending = 0;
        for (const auto& r : stored) {
            failed += r->status() == LeadStatus::Failed;
            pending += r->status() == LeadStatus::Pending;
        }
        // On Stop the 20 sites that failed before the question keep that status and the other 5
        // stay pending, which adds up to the 25 stored.
        if (!goOn) {
            QCOMPARE(failed, 20);
            QCOMPARE(pending, 5);
            QCOMPARE(stored.value("missing.test")->status(), LeadStatus::Pending);
            return;
        }
        QCOMPARE(failed, 25);
        QCOMPARE(stored.value("missing.test")->FailCause(), QString("http 404"));
        QCOMPARE(stored.value("offline1.test")->FailCause(), QString("connect"));

        const LeadTableModel* model = w.tableModel();
        const int statusColumn = LeadTableModel::columnIndex(LeadTableModel::Column::Status);
        // Looks the row up by company, so the check does not hang on the table's sort order. The
        // "<no row>" text makes a missing row show up as such in the failed comparison.
        auto tipOf = [&](const QString& company) {
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->RecordAt(row)->Company() == company)
                    return model->index(row, statusColumn).data(Qt::ToolTipRole).toString();
            return QString("<no row>");
        };
        QCOMPARE(tipOf("missing.test"), QString("HTTP 404"));
        QCOMPARE(tipOf("offline3.test"), QString("connection refused"));
        // The same row is asked again with no reload in between: the tip has to be worded when it
        // is asked for, from the stored cause "connect", and not kept as finished text.
        Lang::Load("zh-CN");
        QCOMPARE(tipOf("offline3.test"), QString("连接被拒绝"));
    }

    void stopFromTheToolBar()
    {
        serveStallingSite("stallwin.test", {"/contact", "/about"});
        storeSites({"stallwin.test"});
        MainWindow& w = openWindow();
        // The log still holds the requests of earlier tests, so only the entries after this mark
        // count.
        const int before = m_server->requestLog().size();
        action(w, "toolStripButton_SearchEmail")->trigger();
        // Once this request is logged the worker is waiting for a stalled page, so Stop hits a run
        // that is truly under way.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requestLog().mid(before).contains("stallwin.test/contact"), 10000);
        action(w, "toolStripButton_Search_Stop")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(messages().size(), 1, 10000);
        QCOMPARE(messages().constFirst().icon, DialogRequest::Icon::Error);
        QCOMPARE(messages().constFirst().text.section('\n', 0, 0),
                 Lang::T("FormMain_map_runtext_Task_cancel", "Task cancelled"));
        QCOMPARE(storedByCompany().value("stallwin.test")->status(), LeadStatus::Pending);
        QVERIFY(action(w, "toolStripButton_SearchEmail")->isEnabled());
    }

    // Closing the window in the middle of a run ends the run before the window's last database
    // flush: the site done so far is stored, the one in flight stays pending, and nothing is asked.
    void closingDuringARunStopsItFirst()
    {
        serveStallingSite("stallclose.test", {"/contact"});
        storeSites({"contactonly.test", "stallclose.test"});
        MainWindow& w = openWindow();
        // With a single worker the sites are mined one after the other, so contactonly.test is
        // finished by the time the stalled page is asked for.
        Settings::setWorkerCount(1);
        const int before = m_server->requestLog().size();
        action(w, "toolStripButton_SearchEmail")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requestLog().mid(before).contains("stallclose.test/contact"),
                                 10000);
        QElapsedTimer t;
        t.start();
        w.close(); // the closing sequence runs off the UI thread; the window goes at its end
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
        QVERIFY2(t.elapsed() < 20000, "closing waited for the stalled page");
        QVERIFY(!mining(w)->websiteMiner()->isRunning());
        // value(0) gives an empty request when there is no message, whereas constFirst() needs an
        // element.
        QVERIFY2(messages().isEmpty(), qPrintable(messages().value(0).text));
        const auto stored = storedByCompany();
        QCOMPARE(stored.value("contactonly.test")->status(), LeadStatus::Done);
        QCOMPARE(stored.value("contactonly.test")->Email(), QString("hello@contactonly.test"));
        QCOMPARE(stored.value("stallclose.test")->status(), LeadStatus::Pending);
        Settings::setWorkerCount(5);
    }
};

QTEST_MAIN(tst_MainWindowMining)
#include "tst_MainWindowMining.moc"
