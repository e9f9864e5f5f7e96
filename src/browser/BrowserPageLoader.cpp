/*
 * Loads web pages one at a time in a browser view and returns their rendered HTML through futures.
 * Enqueue puts a job in a mutex-guarded queue, and a single worker thread takes it out and blocks
 * in ExecuteJob. The browser work itself is posted to the UI thread, where ReadyProbe polls until
 * the page shows enough text and a OneShot carries the outcome back to the worker. A shared
 * generation number marks the job that currently owns the view, so late callbacks of an abandoned
 * job drop out by themselves.
 */
#include "BrowserPageLoader.h"

#include "common/Diag.h"
#include "GuardedPage.h"
#include "SiteBrowser.h"
#include "TextSize.h"
#include "webmine/HttpClient.h"

#include <chrono>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// A document without a body yet counts as length 0 rather than raising a script error, so polling
// simply goes on.
const QString ReadyScript =
    QStringLiteral("document.body && document.body.innerText ? document.body.innerText.length : 0");
const QUrl BlankPage(QStringLiteral("about:blank"));

// Set once by the UI routine, waited for by the worker thread.
struct OneShot
{
    std::mutex m;
    // The _any variant is needed because only it has a wait that also wakes on a stop token.
    std::condition_variable_any cv;
    bool set = false;
    QString html;
    // Minus one means not oversized; the worker tests for zero or more.
    qsizetype oversizeChars = -1; // the rendered page was above the cap and dropped
    bool loadFailed = false;

    void Set(const QString& result = QString())
    {
        std::lock_guard lock(m);
        if (set)
            return;
        html = result;
        set = true;
        cv.notify_all();
    }
    void SetLoadFailed()
    {
        std::lock_guard lock(m);
        if (set)
            return;
        loadFailed = true;
        set = true;
        cv.notify_all();
    }
    void SetOversize(qsizetype chars)
    {
        std::lock_guard lock(m);
        if (set)
            return;
        oversizeChars = chars;
        set = true;
        cv.notify_all();
    }
};

// The readiness poll on the UI thread; each tick is scheduled on the view, so it dies with it.
struct ReadyProbe : std::enable_shared_from_this<ReadyProbe>
{
    QPointer<SiteBrowser> model;
    int timeoutMs = 0;
    std::stop_token stop;
    std::function<bool()> current;
    std::function<void(BrowserPageLoader::Readiness)> done;
    QElapsedTimer clock;

    // The callback is moved out before it is called, so it runs at most once and whatever it
    // captured is released afterwards.
    void finish(BrowserPageLoader::Readiness r)
    {
        auto d = std::move(done);
        done = nullptr;
        if (d)
            d(r);
    }

    // If the view is gone, polling ends without calling done; the waiting worker is then released
    // by its own timeout.
    void next()
    {
        if (!model || !model->Browser)
            return;
        auto self = shared_from_this();
        QTimer::singleShot(BrowserPageLoader::ReadyPollMs, model->Browser, [self] { self->tick(); });
    }

    void tick()
    {
        // A probe whose job is no longer current ends silently, since the view now belongs to a
        // newer job or to the recovery.
        if (!current())
            return;
        if (clock.elapsed() >= timeoutMs) {
            finish(BrowserPageLoader::Readiness::TimedOut);
            return;
        }
        if (stop.stop_requested()) {
            finish(BrowserPageLoader::Readiness::Cancelled);
            return;
        }
        if (!model || !model->Browser)
            return;
        // The load result is looked at only after loading has ended; before that, LastLoadFailed
        // says nothing about this page.
        if (model->IsLoading || !model->IsInitOK) {
            next();
            return;
        }
        if (model->LastLoadFailed) { // a navigation error: nothing will show up
            finish(BrowserPageLoader::Readiness::LoadFailed);
            return;
        }
        auto self = shared_from_this();
        model->Browser->page()->runJavaScript(ReadyScript, [self](const QVariant& v) {
            if (!self->current())
                return;
            bool ok = false;
            const int length = v.toString().toInt(&ok);
            // The length must exceed the minimum; a page with exactly MinVisibleText characters is
            // polled again until the time runs out.
            if (ok && length > BrowserPageLoader::MinVisibleText)
                self->finish(BrowserPageLoader::Readiness::Ready);
            else
                self->next();
        });
    }
};

} // namespace

// The generation counter is shared with the callbacks, so one that runs after the loader is
// destroyed can still read it.
BrowserPageLoader::BrowserPageLoader(QObject* ui, SiteBrowser* browser)
    : _ui(ui), m_model(browser), _browser(browser), m_generation(std::make_shared<std::atomic<quint64>>(0))
{
    _workerThread = QThread::create([this] { WorkLoop(); });
    _workerThread->setObjectName(QStringLiteral("BrowserPageLoader"));
    _workerThread->start();
}

// Closing the queue lets the worker leave its loop, and the stop request ends a page wait in
// progress and turns the jobs still queued into cancelled ones. Without both, wait() could block
// for the full timeout of every remaining job or never return.
BrowserPageLoader::~BrowserPageLoader()
{
    Dispose();
    m_abort.request_stop();
    _workerThread->wait();
    delete _workerThread;
}

std::future<PageLoadResult> BrowserPageLoader::Enqueue(const QString& url, int timeoutMs,
                                                       std::stop_token stop)
{
    PageLoadJob job;
    job.Url = url;
    job.TimeoutMs = timeoutMs;
    job.Tcs = std::make_shared<std::promise<PageLoadResult>>();
    job.Token = std::move(stop);
    // Taken before the job is moved into the queue, since the promise pointer is gone from the
    // local job after that.
    std::future<PageLoadResult> result = job.Tcs->get_future();
    // Only web addresses reach the browser: file, ftp, ws and the like would read the machine.
    if (!GuardedPage::IsWebAddress(QUrl(url))) {
        const QString error = QStringLiteral("not an http(s) address: ") + url.left(300);
        Diag::Line(QStringLiteral("Browser load refused, ") + error);
        job.Tcs->set_value({PageLoadResult::Status::Failed, {}, error});
        return result;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            job.Tcs->set_value({PageLoadResult::Status::Cancelled, {}, {}});
            return result;
        }
        _queue.push_back(std::move(job));
    }
    m_cv.notify_one();
    return result;
}

// Only closes the queue to new jobs: those already queued still run, unless the destructor also
// requests the stop. Calling it again changes nothing.
void BrowserPageLoader::Dispose()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_cv.notify_all();
}

void BrowserPageLoader::WorkLoop()
{
    for (;;) {
        PageLoadJob job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return !_queue.empty() || m_closed; });
            // Being woken with an empty queue means closed, so the thread ends only after each
            // queued job has had its promise answered.
            if (_queue.empty())
                return;
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        if (job.Token.stop_requested() || m_abort.stop_requested()) {
            job.Tcs->set_value({PageLoadResult::Status::Cancelled, {}, {}});
            continue;
        }
        // A page's HTML can be large enough to fail an allocation; that fails the job, not the thread.
        try {
            job.Tcs->set_value(ExecuteJob(job));
        } catch (const std::exception& e) {
            job.Tcs->set_value({PageLoadResult::Status::Failed, {}, QString::fromUtf8(e.what())});
        }
    }
}

// Runs on the worker thread and blocks until the UI side answers, the time is up or the loader is
// being destroyed. A timeout, a cancelled probe and a page that is too short all return the same
// default result.
PageLoadResult BrowserPageLoader::ExecuteJob(const PageLoadJob& job)
{
    if (!_ui || !_browser)
        return {};
    ++m_jobsExecuted;
    auto event = std::make_shared<OneShot>();
    auto generation = m_generation;
    // Taking a new number makes the callbacks of earlier jobs stale from this moment.
    const quint64 mine = ++*generation;
    auto current = [generation, mine] { return generation->load() == mine; };
    QPointer<SiteBrowser> model = _browser;
    const QUrl url(job.Url);
    const int limit = job.TimeoutMs;
    const std::stop_token stop = job.Token;

    QMetaObject::invokeMethod(
        _ui,
        [model, url, limit, stop, event, current] {
            if (!current() || !model || !model->Browser)
                return event->Set();
            QWebEngineView* view = model->Browser;
            // The blank page first, so the readiness probe never reads what the last job left.
            view->stop();
            view->load(BlankPage);
            QTimer::singleShot(BlankPauseMs, view, [model, url, limit, stop, event, current] {
                if (!current() || !model || !model->Browser)
                    return event->Set();
                // The first tick runs at once inside WaitForReady; without this flag it could take
                // the idle blank page for the finished load.
                model->IsLoading = true; // until the engine reports the new load
                model->LastLoadFailed = false;
                model->Browser->load(url);
                WaitForReady(model, limit, stop, current, [model, event, current](Readiness r) {
                    if (r == Readiness::LoadFailed)
                        return event->SetLoadFailed();
                    if (r != Readiness::Ready || !model || !model->Browser)
                        return event->Set();
                    model->Browser->page()->toHtml([event, current](const QString& html) {
                        if (!current())
                            return event->Set();
                        // Dropped here, so an endless page never travels to the worker.
                        if (ExceedsUtf8Bytes(html, HttpClient::MaxBodyBytes()))
                            return event->SetOversize(html.size());
                        event->Set(html);
                    });
                });
            });
        },
        Qt::QueuedConnection);

    bool set = false, loadFailed = false;
    QString html;
    qsizetype oversize = -1;
    {
        std::unique_lock lock(event->m);
        // This clock starts before the blank pause and the probe's own clock after it, so with
        // equal limits the worker normally gives up first. A negative timeout is treated as 0,
        // which checks the event once and does not wait.
        event->cv.wait_for(lock, m_abort.get_token(), std::chrono::milliseconds(std::max(0, job.TimeoutMs)),
                           [&] { return event->set; });
        set = event->set;
        html = std::move(event->html);
        oversize = event->oversizeChars;
        loadFailed = event->loadFailed;
    }
    if (!set) {
        // Given up: the load routine may still answer, into an event nobody reads any more.
        const quint64 recovery = ++*generation;
        if (_ui) {
            QMetaObject::invokeMethod(
                _ui,
                [model, generation, recovery] {
                    if (!model || !model->Browser || generation->load() != recovery)
                        return;
                    model->Browser->stop();
                    QTimer::singleShot(BlankPauseMs, model->Browser, [model, generation, recovery] {
                        if (model && model->Browser && generation->load() == recovery)
                            model->Browser->load(BlankPage);
                    });
                },
                Qt::QueuedConnection);
        }
        // A loaded page whose text stays short ends here too, so this is an empty page, not a failure.
        return {};
    }
    if (loadFailed)
        return {PageLoadResult::Status::Failed,
                {},
                QStringLiteral("the page did not load"),
                FetchFailure::LoadFailed};
    if (oversize >= 0) {
        const QString error = QStringLiteral("rendered page of %1 characters is above the cap of %2 bytes")
                                  .arg(oversize)
                                  .arg(HttpClient::MaxBodyBytes());
        return {PageLoadResult::Status::Failed, {}, error, FetchFailure::TooLarge};
    }
    if (html.trimmed().isEmpty() || html.size() < MinHtmlLength)
        return {};
    return {PageLoadResult::Status::Completed, html, {}};
}

// Has to run on the UI thread, because the first tick touches the view directly. When the probe
// becomes stale or the view disappears, done is never called, so callers need a time limit of
// their own, as ExecuteJob has.
void BrowserPageLoader::WaitForReady(QPointer<SiteBrowser> model, int timeoutMs, std::stop_token stop,
                                     std::function<bool()> current, std::function<void(Readiness)> done)
{
    auto probe = std::make_shared<ReadyProbe>();
    probe->model = std::move(model);
    probe->timeoutMs = timeoutMs;
    probe->stop = std::move(stop);
    probe->current = std::move(current);
    probe->done = std::move(done);
    probe->clock.start();
    probe->tick();
}
