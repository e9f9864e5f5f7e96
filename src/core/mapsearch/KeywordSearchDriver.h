#pragma once

#include "AreaSplitSetup.h"
#include "IKeywordTaskStore.h"
#include "IMapPage.h"
#include "MapClock.h"
#include "model/KeywordTask.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <QObject>
#include <QString>
#include <stop_token>
#include <thread>

// The map search run: works through the pending keyword tasks one at a time in the map page.
// The loop runs on a thread of its own so the window never waits for it; everything the window
// must do (lists, progress, messages, command states) arrives as signals on the driver's thread.
class KeywordSearchDriver : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        double delayScale = 1.0;        // scales every pause and countdown (tests)
        int searchButtonTimeoutMs = -1; // real time, not scaled; < 0: Settings::mapTimeoutSeconds(), scaled
        int scriptTimeoutMs = 2000;
        int maxScrollPages = 150;
        int loadFailuresBeforePause = 3;                         // searches in a row whose page did not load
        std::function<void(int minSec, int maxSec)> onCountdown; // observes each countdown (tests)
        // Full searches are searched again in map cells; null: never.
        std::shared_ptr<const AreaSplitSetup> areaSplit;
    };

    enum class MessageKind
    {
        Information,
        Warning,
        Error,
        Plain // a plain message box: failures that reach the user unformatted
    };

    // How a run ended, as runFinished() reports it.
    enum class RunEnd
    {
        AllTasksDone,   // no pending task is left
        NothingPending, // there was none at the start
        Canceled,
        Failed
    };
    Q_ENUM(RunEnd)

    // What the last run did to its tasks; pending counts those left for a later run.
    struct RunCounts
    {
        int done = 0;
        int failed = 0;
        int pending = 0;
        int total() const { return done + failed + pending; }
    };
    // "12 tasks: 10 done, 2 failed", in the chosen language.
    static QString RunSummaryText(const RunCounts& counts);

    KeywordSearchDriver(IMapPage& page, IKeywordTaskStore& store, QObject* parent = nullptr);
    KeywordSearchDriver(IMapPage& page, IKeywordTaskStore& store, const Options& options,
                        QObject* parent = nullptr);
    ~KeywordSearchDriver() override;

    // Search text of a task, encoded for a query: blanks as "+", A-Z a-z 0-9 - _ . ! * ( ) kept,
    // everything else as upper-case percent escapes of its UTF-8 bytes.
    static QString SearchTextUrlEncoded(const KeywordTask* task);
    static QString SearchTextUrlEncoded(const KeywordTaskPtr& task)
    {
        return SearchTextUrlEncoded(task.get());
    }

    // Start of a run (the search button). Returns at once; runFinished() follows the end handling.
    void StartSearch();
    // Signals the running search to stop; nothing when none runs. Also the answer Stop to a pause.
    void StopSearch();
    // The answer Continue to pauseRequested(): the run tries the map site again.
    void ContinueSearch();

    bool isRunning() const { return m_running; }
    // Valid once runFinished() was emitted.
    const RunCounts& lastRunCounts() const { return m_counts; }
    // The area split of the next run (settings may change between runs); null: none. Ignored while
    // a run goes on.
    void setAreaSplit(std::shared_ptr<const AreaSplitSetup> split)
    {
        if (!m_running)
            m_options.areaSplit = std::move(split);
    }
    // The response-queue channel this driver's page captures into (one per map browser).
    void setCaptureChannel(int channel) { m_captureChannel = channel; }
    const MapClock& clock() const { return m_clock; }
    // Seconds of each countdown of the running loop are whole; the draw is minSec..maxSec-1.
    int WaitRandomDelay(int minSec, int maxSec, const std::stop_token& stop);
    // Refreshes the progress counter; true when every task of the run is handled.
    bool ReportProgress(qsizetype left);

signals:
    // Command availability: true when a run starts, false when it is back to idle.
    void runStateChanged(bool running);
    void progressChanged(int done, int total);
    // The map cells of the task being searched: settled and all (total 0 when it has none), and an
    // estimate of the run's time left from the searches so far (-1 while there is none).
    void cellProgressChanged(int done, int total, int secondsLeft);
    // A modal message; the end handling goes on when the slot returns.
    void messageRequested(KeywordSearchDriver::MessageKind kind, const QString& text);
    // The result table should be reloaded from the database.
    void reloadRequested();
    void runFinished(KeywordSearchDriver::RunEnd end);
    // The map site did not load for several searches in a row; the run waits for ContinueSearch()
    // or StopSearch(). text says what failed.
    void pauseRequested(const QString& text);
    // The map site showed its "unusual traffic" check; the pause with text follows. Not a task error.
    void siteBlocked(const QString& text);

private:
    // AllTasksDone or NothingPending; a stop or a failure leaves by an exception.
    RunEnd SearchLoop(std::stop_token stop);
    KeywordTaskList readPending();

    enum class SearchOutcome
    {
        NotLoaded,   // the search button never showed
        NotSearched, // the button did not take the click
        Searched,    // the feed was turned to its end
        Gated        // the site blocked or asked for consent, and the user answered: search again
    };
    // Answers the consent page and pauses on a block; false when the search must be repeated.
    bool PassGate(const std::stop_token& stop);
    // The wait between searches: the search delay, lengthened for the rest of a run the site blocked.
    void WaitBetweenSearches(const std::stop_token& stop);
    // One search in the page: load the address, wait, click, pause, turn the feed's pages.
    SearchOutcome SearchAt(const QString& address, int buttonTimeoutMs, bool scaleButtonTimeout,
                           const std::stop_token& stop, const std::function<void()>& afterClick = {});
    // A search whose page did not load: logged, and counted toward a pause when the site failed.
    PageLoad NoteNotLoaded();
    // After a failed load: the pause once several failed in a row, else a short wait.
    void PauseOrWait(const PageLoad& load, const std::stop_token& stop);
    // Places the capture chain parsed and stored as new since `before`, once it has caught up.
    ResponseQueue::Tally PlacesSince(const ResponseQueue::Tally& before, const std::stop_token& stop);
    // After a task's own search: true when its list was full and it now has cells to search.
    bool SplitTask(const KeywordTask& task, int found, const std::stop_token& stop);
    // Searches the task's next pending cell; false when none is left (the task is done).
    bool SearchNextCell(const KeywordTaskPtr& task, const QList<KeywordCellStore::StoredCell>& cells,
                        int buttonTimeoutMs, bool scaleButtonTimeout, const std::stop_token& stop);
    void onLoopEnded(RunEnd end, const QString& error);
    void post(std::function<void()> fn);
    // Blocks the loop until Continue; Stop throws SearchCanceled.
    void waitForContinue(const QString& why, const std::stop_token& stop);

    IMapPage& m_page;
    IKeywordTaskStore& m_store;
    Options m_options;
    MapClock m_clock;
    bool m_running = false;
    int m_captureChannel = 0;
    std::stop_source m_stopSource;
    std::map<int, int> m_cellLoadFailures; // cell id -> failed loads in this run
    int m_loadFailuresInRow = 0;           // searches in a row whose map site did not load
    bool m_blockedThisRun = false;
    qint64 m_searchMsTotal = 0; // real time of this run's searches, for the estimate
    int m_searchCount = 0;
    int secondsLeft(qsizetype searchesLeft) const;
    std::thread m_thread;
    RunCounts m_counts; // written by the loop's thread, read after it is joined
    std::mutex m_pauseMutex;
    std::condition_variable_any m_pauseWake;
    bool m_continue = false;
};
