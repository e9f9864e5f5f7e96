// The website browsers and their workers with the real engine against the local merchant farm.
#include "BrowserFixture.h"
#include "BrowserPageLoader.h"
#include "BrowserPool.h"
#include "FixtureSiteServer.h"
#include "SiteBrowser.h"
#include "TestSupport.h"
#include "WebEngineSetup.h"

#include <climits>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <vector>

namespace {

PageLoadResult await(std::future<PageLoadResult> f)
{
    while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(20);
    return f.get();
}

} // namespace

class tst_BrowserPool : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FixtureSiteServer> m_server;
    BrowserPair m_browsers;

    bool requested(const QString& hostPath) const { return m_server->requestLog().contains(hostPath); }

private slots:
    void initTestCase()
    {
        m_dir = TestSupport::useTemporaryDataFolder();
        m_server = FixtureSiteServer::withFixtureSites();
        startEngineBehind(*m_server);
        m_browsers.create();
        QCOMPARE(m_browsers.first->Browser->parentWidget(), m_browsers.firstPane);
        QTRY_VERIFY_WITH_TIMEOUT(m_browsers.first->IsInitOK && m_browsers.second->IsInitOK, 10000);
        QCOMPARE(m_browsers.first->Browser->page()->profile(), WebEngineSetup::EngineProfile());
        QVERIFY(m_browsers.first->Browser->page()->scripts().isEmpty());
    }
    void cleanupTestCase()
    {
        m_browsers.reset();
        WebEngineSetup::Shutdown();
        m_server.reset();
    }

    void turnSurvivesWrapAround_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("turns");
        QTest::newRow("fresh") << -1 << QList<int>{0, 1, 0};
        QTest::newRow("past INT_MAX") << INT_MAX - 1 << QList<int>{1, 0, 1};
        QTest::newRow("unsigned wrap") << -3 << QList<int>{0, 1, 0, 1};
    }
    void turnSurvivesWrapAround()
    {
        QFETCH(int, start);
        QFETCH(QList<int>, turns);
        std::atomic<std::int32_t> counter{start};
        QList<int> got;
        for (qsizetype i = 0; i < turns.size(); ++i)
            got << BrowserPool::NextIndex(counter, 2);
        QCOMPARE(got, turns);
    }

    // Pages built by scripts come back as the browser shows them, dealt to the browsers in turn,
    // with the fixed identity.
    void threeJobsGoToFirstSecondFirst()
    {
        BrowserPool pool(m_browsers.window.get(), {m_browsers.first.get(), m_browsers.second.get()});
        std::stop_source run;
        std::vector<std::future<PageLoadResult>> pending;
        for (int n = 1; n <= 3; ++n)
            pending.push_back(pool.Enqueue(QStringLiteral("http://scripted.test/?delay=300&n=%1").arg(n),
                                           15000, run.get_token()));
        QList<PageLoadResult> results;
        for (auto& f : pending)
            results << await(std::move(f));
        for (const PageLoadResult& r : results) {
            QCOMPARE(r.status, PageLoadResult::Status::Completed);
            QVERIFY2(r.html.contains(QStringLiteral("orders@harbourlights-bakery.test")),
                     qPrintable(r.html.left(400)));
        }
        QCOMPARE(pool.worker(0)->jobsExecuted(), 2);
        QCOMPARE(pool.worker(1)->jobsExecuted(), 1);
        QCOMPARE(m_browsers.first->Browser->url().query(), QStringLiteral("delay=300&n=3"));
        QCOMPARE(m_browsers.second->Browser->url().query(), QStringLiteral("delay=300&n=2"));
        bool identity = false;
        for (const QByteArray& head : m_server->requestHeads())
            if (head.contains("Host: scripted.test"))
                identity = head.contains("User-Agent: " + WebEngineSetup::UserAgent().toUtf8());
        QVERIFY(identity);
    }

    // A job whose run was stopped while it waited never reaches the browser; stopping the run
    // during a load ends that load with nothing well before its limit.
    void cancellation()
    {
        BrowserPageLoader worker(m_browsers.window.get(), m_browsers.first.get());
        std::stop_source running, queued;
        QElapsedTimer clock;
        clock.start();
        auto first = worker.Enqueue(QStringLiteral("http://shell.test/"), 20000, running.get_token());
        auto second = worker.Enqueue(QStringLiteral("http://tiny.test/queued"), 20000, queued.get_token());
        queued.request_stop();
        QTest::qWait(1200);
        running.request_stop();
        const PageLoadResult a = await(std::move(first));
        QCOMPARE(a.status, PageLoadResult::Status::Completed);
        QVERIFY(a.html.isEmpty());
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(await(std::move(second)).status, PageLoadResult::Status::Cancelled);
        QCOMPARE(worker.jobsExecuted(), 1);
        QVERIFY(!requested(QStringLiteral("tiny.test/queued")));

        // Stopped before it was even queued: cancelled too.
        QCOMPARE(
            await(worker.Enqueue(QStringLiteral("http://tiny.test/late"), 5000, queued.get_token())).status,
            PageLoadResult::Status::Cancelled);
        QVERIFY(!requested(QStringLiteral("tiny.test/late")));
    }

    // Pages that never become ready end with nothing at their limit and leave the browser on
    // the blank page.
    void neverReady_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("text stays under 50 characters") << QStringLiteral("http://shell.test/");
        QTest::newRow("keeps loading past the limit") << QStringLiteral("http://endless.test/");
    }
    void neverReady()
    {
        QFETCH(QString, url);
        BrowserPageLoader worker(m_browsers.window.get(), m_browsers.second.get());
        std::stop_source run;
        QElapsedTimer clock;
        clock.start();
        const PageLoadResult r = await(worker.Enqueue(url, 2000, run.get_token()));
        QCOMPARE(r.status, PageLoadResult::Status::Completed);
        QVERIFY(r.html.isEmpty());
        QVERIFY(clock.elapsed() >= 2000);
        QVERIFY(requested(QUrl(url).host() + QStringLiteral("/")));
        QTRY_COMPARE_WITH_TIMEOUT(m_browsers.second->Browser->url(), QUrl(QStringLiteral("about:blank")),
                                  5000);
        QTest::qWait(300);
        QCOMPARE(m_browsers.second->Browser->url(), QUrl(QStringLiteral("about:blank")));
    }

    // A page that is ready but whose source is under 300 characters counts as nothing, without
    // waiting for the limit.
    void tinyPageEndsWithNothing()
    {
        BrowserPageLoader worker(m_browsers.window.get(), m_browsers.first.get());
        std::stop_source run;
        QElapsedTimer clock;
        clock.start();
        const PageLoadResult r =
            await(worker.Enqueue(QStringLiteral("http://tiny.test/"), 15000, run.get_token()));
        QCOMPARE(r.status, PageLoadResult::Status::Completed);
        QVERIFY(r.html.isEmpty());
        QVERIFY(clock.elapsed() < 12000);
        QCOMPARE(m_browsers.first->Browser->url(), QUrl(QStringLiteral("http://tiny.test/")));
    }

    // A navigation error fails the job at once, and never hands over the engine's error page.
    void failedNavigationFails()
    {
        BrowserPageLoader worker(m_browsers.window.get(), m_browsers.second.get());
        std::stop_source run;
        QElapsedTimer clock;
        clock.start();
        const PageLoadResult r =
            await(worker.Enqueue(QStringLiteral("http://127.0.0.1:1/"), 15000, run.get_token()));
        QCOMPARE(r.status, PageLoadResult::Status::Failed);
        QCOMPARE(r.failure, FetchFailure::LoadFailed);
        QVERIFY(r.html.isEmpty());
        QVERIFY(clock.elapsed() < 10000);
    }

    // Everything the engine asked for went through the farm, and only for the farm's pages: no
    // update, sync, safe-browsing or other background request of the engine's own.
    void engineAsksForNothingElse()
    {
        const QStringList log = m_server->requestLog();
        QVERIFY(!log.isEmpty());
        for (const QString& entry : log)
            QVERIFY2(entry.section(QLatin1Char('/'), 0, 0).endsWith(QLatin1String(".test")),
                     qPrintable(entry));
    }
};

int main(int argc, char** argv)
{
    WebEngineSetup::PrepareEngineEnvironment();
    QApplication app(argc, argv);
    tst_BrowserPool test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_BrowserPool.moc"
