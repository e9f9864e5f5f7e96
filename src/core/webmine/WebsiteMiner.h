#pragma once

#include "model/MinedContacts.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <QHash>
#include <QObject>
#include <QString>
#include <stop_token>
#include <thread>

class MinedHandover;
class MiningRounds;
struct ContactCollections;
struct FetchedPage;
class TaskPool;

// Tells a machine without network from a few broken sites: the run pauses once every one of the
// last Window home-page fetches failed to resolve or to connect. Not thread-safe; the miner locks.
class NetworkOutageWatch
{
public:
    static constexpr int Window = 20;

    // One fetch's outcome; true when it completes a window of network failures (the pause point).
    bool Count(bool networkFailure)
    {
        m_failedInRow = networkFailure ? m_failedInRow + 1 : 0;
        return m_failedInRow == Window;
    }
    // After a pause: the next Window fetches decide again.
    void Reset() { m_failedInRow = 0; }
    int failedInRow() const { return m_failedInRow; }

private:
    int m_failedInRow = 0;
};

// The website mining run without a window: the HTTP pass over every pending merchant, then the
// browser pass (given by the browser layer), then the end of the run. The window starts and stops
// it and hears about progress and the end through queued signals. The run works from a snapshot
// of values taken on the UI thread; each mined record goes to the store from the worker and to
// the UI thread as a value, in batches, where the record list applies it.
class WebsiteMiner : public QObject
{
    Q_OBJECT
public:
    using StoreFn = std::function<void(const MinedContacts&)>;
    using FlushFn = std::function<void()>;
    // The browser pass over the records left for deep analysis (the HTTP pass's results included).
    using PassFn = std::function<void(const MiningSnapshot&, std::stop_token)>;

    enum class Outcome
    {
        Done,
        Deep,
        Failed, // the website address is refused, or its home page could not be fetched
        CutOff  // stopped or paused mid-way: left pending and not stored
    };

    static constexpr int HomeExtractLimitMs = 5000;
    static constexpr int MaxPagesInFlight = 10;

    explicit WebsiteMiner(QObject* parent = nullptr);
    ~WebsiteMiner() override;

    // Storage of one mined record and the end of a run's database work; default: the lead database.
    void setStore(StoreFn updateInfo, FlushFn flushAndClose);
    void setBrowserPass(PassFn pass) { m_browserPass = std::move(pass); }
    bool hasBrowserPass() const { return static_cast<bool>(m_browserPass); }
    // Where the next runs take their records from, round after round (a shared store's claimed
    // batches); null: one round over the shown list, taken when the run starts.
    void setRounds(std::shared_ptr<MiningRounds> rounds) { m_rounds = std::move(rounds); }
    void setHomeExtractLimitMs(int ms) { m_homeExtractLimitMs = ms; }

    // The start command, on the UI thread: false (and nothing else) while a run is going on.
    bool StartRun();
    void StopMining();
    // Any thread: a run paused for want of network goes on (the records it cut off first).
    void ResumeMining();
    bool isPaused() const { return m_paused.load(); }
    bool isRunning() const { return m_running.load(); }
    // Waits for the run thread to end (tests and shutdown).
    void waitForEnd();

    // The HTTP pass on the calling thread over a snapshot taken there (the list's thread).
    void HttpPass(std::stop_token stop);
    // The HTTP pass over the snapshot; returns it with the statuses the pass settled.
    MiningSnapshot HttpPass(const MiningSnapshot& snapshot, std::stop_token stop);
    Outcome ProcessWebsite(const MiningTask& task, std::stop_token stop);
    void ReportProgress();

signals:
    void progressTextChanged(const QString& text);
    void recordStored(int id);
    // On the miner's thread, after the values were stored; the record list has applied them.
    void recordsMined(const MinedBatch& batch);
    // From a worker: the run paused because the network seems gone; ResumeMining or StopMining.
    void networkLost();
    // After the database work has ended; error is set when the run failed outright.
    void runFinished(bool cancelled, const QString& error);

private:
    void websiteWorker(std::stop_token stop);
    // Every round of `rounds`, each an HTTP pass and the browser pass over what it left.
    void mineRounds(MiningRounds& rounds, std::stop_token stop);
    Outcome settle(const MiningTask& task, Outcome outcome, const ContactCollections* found = nullptr,
                   const QString& failCause = {});
    // The home page's fetch outcome counted for the outage watch; false when the task is cut off
    // (put back in the queue) because the run is paused.
    bool countHomeFetch(const MiningTask& task, const FetchedPage& page);
    // A worker's wait while the run is paused; false when the run was stopped meanwhile.
    bool waitWhilePaused(std::stop_token stop);

    StoreFn m_store;
    FlushFn m_flush;
    PassFn m_browserPass;
    std::shared_ptr<MiningRounds> m_rounds;
    int m_homeExtractLimitMs = HomeExtractLimitMs;

    std::atomic<bool> m_running{false};
    std::mutex m_runMutex;
    std::stop_source m_stopSource;
    std::thread m_runThread;

    MinedHandover* m_handover = nullptr;
    std::mutex m_queueMutex;
    std::deque<MiningTask> m_queue; // pending tasks of the pass running
    std::condition_variable_any m_resumed;
    std::atomic<bool> m_paused{false}; // changed under m_queueMutex
    NetworkOutageWatch m_outage;
    QHash<int, LeadStatus> m_settled; // id -> status settled by the pass running
    TaskPool* m_pagePool = nullptr;   // set while a pass runs
    TaskPool* m_extractPool = nullptr;
    std::atomic<int> m_doneCount{0};
    std::atomic<int> m_totalCount{0};
};
