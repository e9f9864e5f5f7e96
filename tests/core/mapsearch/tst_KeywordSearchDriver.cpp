// The search driver and the page operations against a scripted fake page and an in-memory task
// store: retries, give-ups, countdowns, stop and the progress counter, without a browser.
#include "common/Lang.h"
#include "common/RunLog.h"
#include "config/MapSite.h"
#include "config/Settings.h"
#include "mapsearch/KeywordSearchDriver.h"
#include "mapsearch/MapPageAutomation.h"
#include "mapsearch/ResponseQueue.h"
#include "mapsearch/SearchCanceled.h"
#include "model/ShownKeywordTasks.h"
#include "TestSupport.h"

#include <map>
#include <mutex>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {

// How the fake page behaves for one search address (matched by a word in it).
struct PageBehaviour
{
    // When false, probes report no button and clicks answer "not-found" whatever clickResult
    // holds.
    bool hasButton = true;
    // Tests fill this struct by position, and {} in this place gives an empty string, not the
    // default "clicked". With hasButton true and "not-found" here, the button is seen but the
    // click never lands.
    QString clickResult = QStringLiteral("clicked");
    // Grows by 300 a step, so the default gives four rising readings (300, 600, 900, 1200) before
    // it stays put. A negative length stands for a page without a feed.
    int feedLength = 1200; // scroll positions grow until here, then stay
    // Applies to every script, and such calls raise none of the page's counters.
    bool evaluateTimesOut = false;
    // Being last, it can be left out of a positional initialiser and then stays a successful load,
    // so a page without a button still counts as loaded.
    PageLoad load{PageLoad::Status::Succeeded, PageLoad::Cause::None, 0};
};

// Stands in for the browser: LoadUrl picks the current address, and every later answer follows
// from the behaviour matching it. The interface methods take the lock because the driver and the
// test may use the page from different threads; the public records are read by the tests directly,
// once a run has ended or while it is paused.
class FakePage : public IMapPage
{
public:
    // Searched in key order and the first word found in the address wins, so the words of one test
    // must not occur in each other's addresses. Fill it before the run starts.
    std::map<QString, PageBehaviour> behaviours; // word in the address -> behaviour
    QStringList loads;
    QStringList addressBar;
    // Count only scripts that got an answer; cancelled and timed-out calls return before reaching
    // them.
    int probes = 0, clicks = 0, scrolls = 0;

    // Loading "about:blank" is recorded like any other address and also becomes the current one.
    // The scroll position starts again at zero, as it would on a new page.
    void LoadUrl(const QString& url) override
    {
        std::lock_guard lock(m);
        loads << url;
        current = url;
        position = 0;
    }
    void SetAddressText(const QString& url) override
    {
        std::lock_guard lock(m);
        addressBar << url;
    }
    // Tells the scripts apart by a word in their text: "dispatchEvent" is a click, "scrollBy" a
    // scroll step, and the rest count as a button probe. Changing the page scripts so that these
    // words vanish would turn clicks and scrolls into probes. The time-out argument is ignored;
    // evaluateTimesOut decides instead.
    ScriptResult Evaluate(const QString& script, int, const std::stop_token& stop) override
    {
        std::lock_guard lock(m);
        // Checked before anything else, so a stopped run sees Canceled even on a page whose
        // scripts time out.
        if (stop.stop_requested())
            return {ScriptResult::Canceled, {}, {}};
        const PageBehaviour b = behaviour();
        if (b.evaluateTimesOut)
            return {ScriptResult::TimedOut, {}, {}};
        if (script.contains(QLatin1String("dispatchEvent"))) {
            ++clicks;
            return {ScriptResult::Ok, b.hasButton ? b.clickResult : QStringLiteral("not-found"), {}};
        }
        if (script.contains(QLatin1String("scrollBy"))) {
            ++scrolls;
            // A page without a feed gives the same -1 on each step, which the scrolling code has
            // to take as an unchanged reading.
            if (b.feedLength < 0)
                return {ScriptResult::Ok, -1, {}};
            position = std::min(position + 300, b.feedLength);
            // The half makes the reading a true fraction (300.5, 600.5 and so on), so the caller
            // must cope with a double instead of a whole number.
            return {ScriptResult::Ok, static_cast<double>(position) + 0.5, {}};
        }
        ++probes;
        return {ScriptResult::Ok, b.hasButton, {}};
    }
    // Depends only on the current address, so a load counts as finished the moment it is
    // requested.
    PageLoad LastLoad() override
    {
        std::lock_guard lock(m);
        return behaviour().load;
    }

private:
    // Takes no lock itself: callers already hold m, and locking a std::mutex twice on one thread
    // is undefined behaviour.
    PageBehaviour behaviour() const
    {
        for (const auto& [word, b] : behaviours)
            if (current.contains(word))
                return b;
        // An address without a matching word gets the defaults: button present, click lands, feed
        // of 1200, load succeeded. That is why the "pizza" tasks need no entry.
        return {};
    }
    std::mutex m;
    QString current;
    int position = 0;
};

// Keeps the tasks in memory and copies the store's rule that matters to the driver: errors are
// counted, and the third one fails the task. The driver learns the result by asking for the
// pending tasks again, not from a return value.
class FakeStore : public IKeywordTaskStore
{
public:
    struct Row
    {
        int id;
        QString keyword;
        TaskStatus status = TaskStatus::Pending;
        int errcount = 0;
    };
    // Adding rows may move the vector's contents, so add all tasks before keeping a reference from
    // row().
    std::vector<Row> rows;
    int flushes = 0;

    void add(int id, const QString& keyword) { rows.push_back({id, keyword}); }
    // Takes no lock, as the store methods call it while holding m. An unknown id aborts the test
    // program, since there is no row to return.
    Row& row(int id)
    {
        for (auto& r : rows)
            if (r.id == id)
                return r;
        qFatal("no row");
    }

    // Hands out new task objects with just id and keyword. With no city, state or country set, the
    // search address is the site's prefix plus the bare keyword, which the load counts in the
    // tests rely on.
    KeywordTaskList GetPendingTasks() override
    {
        std::lock_guard lock(m);
        KeywordTaskList out;
        for (const auto& r : rows)
            if (r.status == TaskStatus::Pending) {
                auto t = std::make_shared<KeywordTask>();
                t->setId(r.id);
                t->setKeyword(r.keyword);
                out << t;
            }
        return out;
    }
    // The first two errors leave the task pending, so it is offered again; the third sets Failed
    // and takes it out of GetPendingTasks.
    void CountKeywordTaskError(int id) override
    {
        std::lock_guard lock(m);
        Row& r = row(id);
        if (++r.errcount >= 3)
            r.status = TaskStatus::Failed;
    }
    // Leaves errcount alone, so a task failed directly by the driver can be told from one that
    // used up its tries.
    void SetKeywordTaskStatus(int id, TaskStatus status) override
    {
        std::lock_guard lock(m);
        row(id).status = status;
    }
    // Only counted, so a test can check that a run flushes the store once.
    void FlushAndClose() override { ++flushes; }

private:
    std::mutex m;
};

struct Message
{
    KeywordSearchDriver::MessageKind kind;
    QString text;
};

// Collects what the driver signals during a run. Attach it before StartSearch, or the first state
// and progress signals are lost.
struct Run
{
    std::vector<Message> messages;
    QList<std::pair<int, int>> progress;
    QList<bool> states;
    int reloads = 0;

    // The driver is also the context object of each connection, so the lambdas run in the driver's
    // thread and the connections end with it.
    void attach(KeywordSearchDriver& d)
    {
        QObject::connect(&d, &KeywordSearchDriver::messageRequested, &d,
                         [this](KeywordSearchDriver::MessageKind k, const QString& t) {
                             messages.push_back({k, t});
                         });
        QObject::connect(&d, &KeywordSearchDriver::progressChanged, &d, [this](int done, int total) {
            progress << std::pair{done, total};
        });
        QObject::connect(&d, &KeywordSearchDriver::runStateChanged, &d, [this](bool r) { states << r; });
        QObject::connect(&d, &KeywordSearchDriver::reloadRequested, &d, [this] { ++reloads; });
    }
};

// Matches part of a line, so expected texts can leave out whatever surrounds them in the log.
bool logContains(const QStringList& log, const QString& text)
{
    for (const auto& l : log)
        if (l.contains(text))
            return true;
    return false;
}

using TestSupport::drainLog;

// Tests change the returned copy where they need to: a button time-out of 5 where giving up is
// expected, or a scale of 1 for a countdown in real time.
KeywordSearchDriver::Options fastOptions()
{
    KeywordSearchDriver::Options o;
    o.delayScale = 0.002; // a 4 s countdown takes 8 ms
    o.searchButtonTimeoutMs = 10000;
    return o;
}

} // namespace

// The run tests script a FakePage, put tasks into a FakeStore, start the driver and wait for
// runFinished before they read the results. The last two tests leave the driver out and call
// MapPageAutomation directly, where the number of steps and clicks can be checked exactly.
class tst_KeywordSearchDriver : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test and puts the process-wide settings back, so a test may set odd delays
    // without restoring them. As the maximum is not drawn itself, 3 and 5 give waits of 3 or 4
    // seconds.
    void init()
    {
        RunLog::Clear();
        Settings::setSearchDelayMinSeconds(3);
        Settings::setSearchDelayMaxSeconds(5);
        MapSite::SetBase(QStringLiteral("http://127.0.0.1:1"));
        // Replaces parsing and saving: the first function yields no leads for any response and the
        // second returns its list with no error, so the consumer runs without touching a database.
        ResponseQueue::SetPipeline([](const QString&) { return LeadList{}; },
                                   [](const LeadList& l) {
                                       return StoreRead<LeadList>{l, {}};
                                   });
    }
    // StartSearch starts the consumer and it belongs to the process, not the driver, so it is
    // stopped even after a test that failed halfway.
    void cleanup() { ResponseQueue::StopConsumer(); }

    void encodesSearchText_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("expected");
        // The place parts are joined by a comma and a space before encoding, which gives "%2C+"
        // between them; " in " links the keyword to the place.
        QTest::newRow("full place") << "dentist"
                                    << "Austin"
                                    << "Texas"
                                    << "United States"
                                    << "dentist+in+Austin%2C+Texas%2C+United+States";
        // The keyword is trimmed, and a part that is empty, blank or null is dropped. With no part
        // left, " in " goes too.
        QTest::newRow("keyword only") << " coffee shop "
                                      << ""
                                      << "  " << QString() << "coffee+shop";
        QTest::newRow("country only") << "bakery" << QString() << QString() << "France"
                                      << "bakery+in+France";
        // Letters outside ASCII are encoded byte by byte from UTF-8, so é becomes %C3%A9. The
        // ampersand must be escaped or it could be read as a separator in the address.
        QTest::newRow("non-ascii and marks") << "café & bar"
                                             << "Zürich"
                                             << ""
                                             << ""
                                             << "caf%C3%A9+%26+bar+in+Z%C3%BCrich";
        // QUrl::toPercentEncoding would by default escape the exclamation mark, the asterisk and
        // the brackets, so it does not give this result without extra settings.
        QTest::newRow("kept characters") << "a-b_c.d!e*f(g)"
                                         << ""
                                         << ""
                                         << ""
                                         << "a-b_c.d!e*f(g)";
        // A plus sign in the keyword becomes %2B, because a bare plus already stands for a space.
        // The tilde is escaped as well, which QUrl::toPercentEncoding does not do by default.
        QTest::newRow("reserved") << "x/y?z=1+2~'"
                                  << ""
                                  << ""
                                  << ""
                                  << "x%2Fy%3Fz%3D1%2B2%7E%27";
    }
    void encodesSearchText()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, city);
        QFETCH(QString, state);
        QFETCH(QString, country);
        QFETCH(QString, expected);
        KeywordTask t;
        t.setKeyword(keyword);
        t.setCity(city);
        t.setState(state);
        t.setCountry(country);
        QCOMPARE(KeywordSearchDriver::SearchTextUrlEncoded(&t), expected);
        // A null task is allowed and gives an empty text.
        QCOMPARE(KeywordSearchDriver::SearchTextUrlEncoded(nullptr), QString());
    }

    // Done, page-load failures until the store fails the task, and a click that never lands.
    void runsTasksThroughRetriesAndGiveUps()
    {
        FakePage page;
        // The page loads but has no button, so each attempt waits out the button time-out and
        // costs the task a try.
        page.behaviours[QStringLiteral("nobutton")] = PageBehaviour{false, {}, 0, false};
        page.behaviours[QStringLiteral("noclick")] =
            PageBehaviour{true, QStringLiteral("not-found"), 0, false};
        FakeStore store;
        store.add(1, QStringLiteral("pizza"));
        store.add(2, QStringLiteral("nobutton"));
        store.add(3, QStringLiteral("noclick"));
        auto options = fastOptions();
        // Short enough that the three attempts on the page without a button give up quickly.
        options.searchButtonTimeoutMs = 5;
        KeywordSearchDriver driver(page, store, options);
        Run run;
        run.attach(driver);
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);

        driver.StartSearch();
        QVERIFY(driver.isRunning());
        QVERIFY(ResponseQueue::IsConsumerRunning());
        QVERIFY(finished.wait(20000));
        QVERIFY(!driver.isRunning());

        QCOMPARE(store.row(1).status, TaskStatus::Done);
        QCOMPARE(store.row(2).status, TaskStatus::Failed);
        QCOMPARE(store.row(2).errcount, 3);
        QCOMPARE(store.row(3).status, TaskStatus::Failed);
        // A click that never lands fails the task at once through SetKeywordTaskStatus, without
        // counting errors, so there is no second attempt.
        QCOMPARE(store.row(3).errcount, 0);
        const QString base = MapSite::searchPrefix();
        QCOMPARE(page.loads.count(base + QStringLiteral("nobutton")), 3);
        QCOMPARE(page.loads.count(base + QStringLiteral("pizza")), 1);
        // One blank page for each attempt: one for pizza, three for nobutton and one for noclick.
        QCOMPARE(page.loads.count(QStringLiteral("about:blank")), 5);
        QCOMPARE(page.addressBar.count(base + QStringLiteral("nobutton")), 3);
        // Pizza needs one click and noclick is tried three times within its single attempt. The
        // nobutton attempts end before the click.
        QCOMPARE(page.clicks, 1 + 3);
        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);

        QCOMPARE(run.progress.first(), (std::pair{0, 3}));
        // The counter goes to 1 after pizza, stays there for two nobutton retries, goes to 2 when
        // the third try fails that task and to 3 after noclick.
        QCOMPARE(run.progress.last(), (std::pair{3, 3}));
        // A retry that leaves the task pending does not advance the counter.
        QCOMPARE(run.progress.count(std::pair{1, 3}), 3);
        // Exactly one change to running and one back, however many attempts the run made.
        QCOMPARE(run.states, (QList<bool>{true, false}));
        QCOMPARE(run.reloads, 1);
        QCOMPARE(store.flushes, 1);
        QCOMPARE(run.messages.size(), size_t(1));
        QCOMPARE(run.messages[0].kind, KeywordSearchDriver::MessageKind::Warning); // some failed
        QCOMPARE(run.messages[0].text, QStringLiteral("The task is complete\n3 tasks: 1 done, 2 failed"));
        QCOMPARE(driver.lastRunCounts().done, 1);
        QCOMPARE(driver.lastRunCounts().failed, 2);
        // The list of tasks shown to the user is refreshed at the end, and none is pending any
        // more.
        QCOMPARE(ShownKeywordTasks::Current()->Count(), 0);

        const QStringList log = drainLog();
        QVERIFY(logContains(log, QStringLiteral("Page load failed")));
        QVERIFY(logContains(log, QStringLiteral("skip this keyword")));
        QVERIFY(logContains(log, QStringLiteral("Smart waiting 4 s")));
        QVERIFY(logContains(log, QStringLiteral("The task is complete")));
    }

    // An empty store still goes through the whole cycle of start, message, reload and return to
    // idle, so the window does not stay in its running state.
    void nothingPendingWarnsAndReturnsToIdle()
    {
        FakePage page;
        FakeStore store;
        KeywordSearchDriver driver(page, store, fastOptions());
        Run run;
        run.attach(driver);
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
        driver.StartSearch();
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::NothingPending);
        QCOMPARE(run.messages.size(), size_t(1));
        QCOMPARE(run.messages[0].kind, KeywordSearchDriver::MessageKind::Warning);
        QCOMPARE(run.messages[0].text, QStringLiteral("There are no pending keywords"));
        QCOMPARE(run.reloads, 1);
        QCOMPARE(run.states, (QList<bool>{true, false}));
        QVERIFY(page.loads.isEmpty());
        QVERIFY(logContains(drainLog(), QStringLiteral("The task is complete")));
    }

    void stopDuringCountdownEndsPromptly()
    {
        FakePage page;
        FakeStore store;
        store.add(7, QStringLiteral("pizza"));
        // With the maximum excluded, 30 and 31 leave 30 as the only possible draw, so the log
        // texts below can be predicted.
        Settings::setSearchDelayMinSeconds(30);
        Settings::setSearchDelayMaxSeconds(31);
        auto options = fastOptions();
        options.delayScale = 1.0; // a real 30 s countdown
        KeywordSearchDriver driver(page, store, options);
        Run run;
        run.attach(driver);
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
        driver.StartSearch();
        QStringList seen;
        QElapsedTimer wait;
        wait.start();
        // Waiting for the second tick proves that the countdown is under way; stopping earlier
        // might hit the run before it started to wait. The elapsed limit ends the loop if the text
        // never comes.
        while (!logContains(seen, QStringLiteral("Smart waiting 29 s")) && wait.elapsed() < 20000) {
            QTest::qWait(20);
            // Each drain is added to what was seen before, so a line that arrived in an earlier
            // round still counts.
            seen << drainLog();
        }
        QVERIFY(logContains(seen, QStringLiteral("Smart waiting 29 s")));
        QElapsedTimer t;
        t.start();
        driver.StopSearch();
        QVERIFY(finished.wait(20000));
        // Far below the 28 s left of the countdown, with room for a loaded machine.
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        // The interrupted search is neither done nor failed, so the next run takes the task up
        // again.
        QCOMPARE(store.row(7).status, TaskStatus::Pending);
        QCOMPARE(run.messages.size(), size_t(1));
        // The user's own Stop is no error.
        QCOMPARE(run.messages[0].kind, KeywordSearchDriver::MessageKind::Information);
        QCOMPARE(run.messages[0].text,
                 QStringLiteral("The task has been canceled\n1 task: 0 done, 0 failed, 1 still pending"));
        QCOMPARE(run.reloads, 1);
        const QStringList log = drainLog();
        QVERIFY(logContains(log, QStringLiteral("The task has been canceled")));
        QVERIFY(!logContains(log, QStringLiteral("The task is complete")));
    }

    void countdownDrawsWholeSecondsBelowTheMaximum()
    {
        FakePage page;
        FakeStore store;
        KeywordSearchDriver driver(page, store, fastOptions());
        std::stop_source never;
        QSet<int> seen;
        // Sixty draws make it practically certain that both 3 and 4 turn up, while a single 5
        // would fail the comparison.
        for (int i = 0; i < 60; ++i)
            seen << driver.WaitRandomDelay(3, 5, never.get_token());
        QCOMPARE(seen, (QSet<int>{3, 4}));
        // Equal limits would leave an empty range with the maximum excluded, so this case returns
        // the limit itself.
        QCOMPARE(driver.WaitRandomDelay(4, 4, never.get_token()), 4);
        // Reversed limits throw, and the next test shows what the user sees when the same happens
        // during a run.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, driver.WaitRandomDelay(5, 3, never.get_token()));
    }

    void reversedDelaySettingsEndTheRunAsAFailure_data()
    {
        QTest::addColumn<QString>("culture");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en-US")
            << "en-US"
            << "The map search stopped because of an error: The minimum search delay (6 s) is "
               "above the maximum (2 s). Correct it in Settings.\n1 task: 0 done, 0 failed, 1 still pending";
        QTest::newRow("zh-CN")
            << "zh-CN"
            << "地图搜索因错误而停止：搜索延时的最小值（6 秒）大于最大值（2 秒），请在设置中更正。\n"
               "共 1 个任务：0 个完成，0 个失败，1 个仍待处理";
    }

    // The user reads what is wrong in the chosen language, never an exception's name.
    void reversedDelaySettingsEndTheRunAsAFailure()
    {
        QFETCH(QString, culture);
        QFETCH(QString, shown);
        // Load returns an error text, so an empty string means the language was loaded.
        QCOMPARE(Lang::Load(culture), QString());
        // QCOMPARE leaves the function when it fails, so the language is unloaded by a guard;
        // otherwise a failed row would leave its language to the tests that follow.
        auto unload = qScopeGuard([] { Lang::Unload(); });
        FakePage page;
        FakeStore store;
        store.add(1, QStringLiteral("pizza"));
        Settings::setSearchDelayMinSeconds(6);
        Settings::setSearchDelayMaxSeconds(2);
        KeywordSearchDriver driver(page, store, fastOptions());
        Run run;
        run.attach(driver);
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
        driver.StartSearch();
        QVERIFY(finished.wait(5000));
        // The whole text is compared: the cause with both delay values, then the summary in which
        // the task is still pending, as the run ended before finishing any search.
        QCOMPARE(run.messages.front().text, shown);
        QCOMPARE(run.messages.front().kind, KeywordSearchDriver::MessageKind::Error);
        QCOMPARE(run.reloads, 1);
        QCOMPARE(run.states.last(), false);
    }

    // No network: every search lands on the engine's error page. The run says why, pauses after
    // three in a row without waiting out the button time-out, and takes no try from the tasks.
    void unreachableSitePausesThenContinuesOrStops()
    {
        FakePage page;
        const PageLoad noName = PageLoad::FromEngineError(-105, false, false);
        // All three tasks fail alike, so no successful load can break the row of failures.
        for (const char* word : {"a1", "a2", "a3"})
            page.behaviours[QString::fromLatin1(word)] = PageBehaviour{false, {}, 0, false, noName};
        FakeStore store;
        store.add(1, QStringLiteral("a1"));
        store.add(2, QStringLiteral("a2"));
        store.add(3, QStringLiteral("a3"));
        auto options = fastOptions();
        options.searchButtonTimeoutMs = 60000; // far beyond the test's wait
        KeywordSearchDriver driver(page, store, options);
        Run run;
        run.attach(driver);
        QStringList pauses;
        connect(&driver, &KeywordSearchDriver::pauseRequested, &driver, [&](const QString& why) {
            pauses << why;
            // No try is taken, so a1 stays the first pending task and is loaded again each time:
            // three loads at the first pause and six at the second. The tasks a2 and a3 are not
            // reached.
            QCOMPARE(page.loads.count(MapSite::searchPrefix() + QStringLiteral("a1")), 3 * pauses.size());
            // Continuing once and stopping at the second pause covers both answers and shows that
            // the count of failures starts again after a pause.
            if (pauses.size() == 1)
                driver.ContinueSearch();
            else
                driver.StopSearch();
        });
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
        driver.StartSearch();
        QVERIFY(finished.wait(20000));

        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::Canceled);
        QCOMPARE(pauses.size(), 2);
        QVERIFY2(pauses[0].startsWith(QStringLiteral("The map site cannot be reached: name not found.")),
                 qPrintable(pauses[0]));
        // A failed load is noticed from LastLoad, so the page is not even asked for its button.
        QCOMPARE(page.probes, 0);
        for (const auto& r : store.rows) {
            QCOMPARE(r.status, TaskStatus::Pending);
            QCOMPARE(r.errcount, 0);
        }
        QCOMPARE(run.messages.size(), size_t(1));
        QCOMPARE(run.messages[0].kind, KeywordSearchDriver::MessageKind::Information);
        QVERIFY(run.messages[0].text.endsWith(QStringLiteral("3 tasks: 0 done, 0 failed, 3 still pending")));
        const QStringList log = drainLog();
        QVERIFY(logContains(log, QStringLiteral("The map site cannot be reached: name not found")));
        // That text belongs to failures charged to a single task, which an unreachable site is
        // not.
        QVERIFY(!logContains(log, QStringLiteral("Page load failed")));
    }

    // A server error page is that search's failure: it costs the task a try, and a page that loads
    // in between starts the count of failures in a row again.
    void serverErrorPagesCountAsTriesAndPauseOnlyInARow()
    {
        FakePage page;
        const PageLoad http503 = PageLoad::FromEngineError(503, true, false);
        page.behaviours[QStringLiteral("broken")] = PageBehaviour{false, {}, 0, false, http503};
        // Loads properly but shows no button, so it fails its task without counting as an
        // unreachable site.
        page.behaviours[QStringLiteral("nomap")] = PageBehaviour{false, {}, 0, false};
        FakeStore store;
        store.add(1, QStringLiteral("broken"));
        store.add(2, QStringLiteral("nomap"));
        store.add(3, QStringLiteral("pizza"));
        auto options = fastOptions();
        options.searchButtonTimeoutMs = 5;
        KeywordSearchDriver driver(page, store, options);
        Run run;
        run.attach(driver);
        QStringList pauses;
        connect(&driver, &KeywordSearchDriver::pauseRequested, &driver, [&](const QString& why) {
            pauses << why;
            // Continues at once, so the run goes on to the other two tasks; the number of pauses
            // is checked afterwards.
            driver.ContinueSearch();
        });
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
        driver.StartSearch();
        QVERIFY(finished.wait(20000));

        // broken x3 (pause, task failed), nomap x3 (loads, no map: no pause), pizza done.
        QCOMPARE(pauses.size(), 1);
        // The pause text gives the status code, so the user can tell a server error from a missing
        // connection.
        QVERIFY(pauses[0].contains(QStringLiteral("HTTP 503")));
        QCOMPARE(store.row(1).status, TaskStatus::Failed);
        QCOMPARE(store.row(1).errcount, 3);
        // Three failures in a row here as well, but the loads themselves succeeded, so they bring
        // no second pause.
        QCOMPARE(store.row(2).status, TaskStatus::Failed);
        QCOMPARE(store.row(3).status, TaskStatus::Done);
        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
        QCOMPARE(run.messages.size(), size_t(1));
        QCOMPARE(run.messages[0].kind, KeywordSearchDriver::MessageKind::Warning);
        QVERIFY(run.messages[0].text.endsWith(QStringLiteral("3 tasks: 1 done, 2 failed")));
        QVERIFY(logContains(drainLog(), QStringLiteral("The map site cannot be reached: HTTP 503")));
    }

    void summaryAndCausesInBothLanguages_data()
    {
        QTest::addColumn<QString>("culture");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("refused");
        // The three summaries cover the plural, the singular "1 task" and the pending part, which
        // appears only when it is not zero.
        QTest::newRow("en-US") << "en-US"
                               << "12 tasks: 10 done, 2 failed | 1 task: 1 done, 0 failed | "
                                  "7 tasks: 2 done, 1 failed, 4 still pending"
                               << "connection refused";
        QTest::newRow("zh-CN") << "zh-CN"
                               << "共 12 个任务：10 个完成，2 个失败 | 共 1 个任务：1 个完成，0 个失败 | "
                                  "共 7 个任务：2 个完成，1 个失败，4 个仍待处理"
                               << "连接被拒绝";
    }
    void summaryAndCausesInBothLanguages()
    {
        QFETCH(QString, culture);
        QFETCH(QString, summary);
        QFETCH(QString, refused);
        QCOMPARE(Lang::Load(culture), QString());
        auto unload = qScopeGuard([] { Lang::Unload(); });
        using C = KeywordSearchDriver::RunCounts;
        // The three counts are done, failed and pending, in that order. Joining the texts lets one
        // data column hold all cases for a language.
        QCOMPARE(QStringList({KeywordSearchDriver::RunSummaryText(C{10, 2, 0}),
                              KeywordSearchDriver::RunSummaryText(C{1, 0, 0}),
                              KeywordSearchDriver::RunSummaryText(C{2, 1, 4})})
                     .join(QStringLiteral(" | ")),
                 summary);
        QCOMPARE(PageLoad::FromEngineError(-102, false, false).causeText(), refused);
    }

    void scrollingEndsAfterEightUnchangedReadings()
    {
        // A scale of zero removes the waits between steps, so only the number of steps matters in
        // this test.
        MapClock clock(0.0);
        std::stop_source never;
        {
            FakePage page; // no feed at all: -1 every time, already unchanged at the first step
            // The reading before the first step already counts as -1, so the first -1 is the first
            // unchanged one and eight steps are enough.
            page.behaviours[QStringLiteral("x")] = PageBehaviour{true, {}, -1, false};
            page.LoadUrl(QStringLiteral("x"));
            MapPageAutomation a(page, clock);
            QVERIFY(a.ScrollFeedToBottom(150, never.get_token()));
            QCOMPARE(a.lastScrollSteps(), 8);
        }
        {
            FakePage page; // grows 4 times (300..1200), then 8 equal readings across page bursts
            page.behaviours[QStringLiteral("x")] = PageBehaviour{true, {}, 1200, false};
            page.LoadUrl(QStringLiteral("x"));
            MapPageAutomation a(page, clock);
            // A set seed makes the random bursts the same on each run. The count must not depend
            // on them: the unchanged readings add up from one burst to the next.
            a.setSeed(42);
            QVERIFY(a.ScrollFeedToBottom(150, never.get_token()));
            // Four rising readings, each starting the count again, then eight equal to the last
            // one.
            QCOMPARE(a.lastScrollSteps(), 4 + 8);
        }
        {
            FakePage page; // scripts that time out count as -1 too
            // A script that gives no answer must not keep the scrolling going, so it ends after
            // the same eight steps as a page without a feed.
            page.behaviours[QStringLiteral("x")] = PageBehaviour{true, {}, 0, true};
            page.LoadUrl(QStringLiteral("x"));
            MapPageAutomation a(page, clock);
            QVERIFY(a.ScrollFeedToBottom(150, never.get_token()));
            QCOMPARE(a.lastScrollSteps(), 8);
        }
        {
            FakePage page; // page limit reached before the feed settles
            // Far longer than two pages of scrolling can reach, so only the page limit can end the
            // loop.
            page.behaviours[QStringLiteral("x")] = PageBehaviour{true, {}, 1000000, false};
            page.LoadUrl(QStringLiteral("x"));
            MapPageAutomation a(page, clock);
            QVERIFY(a.ScrollFeedToBottom(2, never.get_token()));
            // The number of steps in a page is random, so only its bounds are checked: 2 to 18
            // steps for two pages, or 1 to 9 for each. Reaching the limit still returns true.
            QVERIFY(a.lastScrollSteps() >= 2 && a.lastScrollSteps() <= 18);
        }
        {
            FakePage page;
            page.LoadUrl(QStringLiteral("x"));
            MapPageAutomation a(page, clock);
            std::stop_source stop;
            stop.request_stop();
            // A stop is reported by an exception, not by false, so callers cannot take it for a
            // feed that did not load.
            QVERIFY_THROWS_EXCEPTION(SearchCanceled, a.ScrollFeedToBottom(150, stop.get_token()));
        }
    }

    void buttonWaitAndClickGiveUp()
    {
        // One hundredth of real time: long enough to measure the time-out, short enough for a
        // test.
        MapClock clock(0.01);
        std::stop_source never;
        FakePage page;
        page.behaviours[QStringLiteral("x")] = PageBehaviour{false, {}, 0, false};
        page.LoadUrl(QStringLiteral("x"));
        MapPageAutomation a(page, clock);
        QElapsedTimer t;
        t.start();
        QVERIFY(!a.WaitForSearchButton(15000, 300, never.get_token())); // 150 ms scaled
        QVERIFY(t.elapsed() >= 150);
        // At least two probes show that the wait asks repeatedly until its time is up instead of
        // checking once.
        QVERIFY(page.probes >= 2);
        QVERIFY(!a.ClickSearchButton(3, 1000, never.get_token()));
        // The fake page counts clicks that answer "not-found" as well, so this is the number of
        // attempts made.
        QCOMPARE(page.clicks, 3);

        FakePage slow;
        // The button exists here, but no script ever answers. Both calls must treat a time-out as
        // "not there yet" and return false after their own limits.
        slow.behaviours[QStringLiteral("x")] = PageBehaviour{true, {}, 0, true};
        slow.LoadUrl(QStringLiteral("x"));
        MapPageAutomation b(slow, clock);
        QVERIFY(!b.WaitForSearchButton(1000, 300, never.get_token()));
        QVERIFY(!b.ClickSearchButton(3, 1000, never.get_token()));
    }
};

// No GUI is needed, but a QCoreApplication is: the driver's signals arrive through its event loop.
QTEST_GUILESS_MAIN(tst_KeywordSearchDriver)
#include "tst_KeywordSearchDriver.moc"
