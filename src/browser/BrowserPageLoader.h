#pragma once

#include "PageLoadJob.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <stop_token>

class QThread;
class SiteBrowser;

// Drives one website browser: its own thread takes jobs from a blocking queue one at a time and
// hands every browser operation to the UI thread, waiting on a one-shot event for the answer. The
// UI thread never waits for the worker.
class BrowserPageLoader
{
public:
    static constexpr int BlankPauseMs = 500;
    static constexpr int ReadyPollMs = 200;
    static constexpr int MinVisibleText = 50; // characters of body text for a page to count as ready
    static constexpr int MinHtmlLength = 300; // shorter sources count as nothing

    enum class Readiness
    {
        Ready,
        TimedOut,
        Cancelled,
        LoadFailed // the engine reported a navigation error
    };

    // ui: the object whose thread owns the browser.
    BrowserPageLoader(QObject* ui, SiteBrowser* browser);
    // Ends the current job at once, cancels the queued ones and joins the thread.
    ~BrowserPageLoader();
    BrowserPageLoader(const BrowserPageLoader&) = delete;
    BrowserPageLoader& operator=(const BrowserPageLoader&) = delete;

    // An address that is not http(s) fails at once and never reaches the browser; a rendered page
    // above the HTTP pass's body cap fails too.
    std::future<PageLoadResult> Enqueue(const QString& url, int timeoutMs, std::stop_token stop);
    // Closes the queue; the thread ends after the jobs already queued.
    void Dispose();

    SiteBrowser* browser() const { return m_model; }
    // Jobs that reached the browser.
    int jobsExecuted() const { return m_jobsExecuted.load(); }

    // UI thread: polls the page until its body text is longer than MinVisibleText, the limit runs
    // out or the signal is set; done is called once (never when the browser goes away first).
    // current() false abandons the wait without calling done.
    static void WaitForReady(QPointer<SiteBrowser> model, int timeoutMs, std::stop_token stop,
                             std::function<bool()> current, std::function<void(Readiness)> done);

private:
    void WorkLoop();
    PageLoadResult ExecuteJob(const PageLoadJob& job);

    QPointer<QObject> _ui;
    SiteBrowser* m_model = nullptr;
    QPointer<SiteBrowser> _browser;
    QThread* _workerThread = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<PageLoadJob> _queue;
    bool m_closed = false;
    std::stop_source m_abort;

    // Bumped by every job and every recovery; a UI routine of an older one stops touching the browser.
    std::shared_ptr<std::atomic<quint64>> m_generation;
    std::atomic<int> m_jobsExecuted{0};
};
