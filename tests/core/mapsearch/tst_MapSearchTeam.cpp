// Several search drivers sharing one work queue, against fake pages and a fast clock: every task
// and every map cell is searched by one browser only, Stop ends them all, a browser that fails or
// is stopped gives its item back, and a pause in one leaves the others searching.
#include "common/RunLog.h"
#include "config/MapSite.h"
#include "config/Settings.h"
#include "CrowdedCityPage.h"
#include "mapsearch/MapSearchTeam.h"
#include "mapsearch/ResponseQueue.h"

#include <map>
#include <mutex>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

namespace {

// Runs a MapSearchTeam inside the test process, with fakes standing in for the map pages, the task
// store and the cell store. Each test builds its pages and store, hands them to a team, connects a
// QSignalSpy before Start and then waits for runFinished. The verdict comes from what the fakes
// recorded: addresses loaded, task and cell states, and results written. Pages and stores are
// declared before the team that uses them, so they are destroyed after it.
const AreaCells::GeoPoint Centre{30.2672, -97.7431};

// A map page that loads every address and lists a short feed; or one that never shows the
// search button, whose load failed, or that throws on a search.
class FakePage : public IMapPage
{
public:
    // Tests set these three fields before Start. LoadUrl and LastLoad read theirs without the
    // mutex, so changing them during a run would be a data race.
    bool hasButton = true;
    PageLoad load{PageLoad::Status::Succeeded, PageLoad::Cause::None, 0};
    bool throwOnSearch = false;

    void LoadUrl(const QString& url) override
    {
        // Blanking the page returns before the throw and the recording, so it neither fails nor
        // counts as a search.
        if (url == QLatin1String("about:blank"))
            return;
        // Thrown before the address is recorded, so a failing page keeps an empty searched() list.
        if (throwOnSearch)
            throw std::runtime_error("the page is gone");
        std::lock_guard lock(m);
        searches << url;
        position = 0;
    }
    void SetAddressText(const QString&) override {}
    ScriptResult Evaluate(const QString& script, int, const std::stop_token& stop) override
    {
        std::lock_guard lock(m);
        // Checked ahead of the script text, so after a stop request each script reports Canceled,
        // whatever hasButton says.
        if (stop.stop_requested())
            return {ScriptResult::Canceled, {}, {}};
        if (script.contains(QLatin1String("dispatchEvent")))
            return {
                ScriptResult::Ok, hasButton ? QStringLiteral("clicked") : QStringLiteral("not-found"), {}};
        if (script.contains(QLatin1String("scrollBy"))) {
            // Successive scrolls return 300.5, 600.5 and then 600.5 again: the feed grows twice,
            // and the repeated value shows its end. LoadUrl puts the position back to 0, so each
            // search scrolls from the top.
            position = std::min(position + 300, 600);
            return {ScriptResult::Ok, static_cast<double>(position) + 0.5, {}};
        }
        return {ScriptResult::Ok, hasButton, {}};
    }
    PageLoad LastLoad() override { return load; }
    QStringList searched()
    {
        std::lock_guard lock(m);
        return searches;
    }

private:
    std::mutex m;
    QStringList searches;
    int position = 0;
};

// Task table in memory, keyed by id, where each row pairs a status with an error count. One mutex
// guards the rows, so the test can count them while a run is still going.
class FakeStore : public IKeywordTaskStore
{
public:
    explicit FakeStore(int tasks)
    {
        for (int id = 1; id <= tasks; ++id)
            rows[id] = {TaskStatus::Pending, 0};
    }
    // Builds new KeywordTask objects from the rows that are Pending at this moment, in id order. A
    // later status change does not reach lists already handed out.
    KeywordTaskList GetPendingTasks() override
    {
        std::lock_guard lock(m);
        KeywordTaskList out;
        for (const auto& [id, row] : rows)
            if (row.first == TaskStatus::Pending) {
                auto t = std::make_shared<KeywordTask>();
                t->setId(id);
                // The closing x keeps one keyword from being contained in another: task1 would
                // also match inside task10, but task1x does not match inside task10x.
                t->setKeyword(QStringLiteral("task%1x").arg(id));
                t->setCity(QStringLiteral("Austin"));
                out << t;
            }
        return out;
    }
    void CountKeywordTaskError(int id) override
    {
        std::lock_guard lock(m);
        // Errors one and two leave the status as it is; the third turns the task to Failed, and
        // GetPendingTasks then leaves it out.
        if (++rows[id].second >= 3)
            rows[id].first = TaskStatus::Failed;
    }
    void SetKeywordTaskStatus(int id, TaskStatus status) override
    {
        std::lock_guard lock(m);
        rows[id].first = status;
    }
    void FlushAndClose() override { ++flushes; }
    int count(TaskStatus status)
    {
        std::lock_guard lock(m);
        return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                              [status](const auto& r) { return r.second.first == status; }));
    }
    std::atomic<int> flushes{0};

private:
    std::mutex m;
    std::map<int, std::pair<TaskStatus, int>> rows;
};

// Cells as a shared store shows them: the first two of a task are another machine's, pending
// under its claim, until it lets them go.
class SharedCells : public IAreaCellStore
{
public:
    // Marks only the copies it returns, leaving inner untouched. The mark is worked out on each
    // call, so clearing othersHold shows at the next read. Cells are picked by id alone, whatever
    // the task, which suits a store with a single task.
    QList<KeywordCellStore::StoredCell> CellsOf(int taskId) override
    {
        QList<KeywordCellStore::StoredCell> out = inner.CellsOf(taskId);
        for (auto& c : out)
            c.heldElsewhere = othersHold && c.id <= 2 && c.status == TaskStatus::Pending;
        return out;
    }
    bool AddCells(int taskId, const QList<AreaCells::Cell>& cells) override
    {
        return inner.AddCells(taskId, cells);
    }
    void SetCellResult(int cellId, TaskStatus status, int found, int newCount) override
    {
        // A write to a held cell is counted but still passed on, so a breach shows both in taken
        // and in the cell's status.
        if (othersHold && cellId <= 2)
            ++taken;
        inner.SetCellResult(cellId, status, found, newCount);
    }

    // Public so that a test can settle cells as the other machine would, without raising taken.
    MemoryCells inner;
    std::atomic<bool> othersHold{true};
    std::atomic<int> taken{0}; // results for the other machine's cells
};

// The button timeout is a parameter because tests need both extremes: 50 ms to give up on a
// missing button soon, 20000 ms to keep a search waiting.
KeywordSearchDriver::Options fast(int buttonTimeoutMs = 5000)
{
    KeywordSearchDriver::Options o;
    o.delayScale = 0.001;
    o.searchButtonTimeoutMs = buttonTimeoutMs;
    return o;
}

// The vector owns the pages and the returned list only borrows them, so the vector must outlive
// the team. Growing the vector moves the unique_ptrs, not the pages, so earlier pointers stay
// valid. A page's index is also its browser's number in the signals.
QList<IMapPage*> pagesOf(std::vector<std::unique_ptr<FakePage>>& pages, int n)
{
    QList<IMapPage*> out;
    for (int i = 0; i < n; ++i) {
        pages.push_back(std::make_unique<FakePage>());
        out << pages.back().get();
    }
    return out;
}

} // namespace

class tst_MapSearchTeam : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test, so log, delays, site base and pipeline start out the
    // same whatever ran earlier.
    void init()
    {
        RunLog::Clear();
        Settings::setSearchDelayMinSeconds(3);
        Settings::setSearchDelayMaxSeconds(5);
        MapSite::SetBase(QStringLiteral("http://127.0.0.1:1"));
        // The first function yields no leads for whatever response it gets, and the second hands
        // its list straight back, so responses need no parser or database.
        ResponseQueue::SetPipeline([](const QString&) { return LeadList{}; },
                                   [](const LeadList& l) {
                                       return StoreRead<LeadList>{l, {}};
                                   });
    }
    // Qt Test calls this after a failed test too, so the consumer does not run on into the next
    // one.
    void cleanup() { ResponseQueue::StopConsumer(); }

    void everyTaskIsSearchedByOneBrowserOnce()
    {
        std::vector<std::unique_ptr<FakePage>> pages;
        FakeStore store(9);
        MapSearchTeam team(pagesOf(pages, 3), store, fast());
        QSignalSpy finished(&team, &MapSearchTeam::runFinished);
        team.Start();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
        QCOMPARE(store.count(TaskStatus::Done), 9);
        QStringList all;
        for (const auto& p : pages) {
            QVERIFY2(!p->searched().isEmpty(), "every browser took work");
            all << p->searched();
        }
        QCOMPARE(all.size(), 9);
        // Nine loads with nine distinct addresses: a task searched twice would either raise the
        // total or lower the distinct count.
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 9);
        QCOMPARE(store.flushes.load(), 1); // the last browser to end flushes, once
        QCOMPARE(team.lastRunCounts().done, 9);
    }

    void cellsOfASplitSearchAreSharedAndSearchedOnce()
    {
        std::vector<std::unique_ptr<CrowdedCityPage>> pages;
        QList<IMapPage*> views;
        for (int i = 0; i < 3; ++i) {
            pages.push_back(std::make_unique<CrowdedCityPage>(Centre, 1500, 2.0, 9.0));
            views << pages.back().get();
        }
        FakeStore store(1);
        auto cells = std::make_shared<MemoryCells>();
        auto split = std::make_shared<AreaSplitSetup>();
        split->options.fullThreshold = 100;
        split->startPoints = [](const KeywordTask&) {
            return PlaceCentres::StartPoints{AreaCells::PlaceKind::City, {Centre}};
        };
        split->cells = cells;
        // Reports idle at once, so the run spends no time here.
        split->waitIdle = [](int, const std::stop_token&) { return true; };
        MapSearchTeam team(views, store, fast());
        // Finds the page by browser number. The lambda holds pages by reference, which is one more
        // reason for the vector to outlive the team.
        team.setBrowserTally([&pages](int b) { return pages.at(static_cast<size_t>(b))->tally(); });
        QSignalSpy finished(&team, &MapSearchTeam::runFinished);
        team.Start(split);
        QVERIFY(finished.wait(60000));

        QCOMPARE(store.count(TaskStatus::Done), 1);
        QCOMPARE(cells->settledTwice(), 0);
        const auto stored = cells->all();
        QVERIFY(stored.size() > 8); // the quarters of full cells were added and searched too
        for (const auto& c : stored)
            QCOMPARE(c.status, TaskStatus::Done);
        QStringList all;
        int browsersWithCells = 0;
        for (const auto& p : pages) {
            // Keeps only the addresses containing this marker, so that other loads do not disturb
            // the comparison with the number of cells.
            const QStringList cellSearches = p->loads().filter(QStringLiteral("/@"));
            browsersWithCells += cellSearches.isEmpty() ? 0 : 1;
            all << cellSearches;
        }
        // Total and distinct count must both equal the number of stored cells, which leaves
        // exactly one load for each.
        QCOMPARE(all.size(), stored.size());
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), stored.size());
        QCOMPARE(browsersWithCells, 3);
    }

    // The browsers leave the cells another machine holds to it, and do not call the task done
    // while that machine still searches them; once they are settled the next run closes it.
    void cellsAnotherMachineHoldsAreLeftToIt()
    {
        std::vector<std::unique_ptr<CrowdedCityPage>> pages;
        QList<IMapPage*> views;
        for (int i = 0; i < 2; ++i) {
            pages.push_back(std::make_unique<CrowdedCityPage>(Centre, 1500, 2.0, 9.0));
            views << pages.back().get();
        }
        FakeStore store(1);
        auto cells = std::make_shared<SharedCells>();
        auto split = std::make_shared<AreaSplitSetup>();
        split->startPoints = [](const KeywordTask&) {
            return PlaceCentres::StartPoints{AreaCells::PlaceKind::City, {Centre}};
        };
        split->cells = cells;
        split->waitIdle = [](int, const std::stop_token&) { return true; };
        MapSearchTeam team(views, store, fast());
        team.setBrowserTally([&pages](int b) { return pages.at(static_cast<size_t>(b))->tally(); });
        QSignalSpy finished(&team, &MapSearchTeam::runFinished);
        team.Start(split);
        QVERIFY(finished.wait(60000));
        QCOMPARE(cells->taken.load(), 0);
        QCOMPARE(store.count(TaskStatus::Pending), 1);
        const auto stored = cells->inner.all();
        // Guards the loop below: with only the two held cells stored, it would pass without
        // showing that the browsers searched the rest.
        QVERIFY(stored.size() > 4);
        for (const auto& c : stored)
            QCOMPARE(c.status, c.id <= 2 ? TaskStatus::Pending : TaskStatus::Done);

        // The other machine settles its two cells and lets them go.
        cells->inner.SetCellResult(1, TaskStatus::Done, 10, 10);
        // Written to inner directly, as the other machine's result. Once both cells are Done,
        // CellsOf stops marking them as held.
        cells->inner.SetCellResult(2, TaskStatus::Done, 10, 10);
        cells->othersHold = false;
        // Load total before the second run. It must not grow, since that run has only to close the
        // task from cells already settled.
        int searches = 0;
        for (const auto& p : pages)
            searches += static_cast<int>(p->loads().size());
        team.Start(split);
        // The spy still holds the first run's signal, but wait() returns true only for a new one,
        // so this does wait for the second run.
        QVERIFY(finished.wait(60000));
        QCOMPARE(store.count(TaskStatus::Done), 1);
        int after = 0;
        for (const auto& p : pages)
            after += static_cast<int>(p->loads().size());
        QCOMPARE(after, searches);
    }

    void stopEndsEveryBrowserAlsoOneWaitingForWork()
    {
        std::vector<std::unique_ptr<FakePage>> pages;
        FakeStore store(1);
        const QList<IMapPage*> views = pagesOf(pages, 3);
        for (auto& p : pages)
            p->hasButton = false; // the one search waits out its button time
        // The button timeout of 20 s is far longer than the 5 s allowed below, so a run that ends
        // in time was ended by Stop and not by the timeout.
        MapSearchTeam team(views, store, fast(20000));
        QSignalSpy ended(&team, &MapSearchTeam::browserFinished);
        QSignalSpy finished(&team, &MapSearchTeam::runFinished);
        team.Start();
        // Runs the event loop for a moment so the browsers get going; with one task for three of
        // them, two are left without a search.
        QTest::qWait(300);
        QVERIFY(team.isRunning());
        QElapsedTimer timer;
        timer.start();
        team.Stop();
        QVERIFY(finished.wait(5000));
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(ended.size(), 3);
        for (const auto& e : ended)
            QCOMPARE(e.at(1).value<KeywordSearchDriver::RunEnd>(), KeywordSearchDriver::RunEnd::Canceled);
        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::Canceled);
        // A stopped search leaves its task Pending, not Failed, so a later run can pick it up.
        QCOMPARE(store.count(TaskStatus::Pending), 1);
        QCOMPARE(team.queue().claimedTask(0), -1);
    }

    void aFailedBrowserGivesItsTaskBack()
    {
        std::vector<std::unique_ptr<FakePage>> pages;
        FakeStore store(2);
        const QList<IMapPage*> views = pagesOf(pages, 2);
        pages[1]->throwOnSearch = true;
        MapSearchTeam team(views, store, fast());
        QSignalSpy ended(&team, &MapSearchTeam::browserFinished);
        QSignalSpy finished(&team, &MapSearchTeam::runFinished);
        team.Start();
        QVERIFY(finished.wait(30000));
        QCOMPARE(ended.size(), 2);
        // Browser 1 must end first: browser 0 has to stay in the run long enough to take over the
        // task given back.
        QCOMPARE(ended.first().at(0).toInt(), 1);
        QCOMPARE(ended.first().at(1).value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::Failed);
        QCOMPARE(store.count(TaskStatus::Done), 2);
        QCOMPARE(pages[0]->searched().size(), 2); // its own task, then the failed browser's
        // One failed browser does not decide the result of the run; what counts here is that both
        // tasks got done.
        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
    }

    void aPauseInOneBrowserLeavesTheOthersSearching()
    {
        std::vector<std::unique_ptr<FakePage>> pages;
        FakeStore store(4);
        const QList<IMapPage*> views = pagesOf(pages, 2);
        pages[1]->hasButton = false;
        // Together with the missing button, a failed load with no connection is what makes browser
        // 1 ask for a pause.
        pages[1]->load = {PageLoad::Status::Failed, PageLoad::Cause::NoConnection, 0};
        MapSearchTeam team(views, store, fast(50));
        QSignalSpy paused(&team, &MapSearchTeam::pauseRequested);
        QSignalSpy finished(&team, &MapSearchTeam::runFinished);
        team.Start();
        QVERIFY(paused.wait(30000));
        QCOMPARE(paused.first().first().toInt(), 1);
        QVERIFY(team.isPaused(1));
        // The other browser searches everything but the paused one's task, then waits for it.
        QTRY_COMPARE_WITH_TIMEOUT(store.count(TaskStatus::Done), 3, 30000);
        QVERIFY(team.isRunning());
        QVERIFY(finished.isEmpty());
        // Ends only the paused browser. Its task goes back to the queue, and browser 0, still
        // waiting, takes it: three tasks done become four, all four searched on page 0.
        team.StopBrowser(1);
        QVERIFY(finished.wait(30000));
        QCOMPARE(store.count(TaskStatus::Done), 4);
        QCOMPARE(pages[0]->searched().size(), 4);
        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
    }
};

// Starts a QCoreApplication, so the tests get the event loop that signals and waits need, without
// a display. The moc include below is required because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(tst_MapSearchTeam)
#include "tst_MapSearchTeam.moc"
