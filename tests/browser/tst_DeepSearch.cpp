// A whole mining run with the real browsers behind the HTTP pass, against the local farm.
#include "BrowserFixture.h"
#include "BrowserPageLoader.h"
#include "BrowserPool.h"
#include "common/Lang.h"
#include "config/Settings.h"
#include "FixtureSiteServer.h"
#include "model/ShownLeads.h"
#include "SiteBrowser.h"
#include "TestSupport.h"
#include "WebEngineSetup.h"
#include "webmine/DeepSearchPass.h"
#include "webmine/EmailFilter.h"
#include "webmine/WebsiteMiner.h"

#include <mutex>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

LeadPtr record(int id, const QString& website, LeadStatus status)
{
    auto r = std::make_shared<Lead>();
    r->setId(id);
    r->setWebsite(website);
    r->setStatus(status);
    return r;
}

using TestSupport::drainLog;

} // namespace

// Each test loads records into ShownLeads, builds a DeepSearchPass on the shared pool and calls
// run(). That starts a WebsiteMiner, which does its HTTP pass and hands what is left to the
// browser pass. The results are then read from three places: the shown list, the statuses given to
// the store callbacks, and the collected log. Farm, engine, browsers and pool last for the whole
// class.
class tst_DeepSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FixtureSiteServer> m_server;
    BrowserPair m_browsers;
    std::shared_ptr<BrowserPool> m_pool;
    // Guards m_storedStatus while store callbacks may come from worker threads. The tests read the
    // map without it, after the run has finished.
    std::mutex m_mutex;
    QHash<int, LeadStatus> m_storedStatus;
    QStringList m_log;

    // Counts over the whole life of the pool, so a test compares it with a value taken before its
    // run.
    int jobs() const { return m_pool->worker(0)->jobsExecuted() + m_pool->worker(1)->jobsExecuted(); }

    // Both passes as the start command runs them; the log lines are collected as they come.
    bool run(DeepSearchPass& pass)
    {
        WebsiteMiner miner;
        // The miner and the pass have separate stores that fill the same map. insert() replaces,
        // so the last status reported for an id is the one a test sees.
        miner.setStore(
            [this](const MinedContacts& r) {
                std::lock_guard lock(m_mutex);
                m_storedStatus.insert(r.id, r.status);
            },
            [] {});
        // The pass is held by reference and must outlive the run.
        miner.setBrowserPass(
            [&pass](const MiningSnapshot& left, std::stop_token stop) { pass.BrowserPass(left, stop); });
        QSignalSpy finished(&miner, &WebsiteMiner::runFinished);
        // The timer fires because finished.wait() runs the event loop, so lines are gathered every
        // 10 ms during the run.
        QTimer drain;
        connect(&drain, &QTimer::timeout, this, [this] { m_log << drainLog(); });
        drain.start(10);
        if (!miner.StartRun() || !finished.wait(60000))
            return false;
        // Picks up lines logged after the last tick of the timer.
        m_log << drainLog();
        // A run passes only if the signal's flag is false and its text is empty.
        return !finished.at(0).at(0).toBool() && finished.at(0).at(1).toString().isEmpty();
    }

private slots:
    void initTestCase()
    {
        m_dir = TestSupport::useTemporaryDataFolder();
        Lang::Unload();
        EmailFilter::Init();
        m_server = FixtureSiteServer::withFixtureSites();
        // Undone by uninstall() in cleanupTestCase.
        m_server->installAsCatchAll();
        startEngineBehind(*m_server);
        m_browsers.create();
        QTRY_VERIFY_WITH_TIMEOUT(m_browsers.first->IsInitOK && m_browsers.second->IsInitOK, 10000);
        m_pool = std::make_shared<BrowserPool>(
            m_browsers.window.get(), QList<SiteBrowser*>{m_browsers.first.get(), m_browsers.second.get()});
    }
    void cleanupTestCase()
    {
        // The pool was built on raw pointers to the browsers, so it goes first.
        m_pool.reset();
        m_browsers.reset();
        WebEngineSetup::Shutdown();
        FixtureSiteServer::uninstall();
        m_server.reset();
    }
    // Runs before each test, so the speed mode set by one test does not reach the next.
    void init()
    {
        Settings::setWorkerCount(3);
        Settings::setSecondLevelLinkCount(10);
        Settings::setHttpTimeoutSeconds(10);
        Settings::setSmartMode(true);
        m_storedStatus.clear();
        m_log.clear();
        // The result is dropped on purpose: lines left from setup or an earlier test must not end
        // up in m_log.
        drainLog();
    }

    // Smart mode: the HTTP pass finds nothing on the script-built site and hands it on; the
    // browsers find its addresses on the home page and on its second-level page in the same run.
    // A site mined over HTTP never reaches the browsers.
    void scriptBuiltSiteGetsItsEmailInTheSameRun()
    {
        // One record for each way through: addresses only after scripts run, an address found over
        // HTTP, and no address at all. Id 1 is At(0) in the list.
        ShownLeads::Load({record(1, QStringLiteral("scripted.test"), LeadStatus::Pending),
                          record(2, QStringLiteral("contactonly.test"), LeadStatus::Pending),
                          record(3, QStringLiteral("noemail.test"), LeadStatus::Pending)});
        DeepSearchPass pass(m_pool);
        pass.setStore([this](const MinedContacts& r) {
            std::lock_guard lock(m_mutex);
            m_storedStatus.insert(r.id, r.status);
        });
        QSignalSpy panes(&pass, &DeepSearchPass::panesVisibleRequested);
        QVERIFY(run(pass));

        const auto list = ShownLeads::Current();
        QVERIFY2(list->At(0)->Email().contains(QStringLiteral("orders@harbourlights-bakery.test")),
                 qPrintable(list->At(0)->Email()));
        QVERIFY2(list->At(0)->Email().contains(QStringLiteral("wholesale@harbourlights-bakery.test")),
                 qPrintable(list->At(0)->Email()));
        QVERIFY(!list->At(1)->Email().isEmpty());
        QVERIFY(list->At(2)->Email().isEmpty());
        // Done means the record was worked through, not that an address was found: the third one
        // is Done with an empty email.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(list->At(i)->status(), LeadStatus::Done);
        QCOMPARE(m_storedStatus.value(1), LeadStatus::Done);
        QCOMPARE(m_storedStatus.value(3), LeadStatus::Done);

        QVERIFY(m_log.contains(QStringLiteral("Deep analysis: http://scripted.test")));
        QVERIFY(m_log.contains(QStringLiteral("Deep analysis: http://noemail.test")));
        QVERIFY(!m_log.contains(QStringLiteral("Deep analysis: http://contactonly.test")));
        // Deep analysis keeps the order of the list, so record 1 is logged before record 3.
        QVERIFY(m_log.indexOf(QStringLiteral("Deep analysis: http://scripted.test")) <
                m_log.indexOf(QStringLiteral("Deep analysis: http://noemail.test")));
        QVERIFY(panes.size() >= 1);
        // The first request shows the panes and the last one hides them again.
        QCOMPARE(panes.first().at(0).toBool(), true);
        QCOMPARE(panes.last().at(0).toBool(), false);
    }

    // Speed mode: deep records left from an earlier run are settled without a page load, and the
    // panes are never asked for.
    void speedModeSettlesLeftoversWithoutLoading()
    {
        Settings::setSmartMode(false);
        ShownLeads::Load({record(4, QStringLiteral("scripted.test"), LeadStatus::DeepAnalysis),
                          record(5, QStringLiteral("shell.test"), LeadStatus::DeepAnalysis)});
        DeepSearchPass pass(m_pool);
        pass.setStore([this](const MinedContacts& r) {
            std::lock_guard lock(m_mutex);
            m_storedStatus.insert(r.id, r.status);
        });
        QSignalSpy panes(&pass, &DeepSearchPass::panesVisibleRequested);
        const int before = jobs();
        // The job count covers only the browsers; the farm's request count would also reveal a
        // fetch made over plain HTTP.
        const int requestsBefore = m_server->requestCount();
        QVERIFY(run(pass));
        QCOMPARE(jobs(), before);
        QCOMPARE(m_server->requestCount(), requestsBefore);
        QCOMPARE(panes.size(), 0);
        QCOMPARE(m_storedStatus.value(4), LeadStatus::Done);
        QCOMPARE(m_storedStatus.value(5), LeadStatus::Done);
    }
};

int main(int argc, char** argv)
{
    // Comes before QApplication, as the engine's environment must be in place by then.
    WebEngineSetup::PrepareEngineEnvironment();
    QApplication app(argc, argv);
    tst_DeepSearch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DeepSearch.moc"
