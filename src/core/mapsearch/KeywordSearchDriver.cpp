/*
 * Runs the pending keyword tasks one after another against a map page, on a worker thread, and
 * reports back through calls queued to the driver's own thread. StartSearch launches SearchLoop,
 * which re-reads the pending list from the store in each round, takes the first task, has SearchAt
 * load, click and scroll the page, and records the outcome. A task whose result list is full is
 * split into map cells, and later rounds search one cell at a time until none is pending. A stop
 * leaves the loop as an exception that the thread's lambda turns into a RunEnd. onLoopEnded then
 * joins the thread, shows the summary and flushes the store.
 */
#include "KeywordSearchDriver.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "common/RunLog.h"
#include "config/MapSite.h"
#include "config/Settings.h"
#include "MapPageAutomation.h"
#include "MapSiteGate.h"
#include "model/ShownKeywordTasks.h"
#include "ResponseQueue.h"
#include "SearchCanceled.h"

#include <exception>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

namespace {
// How long a searcher waits while the last cells of a task are searched by others.
constexpr int CellWaitMs = 5000;

// The key must be plain Latin-1, while the fallback is read as UTF-8 and may hold other
// characters.
QString text(const char* key, const char* fallback)
{
    return Lang::T(QString::fromLatin1(key), QString::fromUtf8(fallback));
}
} // namespace

KeywordSearchDriver::KeywordSearchDriver(IMapPage& page, IKeywordTaskStore& store, QObject* parent)
    : KeywordSearchDriver(page, store, Options{}, parent)
{
}

// The page and the store are used from the worker thread and must outlive the driver. The clock
// takes the same delayScale that secondsLeft applies to its estimate.
KeywordSearchDriver::KeywordSearchDriver(IMapPage& page, IKeywordTaskStore& store, const Options& options,
                                         QObject* parent)
    : QObject(parent), m_page(page), m_store(store), m_options(options), m_clock(options.delayScale)
{
}

// The stop request comes before the join, or the join would wait for the whole run. The join
// itself is needed because destroying a joinable std::thread ends the program.
KeywordSearchDriver::~KeywordSearchDriver()
{
    m_stopSource.request_stop();
    if (m_thread.joinable())
        m_thread.join();
    // Cleared only after the join, since a running SearchLoop would set the source again for its
    // next task.
    ResponseQueue::SetSource({}, m_captureChannel);
}

// Builds "keyword in city, state, country" and encodes it for the search address, leaving out
// empty place parts. Keyword "pizza", city "New York", no state and country "USA" give "pizza in
// New York, USA", encoded as "pizza+in+New+York%2C+USA". A null task gives an empty string.
QString KeywordSearchDriver::SearchTextUrlEncoded(const KeywordTask* task)
{
    if (!task)
        return {};
    const QString keyword = task->Keyword().trimmed();
    QStringList place;
    for (const QString& part : {task->City().trimmed(), task->State().trimmed(), task->Country().trimmed()})
        if (!part.isEmpty())
            place << part;
    QString searchText = keyword;
    if (!place.isEmpty())
        searchText += QStringLiteral(" in ") + place.join(QStringLiteral(", "));

    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray bytes = searchText.toUtf8();
    // The longest case: each UTF-8 byte becomes a percent sign and two hex digits.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // char may be signed; without the cast a byte above 0x7F could be negative and index
        // outside the hex table. "é" is the bytes C3 A9 and comes out as %C3%A9.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '!' || c == '*' || c == '(' || c == ')') {
            out += QLatin1Char(static_cast<char>(c));
        } else if (c == ' ') {
            // A real plus sign in the keyword falls to the last branch and becomes %2B, so the two
            // stay distinct.
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xF]);
        }
    }
    return out;
}

// Lets the worker emit signals on the driver's thread. The function runs after the caller has
// moved on, so it must capture values, not references to locals.
void KeywordSearchDriver::post(std::function<void()> fn)
{
    // Queued to the driver's own thread; dropped if the driver is gone by then.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// Picks a random number of seconds and counts it down in steps of one, so that a stop is noticed
// between steps instead of after the whole delay. Returns the unscaled number of seconds; the real
// time depends on the clock's scale.
int KeywordSearchDriver::WaitRandomDelay(int minSec, int maxSec, const std::stop_token& stop)
{
    // Thrown on the worker, this ends the run as RunEnd::Failed, and the text reaches the user
    // through onLoopEnded.
    if (minSec > maxSec)
        throw std::invalid_argument(
            text("MesageText_search_delay_range",
                 "The minimum search delay (%1 s) is above the maximum (%2 s). Correct it in Settings.")
                .arg(minSec)
                .arg(maxSec)
                .toStdString());
    const int seconds = OrnUtils::GetRandomInt(minSec, maxSec);
    if (m_options.onCountdown)
        m_options.onCountdown(minSec, maxSec);
    const QString waiting = text("FormMain_map_runtext_Smart_waiting", "Smart waiting");
    for (int left = seconds; left >= 1; --left) {
        MapClock::ThrowIfStopped(stop);
        RunLog::AddLog(waiting + QLatin1Char(' ') + QString::number(left) + QStringLiteral(" s"));
        m_clock.Sleep(1000, stop);
    }
    RunLog::AddLog(text("FormMain_map_runtext_Continue", "Continue"));
    return seconds;
}

// Derives the finished count from what is left: with a stored count of 10 and 7 tasks left it
// reports 3 of 10. SearchLoop must therefore store current_keyword_count before its first call.
bool KeywordSearchDriver::ReportProgress(qsizetype left)
{
    const int total = ShownKeywordTasks::current_keyword_count.load();
    const int done = total - static_cast<int>(left);
    post([this, done, total] { emit progressChanged(done, total); });
    return done == total;
}

KeywordTaskList KeywordSearchDriver::readPending()
{
    return m_store.GetPendingTasks();
}

void KeywordSearchDriver::StartSearch()
{
    emit runStateChanged(true);
    RunLog::AddLog(text("FormMain_map_runtext_Task_begins", "Task begins"));
    if (m_running)
        return;
    m_running = true;
    ResponseQueue::StartConsumer();

    // Assigning to a std::thread that is still joinable ends the program, so an earlier thread is
    // joined first.
    if (m_thread.joinable())
        m_thread.join();
    // A stop_source stays stopped once a stop was requested, so a run needs a fresh one. The
    // counters are reset here too, before the worker that writes them exists.
    m_stopSource = std::stop_source();
    m_counts = {};
    m_blockedThisRun = false;
    const std::stop_token token = m_stopSource.get_token();
    // An exception that leaves a thread function ends the program, so each way out of SearchLoop
    // is caught here and turned into a RunEnd value.
    m_thread = std::thread([this, token] {
        RunEnd end = RunEnd::Failed;
        QString error;
        try {
            end = SearchLoop(token);
        } catch (const SearchCanceled&) {
            end = RunEnd::Canceled;
        } catch (const std::exception& e) {
            end = RunEnd::Failed;
            error = QString::fromUtf8(e.what());
        } catch (...) {
            end = RunEnd::Failed;
            error = text("MapSearch_unknown_error", "an unexpected error");
        }
        // Posted rather than called, because onLoopEnded joins this thread and a thread cannot
        // join itself.
        post([this, end, error] { onLoopEnded(end, error); });
    });
}

// Only asks for the stop and returns at once; m_running stays true until onLoopEnded has joined
// the worker. A run paused in waitForContinue is woken by the same request.
void KeywordSearchDriver::StopSearch()
{
    if (!m_running)
        return;
    RunLog::AddLog(text("FormMain_map_runtext_Stopping_task", "Stopping the task..."));
    m_stopSource.request_stop();
}

// Does one search from loading the address to scrolling the result list, for a whole task as well
// as for a map cell. The outcome tells the caller what to record: Gated changes nothing and leads
// to another try, NotLoaded counts against the load tries, NotSearched fails the task or cell. A
// stop leaves by exception instead.
KeywordSearchDriver::SearchOutcome KeywordSearchDriver::SearchAt(const QString& address, int buttonTimeoutMs,
                                                                 bool scaleButtonTimeout,
                                                                 const std::stop_token& stop,
                                                                 const std::function<void()>& afterClick)
{
    QElapsedTimer timer;
    timer.start();
    // The guard runs on each way out, exceptions included, so failed and gated searches also enter
    // the average that secondsLeft uses.
    const auto counted = qScopeGuard([&] {
        m_searchMsTotal += timer.elapsed();
        ++m_searchCount;
    });
    MapPageAutomation automation(m_page, m_clock);
    automation.setScriptTimeoutMs(m_options.scriptTimeoutMs);
    Diag::Line(address);
    m_page.LoadUrl(QStringLiteral("about:blank"));
    m_page.SetAddressText(address);
    m_page.LoadUrl(address);
    WaitRandomDelay(4, 4, stop);
    if (!PassGate(stop))
        return SearchOutcome::Gated;

    if (!automation.WaitForSearchButton(buttonTimeoutMs, 300, stop, scaleButtonTimeout))
        return SearchOutcome::NotLoaded;
    // The search button was found, so the row of failed loads is broken, even if the click below
    // fails.
    m_loadFailuresInRow = 0;
    RunLog::AddLog(text("FormMain_map_runtext_Page_load_ok", "Page loaded"));
    if (!automation.ClickSearchButton(3, 1000, stop)) {
        RunLog::AddLog(text("FormMain_map_runtext_skip_keyword", "Search failed, skip this keyword"));
        return SearchOutcome::NotSearched;
    }
    if (afterClick)
        afterClick();
    WaitRandomDelay(Settings::searchDelayMinSeconds(), Settings::searchDelayMaxSeconds(), stop);
    RunLog::AddLog(text("FormMain_map_runtext_Ready_turn_page", "Ready to turn pages"));
    automation.ScrollFeedToBottom(m_options.maxScrollPages, stop);
    return SearchOutcome::Searched;
}

// Estimates the remaining time from the average of the searches made so far in this run; -1 means
// that there is nothing to base it on yet.
int KeywordSearchDriver::secondsLeft(qsizetype searchesLeft) const
{
    if (m_searchCount == 0 || searchesLeft < 0)
        return -1;
    // Each search is followed by a pause of the search delay, which the timed part leaves out.
    const double pauseMs = 500.0 * (Settings::searchDelayMinSeconds() + Settings::searchDelayMaxSeconds()) *
                           m_options.delayScale;
    // The factor 500 above is half a second in milliseconds, which turns minimum plus maximum into
    // their mean. Two searches in 60000 ms with delays of 5 to 10 s at scale 1 give 30000 + 7500 =
    // 37500 ms each, so four more take 150 s.
    const double perSearchMs = static_cast<double>(m_searchMsTotal) / m_searchCount + pauseMs;
    return static_cast<int>(perSearchMs * static_cast<double>(searchesLeft) / 1000.0 + 0.5);
}

// The tally is a running total, so one search's share is the difference from the tally taken
// before it. Requires areaSplit to be set, as it is dereferenced unchecked.
ResponseQueue::Tally KeywordSearchDriver::PlacesSince(const ResponseQueue::Tally& before,
                                                      const std::stop_token& stop)
{
    const AreaSplitSetup& split = *m_options.areaSplit;
    // The page's last responses may still be on their way through the parser.
    if (split.waitIdle)
        split.waitIdle(5000, stop);
    const ResponseQueue::Tally now = split.tally ? split.tally() : ResponseQueue::Tally{};
    return {now.parsed - before.parsed, now.stored - before.stored};
}

// Returns true when the task now has stored cells and must stay pending, so that SearchLoop picks
// them up in its next round. On false the caller settles the task with the places it already
// found.
bool KeywordSearchDriver::SplitTask(const KeywordTask& task, int found, const std::stop_token& stop)
{
    const AreaSplitSetup& split = *m_options.areaSplit;
    if (!AreaCells::IsFull(found, split.options) || !split.startPoints || !split.cells)
        return false;
    MapClock::ThrowIfStopped(stop);
    const PlaceCentres::StartPoints start = split.startPoints(task);
    const QList<AreaCells::Cell> cells = AreaCells::FirstCells(start.kind, start.points, split.options);
    if (cells.isEmpty()) {
        RunLog::AddLog(text("FormMain_map_runtext_split_no_centre",
                            "The list is full, but the catalogue has no centre for this place: not split"));
        return false;
    }
    if (!split.cells->AddCells(task.Id(), cells))
        return false;
    RunLog::AddLog(
        text("FormMain_map_runtext_split_start", "The list is full (%1 places): searching %2 map cells")
            .arg(found)
            .arg(cells.size()));
    const int total = static_cast<int>(cells.size());
    // The split task is itself still in the pending list and its cells take its place, hence the
    // minus one: 4 cells and 3 pending tasks make 6 searches.
    const int left = secondsLeft(total + m_store.GetPendingTasks().size() - 1);
    post([this, total, left] { emit cellProgressChanged(0, total, left); });
    return true;
}

// Takes the first pending cell that is not held elsewhere. Returns false only when no cell is
// pending any more, which tells SearchLoop to settle the task as Done, even if some of its cells
// failed. In the other cases it returns true, and the loop reads the cells afresh.
bool KeywordSearchDriver::SearchNextCell(const KeywordTaskPtr& task,
                                         const QList<KeywordCellStore::StoredCell>& cells,
                                         int buttonTimeoutMs, bool scaleButtonTimeout,
                                         const std::stop_token& stop)
{
    const AreaSplitSetup& split = *m_options.areaSplit;
    int settled = 0;
    bool othersAtWork = false;
    // Points into the caller's list, which stays unchanged for the whole call; cells added to the
    // store below do not touch it.
    const KeywordCellStore::StoredCell* next = nullptr;
    for (const auto& c : cells) {
        othersAtWork = othersAtWork || c.heldElsewhere;
        if (c.status != TaskStatus::Pending)
            ++settled;
        else if (!next && !c.heldElsewhere)
            next = &c;
    }
    const int total = static_cast<int>(cells.size());
    const int left = secondsLeft(total - settled + m_store.GetPendingTasks().size() - 1);
    post([this, settled, total, left] { emit cellProgressChanged(settled, total, left); });
    if (!next && othersAtWork) {
        // The rest is under way elsewhere and may still add quarters: the task is not done yet.
        m_clock.Sleep(CellWaitMs, stop);
        return true;
    }
    if (!next)
        return false;

    // Settled cells plus one is a position in the count, not the cell's id: with 2 of 8 settled it
    // reads "3 of 8".
    RunLog::AddLog(text("FormMain_map_runtext_cell", "Map cell %1 of %2").arg(settled + 1).arg(total));
    const ResponseQueue::Tally before = split.tally ? split.tally() : ResponseQueue::Tally{};
    const QString address = AreaCells::SearchAddress(MapSite::searchPrefix(), SearchTextUrlEncoded(task),
                                                     next->cell, split.options.viewportPixels);
    const int cellId = next->id;
    const SearchOutcome outcome =
        SearchAt(address, buttonTimeoutMs, scaleButtonTimeout, stop, [&] { split.cells->KeepCell(cellId); });
    if (outcome == SearchOutcome::Gated)
        return true;
    if (outcome == SearchOutcome::NotLoaded) {
        const PageLoad load = NoteNotLoaded();
        // A cell that never loads is given up after three tries, as a task would be; an unreachable
        // site takes no try.
        if (!load.networkFailure() && ++m_cellLoadFailures[next->id] >= 3)
            split.cells->SetCellResult(next->id, TaskStatus::Failed, 0, 0);
        PauseOrWait(load, stop);
        return true;
    }
    if (outcome == SearchOutcome::NotSearched) {
        split.cells->SetCellResult(next->id, TaskStatus::Failed, 0, 0);
        m_clock.Sleep(1000, stop);
        return true;
    }
    const ResponseQueue::Tally seen = PlacesSince(before, stop);
    split.cells->SetCellResult(next->id, TaskStatus::Done, static_cast<int>(seen.parsed),
                               static_cast<int>(seen.stored));
    RunLog::AddLog(text("FormMain_map_runtext_cell_done", "Map cell %1 of %2: %3 places, %4 new")
                       .arg(settled + 1)
                       .arg(total)
                       .arg(seen.parsed)
                       .arg(seen.stored));
    // A full cell probably hides further places, so its quarters are added to the same task and
    // searched in later rounds. When no quarters come back, the cell's own result stands.
    if (AreaCells::IsFull(static_cast<int>(seen.parsed), split.options)) {
        const QList<AreaCells::Cell> quarters = AreaCells::Split(next->cell, split.options);
        if (!quarters.isEmpty())
            split.cells->AddCells(task->Id(), quarters);
    }
    WaitBetweenSearches(stop);
    return true;
}

// Each round handles one search and then starts over with a fresh list from the store. Progress
// therefore depends on the stored status: a task that is neither settled nor dropped by the store
// comes up again.
KeywordSearchDriver::RunEnd KeywordSearchDriver::SearchLoop(std::stop_token stop)
{
    const auto publish = [this](const KeywordTaskList& pending) {
        post([pending] { ShownKeywordTasks::Load(pending); });
    };

    // This first read is what separates NothingPending from AllTasksDone, which the loop below
    // returns once the list has run empty.
    KeywordTaskList pending = readPending();
    publish(pending);
    m_counts.pending = static_cast<int>(pending.size());
    if (pending.isEmpty()) {
        return RunEnd::NothingPending;
    }
    ShownKeywordTasks::current_keyword_count.store(static_cast<int>(pending.size()));
    ReportProgress(pending.size());

    // The search-button wait is the map time-out setting (whole seconds).
    const bool fixedButtonTimeout = m_options.searchButtonTimeoutMs >= 0;
    // A negative option means "use the setting", converted from seconds to milliseconds. Only that
    // value is scaled; a time-out given in the options is passed on with scaling off.
    const int buttonTimeoutMs =
        fixedButtonTimeout ? m_options.searchButtonTimeoutMs : Settings::mapTimeoutSeconds() * 1000;
    const bool scaleButtonTimeout = !fixedButtonTimeout;
    const AreaSplitSetup* split = m_options.areaSplit.get();
    m_cellLoadFailures.clear();
    m_searchMsTotal = 0;
    m_searchCount = 0;

    const auto reloadPending = [&] {
        pending = readPending();
        m_counts.pending = static_cast<int>(pending.size());
        publish(pending);
        ReportProgress(pending.size());
    };
    const auto stillPending = [&](int id) {
        for (const KeywordTaskPtr& t : pending)
            if (t->Id() == id)
                return true;
        return false;
    };
    // The status is written before the reload, so the settled task is gone from the list and the
    // progress already counts it.
    const auto settle = [&](const KeywordTaskPtr& task, TaskStatus status) {
        m_store.SetKeywordTaskStatus(task->Id(), status);
        ++(status == TaskStatus::Done ? m_counts.done : m_counts.failed);
        reloadPending();
    };

    m_loadFailuresInRow = 0;
    for (;;) {
        MapClock::ThrowIfStopped(stop);
        pending = readPending();
        m_counts.pending = static_cast<int>(pending.size());
        if (pending.isEmpty()) {
            return RunEnd::AllTasksDone;
        }
        const KeywordTaskPtr task = pending.first();
        // What the page delivers from here on was found by this task.
        ResponseQueue::SetSource({task->Keyword(), task->Country(), task->State(), task->City()},
                                 m_captureChannel);

        // A task that was split goes on at its next cell, also after a stop or a restart.
        if (split && split->cells) {
            const QList<KeywordCellStore::StoredCell> cells = split->cells->CellsOf(task->Id());
            if (!cells.isEmpty()) {
                if (!SearchNextCell(task, cells, buttonTimeoutMs, scaleButtonTimeout, stop)) {
                    settle(task, TaskStatus::Done);
                    post([this] { emit cellProgressChanged(0, 0, -1); });
                }
                continue;
            }
        }

        // Taken before the page is loaded, so that PlacesSince counts just what this search
        // brought.
        const ResponseQueue::Tally before = split && split->tally ? split->tally() : ResponseQueue::Tally{};
        const QString address = MapSite::searchPrefix() + SearchTextUrlEncoded(task);
        const SearchOutcome outcome =
            SearchAt(address, buttonTimeoutMs, scaleButtonTimeout, stop, [&] { reloadPending(); });
        if (outcome == SearchOutcome::Gated)
            continue;
        if (outcome == SearchOutcome::NotLoaded) {
            const PageLoad load = NoteNotLoaded();
            // An unreachable site is no fault of the task: it keeps its tries.
            if (!load.networkFailure()) {
                // The store decides when a task has used up its tries. The reload shows the
                // decision: a task that has left the pending list is counted as failed.
                m_store.CountKeywordTaskError(task->Id());
                reloadPending();
                if (!stillPending(task->Id()))
                    ++m_counts.failed;
            }
            PauseOrWait(load, stop);
            continue;
        }
        if (outcome == SearchOutcome::NotSearched) {
            settle(task, TaskStatus::Failed);
            m_clock.Sleep(1000, stop);
            continue;
        }
        if (split && SplitTask(*task, static_cast<int>(PlacesSince(before, stop).parsed), stop)) {
            WaitBetweenSearches(stop);
            continue;
        }

        // Settling also refreshes the pending list, so the check below skips the pause after the
        // last task.
        settle(task, TaskStatus::Done);
        if (!pending.isEmpty())
            WaitBetweenSearches(stop);
    }
}

// Returns true when the page is free to search and false after a pause that the user ended with
// Continue. On false the page is not used further: SearchAt reports Gated and the search starts
// again from its address.
bool KeywordSearchDriver::PassGate(const std::stop_token& stop)
{
    using MapSiteGate::Gate;
    // An unreachable site shows the engine's error page, no gate; a block comes with HTTP 429.
    if (m_page.LastLoad().networkFailure())
        return true;
    for (int answered = 0;;) {
        const Gate gate = MapSiteGate::Probe(m_page, m_options.scriptTimeoutMs, stop);
        if (gate == Gate::None)
            return true;
        if (gate == Gate::Blocked) {
            // Stays set for the rest of the run and makes WaitBetweenSearches add the extra delay
            // from then on.
            m_blockedThisRun = true;
            const QString banner = MapSiteGate::BlockedText();
            RunLog::AddLog(banner);
            post([this, banner] { emit siteBlocked(banner); });
            waitForContinue(banner, stop);
            return false;
        }
        // The consent page: answered as the settings say, twice at most before the user is asked.
        const QString answer = Settings::text(SettingKey::ConsentAnswer);
        // The count is tested first, so after two answers no third is sent. Rounds 0 and 1 answer
        // and probe again; round 2 goes to the user.
        if (answered >= 2 || !MapSiteGate::Answer(m_page, answer, m_options.scriptTimeoutMs, stop)) {
            waitForContinue(MapSiteGate::ConsentUnansweredText(), stop);
            return false;
        }
        ++answered;
        RunLog::AddLog(text("MapSearch_consent_answered", "The map site's consent page was answered: %1")
                           .arg(answer == QLatin1String("accept")
                                    ? text("MapSearch_consent_accept", "accept all")
                                    : text("MapSearch_consent_reject", "reject all")));
        // The form leads back to the search address.
        WaitRandomDelay(3, 3, stop);
    }
}

// The extra is added to both bounds, which keeps their order and spread: 5 to 10 s with an extra
// of 20 becomes 25 to 30 s.
void KeywordSearchDriver::WaitBetweenSearches(const std::stop_token& stop)
{
    const int extra = m_blockedThisRun ? Settings::number(SettingKey::BlockExtraDelay) : 0;
    WaitRandomDelay(Settings::searchDelayMinSeconds() + extra, Settings::searchDelayMaxSeconds() + extra,
                    stop);
}

// Updates the row of failed loads that PauseOrWait tests, so it must be called first. The load is
// returned so that the caller judges the same state that was logged.
PageLoad KeywordSearchDriver::NoteNotLoaded()
{
    const PageLoad load = m_page.LastLoad();
    if (!load.failed()) {
        // The page is there but not the map: this search's fault, not the site's.
        m_loadFailuresInRow = 0;
        RunLog::AddLog(text("FormMain_map_runtext_Page_load_fail", "Page load failed"));
    } else {
        ++m_loadFailuresInRow;
        RunLog::AddLog(
            text("MapLoad_cannot_reach", "The map site cannot be reached: %1").arg(load.causeText()));
    }
    return load;
}

void KeywordSearchDriver::PauseOrWait(const PageLoad& load, const std::stop_token& stop)
{
    if (m_loadFailuresInRow >= m_options.loadFailuresBeforePause) {
        // Reset before the pause, so that after Continue a full row of failures is needed again.
        // With a limit of 3, the third failure in a row pauses and the next pause comes after
        // three more.
        m_loadFailuresInRow = 0;
        waitForContinue(text("MapSearch_paused_unreachable",
                             "The map site cannot be reached: %1.\n%2 searches in a row did not "
                             "load. Check the network connection, then choose Continue to try "
                             "again or Stop to end the run; the tasks not searched stay pending.")
                            .arg(load.causeText())
                            .arg(m_options.loadFailuresBeforePause),
                        stop);
        return;
    }
    WaitRandomDelay(3, 3, stop);
}

// Blocks the worker until ContinueSearch or a stop; a stop leaves as SearchCanceled and ends the
// run as canceled.
void KeywordSearchDriver::waitForContinue(const QString& why, const std::stop_token& stop)
{
    {
        // Cleared before the signal is posted. Clearing it later could wipe out a quick answer and
        // leave the worker waiting. The lock is released at the end of this block so that
        // ContinueSearch can take it.
        std::lock_guard lock(m_pauseMutex);
        m_continue = false;
    }
    RunLog::AddLog(text("MapSearch_paused", "Map search paused"));
    post([this, why] { emit pauseRequested(why); });
    std::unique_lock lock(m_pauseMutex);
    // An answer given before this line is not lost, because the condition is tested before
    // sleeping. The wait also ends on a stop, and then the flag is still false.
    m_pauseWake.wait(lock, stop, [this] { return m_continue; });
    if (!m_continue)
        throw SearchCanceled();
    RunLog::AddLog(text("FormMain_map_runtext_Continue", "Continue"));
}

// Without a pause under way this has no lasting effect, since waitForContinue clears the flag when
// it begins.
void KeywordSearchDriver::ContinueSearch()
{
    std::lock_guard lock(m_pauseMutex);
    m_continue = true;
    m_pauseWake.notify_all();
}

// With a total of 3, 2 done, 1 failed and 4 pending, the fallback texts give "3 tasks: 2 done, 1
// failed, 4 still pending". The last part is left out when nothing is pending.
QString KeywordSearchDriver::RunSummaryText(const RunCounts& counts)
{
    QString summary = (counts.total() == 1 ? text("MapSearch_summary_one", "%1 task: %2 done, %3 failed")
                                           : text("MapSearch_summary", "%1 tasks: %2 done, %3 failed"))
                          .arg(counts.total())
                          .arg(counts.done)
                          .arg(counts.failed);
    if (counts.pending > 0)
        summary += text("MapSearch_summary_pending", ", %1 still pending").arg(counts.pending);
    return summary;
}

// Runs on the driver's thread as the worker's last posted call. The join comes first, so m_counts
// is read only when the worker can no longer write it.
void KeywordSearchDriver::onLoopEnded(RunEnd end, const QString& error)
{
    if (m_thread.joinable())
        m_thread.join();

    const QString summary = RunSummaryText(m_counts);
    const QString cancelText = text("FormMain_map_runtext_Task_cancel", "The task has been canceled");
    const QString completeText = text("FormMain_map_runtext_Task_complete", "The task is complete");
    m_running = false;
    switch (end) {
    case RunEnd::Canceled:
        // The user's own Stop: nothing went wrong.
        emit messageRequested(MessageKind::Information, cancelText + QLatin1Char('\n') + summary);
        RunLog::AddLog(cancelText + QStringLiteral(" · ") + summary);
        break;
    case RunEnd::Failed:
        emit messageRequested(
            MessageKind::Error,
            text("MesageText_search_failed", "The map search stopped because of an error: %1").arg(error) +
                QLatin1Char('\n') + summary);
        Diag::Line(QStringLiteral("[search] run failed: ") + error);
        RunLog::AddLog(summary);
        break;
    case RunEnd::AllTasksDone:
        // A run that reached its end but had failed tasks is shown as a warning.
        emit messageRequested(m_counts.failed > 0 ? MessageKind::Warning : MessageKind::Information,
                              completeText + QLatin1Char('\n') + summary);
        RunLog::AddLog(completeText + QStringLiteral(" · ") + summary);
        break;
    case RunEnd::NothingPending:
        emit messageRequested(MessageKind::Warning,
                              text("FormMain_map_runtext_keywords_empty", "There are no pending keywords"));
        RunLog::AddLog(completeText);
        break;
    }

    // The store is flushed on a pool thread to keep this one free. The signals wait for the flush,
    // so a reload happens after the data is written. The connection is made before setFuture, so a
    // flush that ends quickly is not missed.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, end] {
        watcher->deleteLater();
        emit reloadRequested();
        emit runStateChanged(false);
        emit runFinished(end);
    });
    // The job captures the store and not the driver, so it does not touch the driver if that is
    // destroyed first; the store must outlive the job.
    IKeywordTaskStore* store = &m_store;
    watcher->setFuture(QtConcurrent::run([store] { store->FlushAndClose(); }));
}
