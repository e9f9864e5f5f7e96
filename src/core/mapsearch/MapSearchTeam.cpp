/*
 * Runs one keyword search over several map pages and presents it as a single run. Each page has
 * its own KeywordSearchDriver; when there are several, they draw their tasks from a shared queue.
 * Start opens the queue, sets the number of drivers still to finish and launches them. Each
 * finished driver lowers that number, and the last one settles the common result, logs the summary
 * and emits the closing signals.
 */
#include "MapSearchTeam.h"

#include "common/RunLog.h"

MapSearchTeam::MapSearchTeam(const QList<IMapPage*>& pages, IKeywordTaskStore& store,
                             const KeywordSearchDriver::Options& options, QObject* parent)
    : QObject(parent), m_store(store), m_queue(store, static_cast<int>(pages.size()))
{
    for (int b = 0; b < pages.size(); ++b) {
        // A lone driver works on the store directly, without the queue's view in between.
        IKeywordTaskStore& view = pages.size() == 1 ? store : m_queue.taskStore(b);
        auto* driver = new KeywordSearchDriver(*pages.at(b), view, options, this);
        m_drivers.push_back(driver);
        connect(driver, &KeywordSearchDriver::progressChanged, this, &MapSearchTeam::progressChanged);
        connect(driver, &KeywordSearchDriver::cellProgressChanged, this, &MapSearchTeam::cellProgressChanged);
        connect(driver, &KeywordSearchDriver::reloadRequested, this, &MapSearchTeam::reloadRequested);
        connect(driver, &KeywordSearchDriver::pauseRequested, this, [this, b](const QString& text) {
            m_paused[b] = true;
            emit pauseRequested(b, text);
        });
        connect(driver, &KeywordSearchDriver::messageRequested, this,
                [this, b](KeywordSearchDriver::MessageKind kind, const QString& text) {
                    if (size() == 1)
                        emit messageRequested(kind, text);
                    else // the others go on; the run's message comes when the last one ends
                        RunLog::AddLog(QStringLiteral("%1: ").arg(b + 1) + text);
                });
        connect(driver, &KeywordSearchDriver::runFinished, this,
                [this, b](KeywordSearchDriver::RunEnd end) { onDriverFinished(b, end); });
    }
}

MapSearchTeam::~MapSearchTeam()
{
    // All drivers are told to stop before the first is deleted, so they wind down together instead
    // of one after another. They are deleted here, although they are children of this object,
    // because QObject would delete them only after m_queue is gone.
    m_queue.Stop();
    for (KeywordSearchDriver* driver : m_drivers)
        driver->StopSearch();
    // Each driver joins its own thread as it goes.
    for (KeywordSearchDriver* driver : m_drivers)
        delete driver;
}

void MapSearchTeam::Start(std::shared_ptr<const AreaSplitSetup> split)
{
    if (isRunning())
        return;
    m_stopped = false;
    m_ends.clear();
    m_paused.clear();
    m_queue.Begin(split ? split->cells : nullptr);
    // Has to be set before a driver starts, since onDriverFinished counts it down to recognise the
    // last one.
    m_running = size();
    emit runStateChanged(true);
    for (int b = 0; b < size(); ++b) {
        std::shared_ptr<const AreaSplitSetup> own = split;
        // Cell store and tally differ by browser, so each driver gets its own copy; the caller's
        // setup stays unchanged.
        if (split && size() > 1) {
            auto copy = std::make_shared<AreaSplitSetup>(*split);
            copy->cells = split->cells ? m_queue.cellStore(b) : nullptr;
            if (m_tally)
                copy->tally = [tally = m_tally, b] { return tally(b); };
            own = copy;
        }
        m_drivers[static_cast<size_t>(b)]->setAreaSplit(own);
        m_drivers[static_cast<size_t>(b)]->StartSearch();
    }
}

void MapSearchTeam::Stop()
{
    // Set before the drivers are told, so that the ends they then report add up to a canceled run.
    m_stopped = true;
    m_queue.Stop();
    for (KeywordSearchDriver* driver : m_drivers)
        driver->StopSearch();
}

void MapSearchTeam::Continue(int browser)
{
    m_paused[browser] = false;
    driver(browser).ContinueSearch();
}

void MapSearchTeam::StopBrowser(int browser)
{
    m_paused[browser] = false;
    driver(browser).StopSearch();
}

KeywordSearchDriver::RunCounts MapSearchTeam::lastRunCounts() const
{
    KeywordSearchDriver::RunCounts sum;
    for (const KeywordSearchDriver* driver : m_drivers) {
        sum.done += driver->lastRunCounts().done;
        sum.failed += driver->lastRunCounts().failed;
    }
    return sum;
}

void MapSearchTeam::onDriverFinished(int browser, KeywordSearchDriver::RunEnd end)
{
    using RunEnd = KeywordSearchDriver::RunEnd;
    m_paused[browser] = false;
    m_ends << end;
    emit browserFinished(browser, end);
    if (--m_running > 0)
        return;

    // Stop outranks everything. After that, one driver that completed its tasks makes the run done
    // even if others failed; NothingPending remains when none of these ends was reported.
    RunEnd whole = RunEnd::NothingPending;
    if (m_stopped)
        whole = RunEnd::Canceled;
    else if (m_ends.contains(RunEnd::AllTasksDone))
        whole = RunEnd::AllTasksDone;
    else if (m_ends.contains(RunEnd::Failed))
        whole = RunEnd::Failed;
    else if (m_ends.contains(RunEnd::Canceled)) // a paused browser told to stop
        whole = RunEnd::Canceled;
    if (size() > 1) {
        KeywordSearchDriver::RunCounts counts = lastRunCounts();
        // Done and failed are sums over the drivers, but pending is taken from the one that ended
        // last.
        counts.pending = driver(browser).lastRunCounts().pending;
        const QString summary = KeywordSearchDriver::RunSummaryText(counts);
        RunLog::AddLog(summary);
        const auto kind = whole == RunEnd::Failed ? KeywordSearchDriver::MessageKind::Error
                          : whole == RunEnd::AllTasksDone && counts.failed == 0
                              ? KeywordSearchDriver::MessageKind::Information
                              : KeywordSearchDriver::MessageKind::Warning;
        emit messageRequested(kind, summary);
    }
    emit runStateChanged(false);
    emit runFinished(whole);
}
