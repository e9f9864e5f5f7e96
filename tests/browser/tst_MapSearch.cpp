// The map search with the real engine against the local map site: engine set-up, capture, the
// page operations and whole runs of the search driver into a real database.
#include "BrowserManager.h"
#include "common/RunLog.h"
#include "config/ConfigManager.h"
#include "config/MapSite.h"
#include "config/Settings.h"
#include "MapBrowser.h"
#include "MapCaptureBridge.h"
#include "MapNavigation.h"
#include "mapsearch/KeywordSearchDriver.h"
#include "mapsearch/KeywordTaskStore.h"
#include "mapsearch/MapClock.h"
#include "mapsearch/MapPageAutomation.h"
#include "mapsearch/MapResultParser.h"
#include "mapsearch/ResponseQueue.h"
#include "MapSiteServer.h"
#include "storage/LeadStore.h"
#include "TestSupport.h"
#include "WebEngineSetup.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>
#include <QTest>
#include <QWebEngineView>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// Tells whether the engine must run with its sandbox off: Chromium does not start sandboxed as
// root, so engineSettings expects --no-sandbox exactly in that case.
bool runningAsRoot()
{
#ifdef Q_OS_WIN
    return false;
#else
    return geteuid() == 0;
#endif
}

using TestSupport::drainLog;
using TestSupport::drainMapRecords;

using TestSupport::pendingTask;

// Reads the task back from the database, so the tests see what the driver saved and not an object
// in memory. The first row with the keyword wins, and the result is null if there is none; the
// callers use it unchecked, so the keyword must have been stored before.
KeywordTaskPtr storedTask(const QString& keyword)
{
    for (const auto& t : LeadStore::SearchKeywordTaskRows())
        if (t->Keyword() == keyword)
            return t;
    return {};
}

// One message the driver asked to show, kept in order of arrival so that the tests can check both
// the kind and the count.
struct Message
{
    KeywordSearchDriver::MessageKind kind;
    QString text;
};

} // namespace

// Drives a real browser on the local map site through set-up, page scripts, navigation, capture
// and whole search runs, and checks the outcome in the database, the run log and the site's
// request log. The browser, database, queue and logs are shared by the test functions, which Qt
// runs in the order they are declared. Some depend on that order: the log line of the first load
// must still be there for mapLoadedLineOnce, and the sushi task left pending by one test is closed
// by the next. Page operations run on pool threads while the main thread keeps handling events.
class tst_MapSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    MapSiteServer m_site;
    std::unique_ptr<QWidget> m_panel;
    std::unique_ptr<MapBrowser> m_holder;

    // The log covers the whole life of the server, so tests that count page loads use a keyword
    // that no other test loads.
    QString siteLog() const { return QString::fromUtf8(m_site.requestLog()); }

    // The page operations need a thread other than the browser's.
    template <typename Fn> auto offThread(Fn fn)
    {
        auto future = QtConcurrent::run(fn);
        while (!future.isFinished())
            QTest::qWait(10);
        return future.result();
    }

    // Waits for a page operation without blocking the browser's thread.
    static bool await(QFuture<bool> future)
    {
        // Sleeping in future.result() would stop the event loop that the operation needs for its
        // answers, so the result is taken only once it is there.
        while (!future.isFinished())
            QTest::qWait(10);
        return future.result();
    }

    bool loadAndWait(const QString& url)
    {
        // Connected before the load so that its end cannot be missed; the return value means
        // finished within 10 seconds, not loaded without error.
        QSignalSpy done(m_holder->Browser.data(), &QWebEngineView::loadFinished);
        m_holder->Browser->load(QUrl(url));
        return done.wait(10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(TestSupport::useTemporaryDatabase(m_dir));
        QVERIFY2(m_site.start(), "the local map site did not start");
        MapSite::SetBase(m_site.base());
        // Emptied before the browser is created, so that the lines of its first load can be
        // counted exactly.
        RunLog::Clear();

        WebEngineSetup::StartWebEngineIfNeeded();
        // The second call is deliberate: starting an engine that already runs must change nothing.
        WebEngineSetup::StartWebEngineIfNeeded();
        QVERIFY(WebEngineSetup::IsInitialized());
        m_panel = std::make_unique<QWidget>();
        m_panel->resize(800, 600);
        m_holder = std::make_unique<MapBrowser>();
        BrowserManager::CreateBrowser(*m_holder, m_panel.get());
        m_panel->show();
        QVERIFY(m_holder->Browser);
        QSignalSpy initialized(m_holder.get(), &MapBrowser::initialized);
        // A browser that is ready by now will not signal again, so the flag is checked first.
        QVERIFY(m_holder->IsInitOK || initialized.wait(15000));
    }

    void cleanupTestCase()
    {
        // The consumer stops first, then the browser, the panel and the engine go, in that order,
        // so nothing is shut down while something still uses it.
        ResponseQueue::StopConsumer();
        m_holder.reset();
        m_panel.reset();
        WebEngineSetup::Shutdown();
        QVERIFY(WebEngineSetup::IsShutDown());
    }

    void engineSettings()
    {
        const QStringList sw = WebEngineSetup::EngineSwitches();
        for (const char* s : {"--disable-gpu", "--lang=en-US", "--disable-background-networking",
                              "--disable-component-update", "--disable-sync", "--no-first-run"})
            QVERIFY2(sw.contains(QLatin1String(s)), s);
        QCOMPARE(sw.contains(QStringLiteral("--no-sandbox")), runningAsRoot());
        // main() put a remote-debugging port and --disable-gpu into this variable before the
        // set-up ran. The port has to be gone, and the GPU switch must not appear a second time
        // next to the set-up's own.
        const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        QVERIFY(!flags.contains("remote-debugging"));
        QVERIFY(flags.contains("--disable-background-networking"));
        QCOMPARE(flags.count("--disable-gpu"), 1);
        QVERIFY(WebEngineSetup::MissingEngineParts().isEmpty());
        qputenv("QTWEBENGINE_PROCESS_PATH", "/nonexistent/QtWebEngineProcess");
        const QStringList missing = WebEngineSetup::MissingEngineParts();
        // Unset before the checks, because a failed check returns at once and would leave the
        // wrong path in place for the later tests.
        qunsetenv("QTWEBENGINE_PROCESS_PATH");
        QCOMPARE(missing.size(), 1);
        QVERIFY(missing.first().contains(QStringLiteral("/nonexistent/QtWebEngineProcess")));

        // Asked from the page itself, so it is what a web site would see and not just what was
        // configured.
        const QString ua = offThread([this] {
            std::stop_source never;
            return m_holder->Page()
                .Evaluate(QStringLiteral("navigator.userAgent"), 2000, never.get_token())
                .value.toString();
        });
        QCOMPARE(ua, WebEngineSetup::UserAgent());
        QVERIFY(ua.contains(QStringLiteral("Chrome/114.0.5735.199")));
        QVERIFY(WebEngineSetup::AccountsRoot().endsWith(QStringLiteral("Gmap_Cache/Accounts")));
    }

    // A script that does not answer in time is abandoned, not waited for; a holder without a
    // browser takes loads and evaluations quietly.
    void slowScriptsAndMissingBrowser()
    {
        const ScriptResult slow = offThread([this] {
            std::stop_source never;
            // The script keeps the page busy for 1500 ms while the caller waits only 300 ms, so
            // the time limit must be what ends the call.
            return m_holder->Page().Evaluate(
                QStringLiteral("(function(){var t=Date.now(); while(Date.now()-t<1500){} return 1;})()"), 300,
                never.get_token());
        });
        QCOMPARE(slow.status, ScriptResult::TimedOut);
        // The abandoned script still occupies the page until its loop is over; only then can the
        // next script show that the page answers again.
        QTest::qWait(1500);
        const ScriptResult after = offThread([this] {
            std::stop_source never;
            return m_holder->Page().Evaluate(QStringLiteral("6*7"), 2000, never.get_token());
        });
        QVERIFY(after.ok());
        QCOMPARE(after.value.toInt(), 42);

        // CreateBrowser is not called for this holder, so there is no view behind it.
        MapBrowser empty;
        BrowserManager::LoadUrl(empty, MapSite::home());
        BrowserManager::GoBack(empty);
        BrowserManager::GoForward(empty);
        const ScriptResult none = offThread([&empty] {
            std::stop_source never;
            return empty.Page().Evaluate(QStringLiteral("1"), 500, never.get_token());
        });
        // Without a browser the answer is Failed, not TimedOut.
        QCOMPARE(none.status, ScriptResult::Failed);
        QVERIFY(!await(BrowserManager::WaitForSearchButton(empty, 300, 100)));
    }

    void mapLoadedLineOnce()
    {
        // drainLog takes the lines out, so this sees everything since initTestCase and leaves an
        // empty log for the second count.
        QCOMPARE(drainLog().count(QStringLiteral("The map has loaded")), 1);
        QVERIFY(loadAndWait(MapSite::home() + QStringLiteral("?again")));
        // Waits 300 ms beyond the delay of the probe, so that a second line would have been
        // written by now.
        QTest::qWait(BrowserManager::LoadedProbeDelayMs + 300);
        QCOMPARE(drainLog().count(QStringLiteral("The map has loaded")), 0);
    }

    void navigationBar()
    {
        QLineEdit url;
        QAction back, forward, go;
        MapNavigation bar(*m_holder, &url, &back, &forward, &go);
        QStringList warnings;
        bar.setWarningHandler([&](const QString&, const QString& text) { warnings << text; });
        // Blanks only: the address is empty once trimmed.
        url.setText(QStringLiteral("   "));
        const QUrl before = m_holder->Browser->url();
        go.trigger();
        QCOMPARE(warnings, QStringList{QStringLiteral("The address is not a valid web address.")});
        // A load starts only after a pause, so the test waits longer than that pause before it
        // concludes that the page stayed where it was.
        QTest::qWait(BrowserManager::LoadPauseMs + 200);
        QCOMPARE(m_holder->Browser->url(), before);

        QSignalSpy done(m_holder->Browser.data(), &QWebEngineView::loadFinished);
        // The blanks around the address must be trimmed before it is loaded; the check below
        // compares the end of the real address.
        url.setText(QStringLiteral("  ") + MapSite::searchPrefix() + QStringLiteral("nav+test "));
        go.trigger();
        QVERIFY(done.wait(10000));
        QVERIFY(m_holder->Browser->url().toString().endsWith(QStringLiteral("/maps/search/nav+test")));
        done.clear();
        // Back and forward use the history made by the load just above, so this order has to stay.
        back.trigger();
        QVERIFY(done.wait(10000));
        QVERIFY(!m_holder->Browser->url().toString().contains(QStringLiteral("nav+test")));
        done.clear();
        forward.trigger();
        QVERIFY(done.wait(10000));
        QVERIFY(m_holder->Browser->url().toString().contains(QStringLiteral("nav+test")));

        // The holder asks for a text in the address field without loading anything, and the bar
        // only has to show it.
        emit m_holder->addressTextRequested(QStringLiteral("http://shown.example/"));
        QCOMPARE(url.text(), QStringLiteral("http://shown.example/"));
    }

    // A search the user runs by hand is captured like a driven one: the XHR page and every fetch
    // page, and nothing else.
    void handMadeSearchIsCaptured()
    {
        // With the consumer stopped, captured bodies stay in the queue and can be counted.
        ResponseQueue::StopConsumer();
        ResponseQueue::Clear();
        QVERIFY(loadAndWait(MapSite::searchPrefix() + QStringLiteral("pizza+in+Springfield")));
        QVERIFY(await(BrowserManager::WaitForSearchButton(*m_holder, 5000, 100)));
        QVERIFY(await(BrowserManager::ClickSearchButton(*m_holder, 3, 100)));
        // The click alone brings the first page; the others are fetched as the feed is scrolled.
        QTRY_COMPARE_WITH_TIMEOUT(ResponseQueue::Count(), 1, 5000);
        offThread([this] {
            MapClock clock(0.1);
            MapPageAutomation a(m_holder->Page(), clock);
            std::stop_source never;
            return a.ScrollFeedToBottom(150, never.get_token());
        });
        // 7 businesses in pages of 3, and the empty page that ends the feed; the page's requests
        // with the marker in capitals and without it are not taken.
        QTRY_COMPARE_WITH_TIMEOUT(ResponseQueue::Count(), 4, 3000);
        // The count has reached four; the extra wait gives an unwanted fifth body time to show up.
        QTest::qWait(300);
        QCOMPARE(ResponseQueue::Count(), 4);
        // Proves that the page really sent the request in capitals, so the count of four means
        // that it was left out and not that it was never made.
        QVERIFY(siteLog().contains(QStringLiteral("/search?TBM=MAP&AUTHUSER=0&q=pizza")));
        QStringList names;
        while (auto body = ResponseQueue::TryDequeue())
            for (const auto& r : MapResultParser::Instance().ProcessData(*body))
                names << r->Company();
        QCOMPARE(names.size(), 7);
        QCOMPARE(names.first(), QStringLiteral("Luigi's Oven"));

        // The page may hand anything to the channel; only marker addresses are taken.
        m_holder->Bridge()->capture(QStringLiteral("http://x/search?TBM=MAP&AUTHUSER=0"),
                                    QStringLiteral("body"));
        // Neither address has the marker as the capture expects it: one has it in capitals, the
        // other not at all.
        m_holder->Bridge()->capture(QStringLiteral("http://x/search?q=1"), QStringLiteral("body"));
        QCOMPARE(ResponseQueue::Count(), 0);
    }

    // Three pending tasks, one whose page never shows the button: two end done, the third fails
    // after exactly three loads; every business is stored once, the shared one only once, and the
    // records reach the table's queue in response order.
    void searchRunEndToEnd()
    {
        // Bodies and records left by earlier tests would mix with the ones compared below.
        ResponseQueue::Clear();
        drainMapRecords();
        LeadStore::AddKeywordTasks({pendingTask(QStringLiteral("pizza"), QStringLiteral("Springfield")),
                                    pendingTask(QStringLiteral("plumber"), QStringLiteral("Springfield")),
                                    pendingTask(QStringLiteral("coffee"), QStringLiteral("Springfield"))});
        // The delays are set in whole seconds and shortened by delayScale, which keeps the run
        // fast without changing the settings' own range.
        Settings::setSearchDelayMinSeconds(3);
        Settings::setSearchDelayMaxSeconds(5);
        KeywordTaskStore store;
        KeywordSearchDriver::Options options;
        options.delayScale = 0.15;
        options.searchButtonTimeoutMs = 1500;
        KeywordSearchDriver driver(m_holder->Page(), store, options);
        QLineEdit url;
        // Only the address field matters here, so the bar gets no actions; it shows where the
        // driver takes the browser.
        MapNavigation bar(*m_holder, &url, nullptr, nullptr, nullptr);
        std::vector<Message> messages;
        QList<std::pair<int, int>> progress;
        connect(&driver, &KeywordSearchDriver::messageRequested, this,
                [&](KeywordSearchDriver::MessageKind k, const QString& t) {
                    messages.push_back({k, t});
                });
        connect(&driver, &KeywordSearchDriver::progressChanged, this, [&](int d, int t) {
            progress << std::pair{d, t};
        });
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
        QSignalSpy reload(&driver, &KeywordSearchDriver::reloadRequested);

        driver.StartSearch();
        QVERIFY(finished.wait(120000));
        QCOMPARE(reload.count(), 1);
        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].kind, KeywordSearchDriver::MessageKind::Information);
        // The failed task counts as handled, so progress still ends at 3 of 3.
        QCOMPARE(progress.last(), (std::pair{3, 3}));
        // Coffee was added last and is searched last, so its address is the one left in the field.
        QVERIFY(url.text().endsWith(QStringLiteral("/maps/search/coffee+in+Springfield")));

        QCOMPARE(storedTask(QStringLiteral("pizza"))->status(), TaskStatus::Done);
        QCOMPARE(storedTask(QStringLiteral("coffee"))->status(), TaskStatus::Done);
        QCOMPARE(storedTask(QStringLiteral("plumber"))->status(), TaskStatus::Failed);
        // count() on the list compares whole lines, so only loads of the search page itself are
        // counted and not other requests that mention the keyword.
        QCOMPARE(
            siteLog().split(QLatin1Char('\n')).count(QStringLiteral("/maps/search/plumber+in+Springfield")),
            3);

        // Seven pizza businesses followed by five from coffee, in the order of the responses; a
        // business found by both searches appears only where it was found first.
        const QStringList expected{QStringLiteral("Luigi's Oven"),  QStringLiteral("Slice Republic"),
                                   QStringLiteral("Crust & Co"),    QStringLiteral("Corner Bistro"),
                                   QStringLiteral("Napoli Nights"), QStringLiteral("Dough Bros"),
                                   QStringLiteral("Forno Verde"),   QStringLiteral("Bean There"),
                                   QStringLiteral("Grind Café"),    QStringLiteral("Drip Lab"),
                                   QStringLiteral("Morning Cup"),   QStringLiteral("Steam Room Coffee")};
        QStringList records;
        QElapsedTimer t;
        t.start();
        // The consumer works on after the run has ended, so the records are collected bit by bit
        // until all twelve are there or 10 seconds have passed.
        while (records.size() < expected.size() && t.elapsed() < 10000) {
            QTest::qWait(50);
            records << drainMapRecords();
        }
        QCOMPARE(records, expected);
        const LeadList stored = LeadStore::SearchLeadRows();
        QCOMPARE(stored.size(), expected.size());
        // The comparison above has already shown that this business was recorded, so the loop is
        // only there to find its row.
        for (const auto& r : stored)
            if (r->Company() == QStringLiteral("Luigi's Oven")) {
                QCOMPARE(r->Phone(), QStringLiteral("+15550101"));
                QCOMPARE(r->Website(), QStringLiteral("https://luigis-oven.example/"));
                QCOMPARE(r->Categories(), QStringLiteral("Pizza restaurant , Italian restaurant"));
            }
        QVERIFY(ResponseQueue::IsConsumerRunning()); // a run that ends by itself leaves it running
    }

    // Stop during a 30 s countdown: the run ends long before it with the cancel message, the task
    // stays pending and the consumer stops; bodies captured meanwhile are processed at the next start.
    void stopDuringCountdownAndResume()
    {
        drainMapRecords();
        Settings::setSearchDelayMinSeconds(30);
        Settings::setSearchDelayMaxSeconds(31);
        // Later runs use the same settings, so the short delays must come back even if a check
        // fails and returns early.
        const auto restore = qScopeGuard([] {
            Settings::setSearchDelayMinSeconds(3);
            Settings::setSearchDelayMaxSeconds(5);
        });
        LeadStore::AddKeywordTasks({pendingTask(QStringLiteral("sushi"), QStringLiteral("Springfield"))});
        KeywordTaskStore store;
        KeywordSearchDriver::Options options;
        // No shortening here: the countdown has to run in real seconds, or there would be nothing
        // left to interrupt.
        options.delayScale = 1.0;
        options.searchButtonTimeoutMs = 1500;
        KeywordSearchDriver driver(m_holder->Page(), store, options);
        std::vector<Message> messages;
        connect(&driver, &KeywordSearchDriver::messageRequested, this,
                [&](KeywordSearchDriver::MessageKind k, const QString& t) {
                    messages.push_back({k, t});
                });
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
        // Removes old lines, so that the countdown line waited for below can only come from this
        // run.
        drainLog();
        driver.StartSearch();
        QStringList log;
        QElapsedTimer wait;
        wait.start();
        // The 29 shows that the countdown has begun and has ticked. Drained lines are gone from
        // the log, so they are gathered in a list of their own.
        while (!log.contains(QStringLiteral("Smart waiting 29 s")) && wait.elapsed() < 20000) {
            QTest::qWait(20);
            log << drainLog();
        }
        QVERIFY(log.contains(QStringLiteral("Smart waiting 29 s")));
        QElapsedTimer t;
        t.start();
        driver.StopSearch();
        // Stopping the driver and stopping the consumer are separate calls, and both are needed
        // for the captured bodies below to stay queued.
        ResponseQueue::StopConsumer();
        QVERIFY(finished.wait(20000));
        // Far below the 28 s left of the countdown, with room for a loaded machine.
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].kind, KeywordSearchDriver::MessageKind::Error);
        QCOMPARE(messages[0].text, QStringLiteral("The task has been canceled"));
        // An interrupted task has not failed; it keeps its status so that a later run can take it
        // up.
        QCOMPARE(storedTask(QStringLiteral("sushi"))->status(), TaskStatus::Pending);
        // The consumer does not have to be down when StopConsumer returns, so the test waits for
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!ResponseQueue::IsConsumerRunning(), 10000);

        // A hand-made search while nothing consumes: its bodies wait.
        QVERIFY(loadAndWait(MapSite::searchPrefix() + QStringLiteral("bakery+in+Springfield")));
        QVERIFY(await(BrowserManager::ClickSearchButton(*m_holder, 3, 100)));
        QTRY_COMPARE_WITH_TIMEOUT(ResponseQueue::Count(), 1, 5000);
        // Leaves a consumer that was still running enough time to take the body, which makes the
        // empty result below meaningful.
        QTest::qWait(300);
        QCOMPARE(drainMapRecords(), QStringList{});

        // The next run processes them first, then searches the pending task.
        QSignalSpy finished2(&driver, &KeywordSearchDriver::runFinished);
        // Starting the driver also starts the consumer again. The sushi task is still pending, so
        // the run does not end by itself for lack of work.
        driver.StartSearch();
        QStringList records;
        QElapsedTimer t2;
        t2.start();
        while (records.isEmpty() && t2.elapsed() < 3000) {
            QTest::qWait(20);
            records << drainMapRecords();
        }
        // The name belongs to the bakery search made by hand, so the record comes from the body
        // that was waiting in the queue.
        QCOMPARE(records, QStringList{QStringLiteral("Rise & Shine Bakery")});
        driver.StopSearch();
        QVERIFY(finished2.wait(5000));
        QCOMPARE(ResponseQueue::Count(), 0);
    }

    void nothingPendingWarnsAndReturnsToIdle()
    {
        KeywordTaskStore store;
        // The test before leaves the sushi task pending; closing what is left makes sure that the
        // driver finds nothing to do.
        for (const auto& t : store.GetPendingTasks())
            LeadStore::SetKeywordTaskStatus(t->Id(), TaskStatus::Done);
        KeywordSearchDriver driver(m_holder->Page(), store);
        std::vector<Message> messages;
        QList<bool> states;
        connect(&driver, &KeywordSearchDriver::messageRequested, this,
                [&](KeywordSearchDriver::MessageKind k, const QString& t) {
                    messages.push_back({k, t});
                });
        connect(&driver, &KeywordSearchDriver::runStateChanged, this, [&](bool r) { states << r; });
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
        drainLog();
        driver.StartSearch();
        QVERIFY(finished.wait(5000));
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(messages[0].kind, KeywordSearchDriver::MessageKind::Warning);
        // Even a run without tasks reports its start and its end, so whoever follows the state
        // gets back to idle.
        QCOMPARE(states, (QList<bool>{true, false}));
        QVERIFY(!driver.isRunning());
        QVERIFY(drainLog().contains(QStringLiteral("The task is complete")));
    }

    // Page scripts that break the DOM make every probe fail; the driver counts page-load failures
    // and moves on.
    void throwingPageFailsTheTask()
    {
        LeadStore::AddKeywordTasks({pendingTask(QStringLiteral("broken"), QStringLiteral("Springfield"))});
        KeywordTaskStore store;
        KeywordSearchDriver::Options options;
        options.delayScale = 0.05;
        // The button is never found on this page, so each attempt uses up its whole time limit; a
        // short limit keeps the test quick.
        options.searchButtonTimeoutMs = 600;
        KeywordSearchDriver driver(m_holder->Page(), store, options);
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
        driver.StartSearch();
        QVERIFY(finished.wait(30000));
        QCOMPARE(storedTask(QStringLiteral("broken"))->status(), TaskStatus::Failed);
        // The page is loaded three times before the task is given up, as for a page that just
        // never shows its button.
        QCOMPARE(
            siteLog().split(QLatin1Char('\n')).count(QStringLiteral("/maps/search/broken+in+Springfield")),
            3);
        // A failed task does not abort the run; it ends as one that has worked through its list.
        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
    }
};

// The flags are planted first, then cleaned up by PrepareEngineEnvironment, and the application
// comes after that; engineSettings checks the result. QTEST_MAIN would create the application
// before there was a chance to do either. The test object is destroyed before the application, as
// the widgets it owns require.
int main(int argc, char** argv)
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--remote-debugging-port=9222 --disable-gpu");
    WebEngineSetup::PrepareEngineEnvironment();
    QApplication app(argc, argv);
    tst_MapSearch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MapSearch.moc"
