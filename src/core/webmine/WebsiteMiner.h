#pragma once

#include "model/ShangjiaInfoModel.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

class TaskPool;

// The website mining run without a window: the HTTP pass over every pending merchant, then the
// browser pass (given by the browser layer), then the end of the run. The window starts and stops
// it and hears about progress and the end through queued signals.
class WebsiteMiner : public QObject
{
    Q_OBJECT
public:
    using StoreFn = std::function<void(const ShangjiaInfoModel&)>;
    using FlushFn = std::function<void()>;
    using PassFn = std::function<void(std::stop_token)>;

    enum class Outcome
    {
        Done,
        Deep,
        CutOff // stopped mid-way: left pending and not stored
    };

    static constexpr int HomeExtractLimitMs = 5000;
    static constexpr int MaxPagesInFlight = 10;

    explicit WebsiteMiner(QObject* parent = nullptr);
    ~WebsiteMiner() override;

    // Storage of one mined record and the end of a run's database work; default: the lead database.
    void setStore(StoreFn updateInfo, FlushFn flushAndClose);
    void setBrowserPass(PassFn pass) { m_browserPass = std::move(pass); }
    void setHomeExtractLimitMs(int ms) { m_homeExtractLimitMs = ms; }

    // The start command: false (and nothing else) while a run is going on.
    bool StartRun();
    void StopWebSearchTaskAsync();
    bool isRunning() const { return m_running.load(); }
    // Waits for the run thread to end (tests and shutdown).
    void waitForEnd();

    void WebSearchLoopAsync(std::stop_token stop);
    void WebsiteWorker(std::stop_token stop);
    Outcome ProcessWebsite(const ShangjiaInfoPtr& webtask, std::stop_token stop);
    void UpdateProgress_total_forback();

signals:
    void progressTextChanged(const QString& text);
    void recordStored(int id);
    // After the database work has ended; error is set when the run failed outright.
    void runFinished(bool cancelled, const QString& error);

private:
    Outcome settle(const ShangjiaInfoPtr& webtask, Outcome outcome);

    StoreFn m_store;
    FlushFn m_flush;
    PassFn m_browserPass;
    int m_homeExtractLimitMs = HomeExtractLimitMs;

    std::atomic<bool> m_running{false};
    std::mutex m_runMutex;
    std::stop_source m_searchWeb_Cts;
    std::thread m_runThread;

    TaskPool* m_pagePool = nullptr; // set while a pass runs
    std::atomic<int> m_doneCount{0};
    std::atomic<int> m_totalCount{0};
};
