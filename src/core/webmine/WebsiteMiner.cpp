/*
 * Mines company websites for contacts in a run on its own thread. StartRun begins it with one
 * snapshot or with rounds; HttpPass spreads the pending sites over worker threads, and
 * ProcessWebsite takes each from home page to linked pages. A site ends in settle, which stores
 * and announces its outcome, or is cut off and settles nothing. Sites left for deep analysis come
 * back from HttpPass and go to the browser pass. m_runMutex guards the run's thread and stop
 * source, m_queueMutex the queue, the settled states and changes of the pause.
 */
#include "WebsiteMiner.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "common/RunLog.h"
#include "config/Settings.h"
#include "model/ShownLeads.h"
#include "storage/LeadStore.h"
#include "webmine/ClaimedMining.h"
#include "webmine/ContactCollections.h"
#include "webmine/ContactExtractor.h"
#include "webmine/ContactTrail.h"
#include "webmine/FetchFailure.h"
#include "webmine/MinedHandover.h"
#include "webmine/PageExtraction.h"
#include "webmine/PageFetcher.h"
#include "webmine/TaskPool.h"
#include "webmine/UrlRules.h"
#include "webmine/UserAgentManager.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <latch>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

int pageLimitMs()
{
    // Multiplied as long long and then clamped: 3000000 seconds would be 3000000000 ms, more than
    // an int holds, and become INT_MAX. A negative setting becomes 0.
    return static_cast<int>(
        std::clamp<long long>(static_cast<long long>(Settings::httpTimeoutSeconds()) * 1000, 0, INT_MAX));
}

} // namespace

WebsiteMiner::WebsiteMiner(QObject* parent)
    : QObject(parent), m_store(&LeadStore::UpdateMined), m_flush(&LeadStore::FlushAndClose),
      m_handover(new MinedHandover(this))
{
    // The shown list is updated before the signal goes out, so receivers of recordsMined find the
    // new values in it.
    connect(m_handover, &MinedHandover::batchReady, this, [this](const MinedBatch& batch) {
        ShownLeads::ApplyMined(batch);
        emit recordsMined(batch);
    });
}

// The run's thread works on this object's members, so it has to be stopped and joined before they
// are destroyed.
WebsiteMiner::~WebsiteMiner()
{
    {
        std::lock_guard lock(m_runMutex);
        m_stopSource.request_stop();
    }
    waitForEnd();
}

// The workers call m_store without a lock, so set it while no run is active, and pass a function
// that several threads may call at once.
void WebsiteMiner::setStore(StoreFn updateInfo, FlushFn flushAndClose)
{
    m_store = std::move(updateInfo);
    m_flush = std::move(flushAndClose);
}

// The thread is moved out under the lock but joined outside it, so StopMining can still take
// m_runMutex during the wait. A second caller finds an empty thread and returns. Must not be
// called on the run's own thread, which cannot join itself.
void WebsiteMiner::waitForEnd()
{
    std::thread t;
    {
        std::lock_guard lock(m_runMutex);
        t = std::move(m_runThread);
    }
    if (t.joinable())
        t.join();
}

bool WebsiteMiner::StartRun()
{
    RunLog::AddLog(
        Lang::T(QStringLiteral("FormMain_map_runtext_Task_begins"), QStringLiteral("Task begins")));
    // The exchange lets just one of several simultaneous callers through; the others get false and
    // start nothing.
    if (m_running.exchange(true))
        return false;
    // The join cannot be left out even then: assigning to m_runThread while it is still joinable
    // would call std::terminate.
    waitForEnd(); // the previous run's thread has already ended its work

    // The run holds its own reference, so the rounds outlive a change of m_rounds while it works.
    const std::shared_ptr<MiningRounds> rounds = m_rounds;
    const MiningSnapshot snapshot = rounds ? MiningSnapshot{} : ShownLeads::TakeSnapshot();
    std::stop_token token;
    {
        std::lock_guard lock(m_runMutex);
        // A stop request cannot be taken back, so each run needs a new source; with the old one, a
        // run after a stop would end at once.
        m_stopSource = std::stop_source();
        token = m_stopSource.get_token();
    }
    std::thread run([this, token, snapshot, rounds] {
        bool cancelled = false;
        QString error;
        try {
            if (rounds) {
                mineRounds(*rounds, token);
            } else {
                const MiningSnapshot left = HttpPass(snapshot, token);
                if (!token.stop_requested() && m_browserPass)
                    m_browserPass(left, token);
            }
            cancelled = token.stop_requested();
        } catch (const std::exception& e) {
            // An exception after a stop request counts as part of the cancel, so runFinished then
            // carries no error text.
            cancelled = token.stop_requested();
            if (!cancelled) {
                Diag::Line(QStringLiteral("SearchWebTaskException: ") + QString::fromUtf8(e.what()));
                error = Lang::T(QStringLiteral("MesageText_mining_failed"),
                                QStringLiteral("Website mining stopped because of an error: %1"))
                            .arg(QString::fromUtf8(e.what()));
            }
        }
        RunLog::Clear();
        // A try of its own: when the flush fails, m_running is still cleared and runFinished still
        // sent.
        try {
            if (m_flush)
                m_flush();
        } catch (const std::exception& e) {
            Diag::Line(QStringLiteral("FlushAndClose异常: ") + QString::fromUtf8(e.what()));
        }
        RunLog::AddLog(cancelled ? Lang::T(QStringLiteral("FormMain_map_runtext_Task_cancel"),
                                           QStringLiteral("Task cancelled"))
                                 : Lang::T(QStringLiteral("FormMain_map_runtext_Task_complete"),
                                           QStringLiteral("Task complete")));
        // Cleared before runFinished is emitted; otherwise a receiver that starts the next run in
        // answer could be turned away by StartRun.
        m_running = false;
        // Queued behind the last batch of values, so the list is up to date when the end arrives.
        m_handover->FlushNow();
        emit runFinished(cancelled, error);
    });
    std::lock_guard lock(m_runMutex);
    m_runThread = std::move(run);
    return true;
}

void WebsiteMiner::mineRounds(MiningRounds& rounds, std::stop_token stop)
{
    // The rounds end with the run, whatever ends it.
    struct Finish
    {
        MiningRounds& r;
        ~Finish() { r.Finish(); }
    } finish{rounds};
    // The progress counts the whole run: the records of the rounds so far and those done.
    int total = 0, done = 0;
    while (!stop.stop_requested()) {
        std::optional<MiningSnapshot> round = rounds.Next(stop);
        if (!round || stop.stop_requested())
            return;
        // After a first round of 10 records with 8 done, a second of 5 starts at 8/15 instead of
        // 0/5.
        total += round->total;
        round->total = total;
        round->done = done;
        const MiningSnapshot left = HttpPass(*round, stop);
        done = left.done;
        // The round's deep sites go through the browser pass before the next round is asked for.
        if (!stop.stop_requested() && m_browserPass)
            m_browserPass(left, stop);
    }
}

// Only asks for the stop and returns; the run ends later, with runFinished(true, ...) once its
// thread has noticed.
void WebsiteMiner::StopMining()
{
    RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_Stopping_task"),
                           QStringLiteral("Stopping the task...")));
    {
        std::lock_guard lock(m_runMutex);
        m_stopSource.request_stop();
    }
    // A stopped run is no longer paused: the question asked meanwhile has no answer to wait for.
    std::lock_guard lock(m_queueMutex);
    // Needs no notify, since the wait in waitWhilePaused ends on the stop request as well.
    m_paused = false;
}

void WebsiteMiner::ResumeMining()
{
    {
        std::lock_guard lock(m_queueMutex);
        if (!m_paused)
            return;
        m_paused = false;
        // Failures from before the pause must not count again, or the first failure after resuming
        // could bring the next pause.
        m_outage.Reset();
    }
    m_resumed.notify_all();
}

bool WebsiteMiner::waitWhilePaused(std::stop_token stop)
{
    std::unique_lock lock(m_queueMutex);
    // Gives the predicate's value: false means stopped while still paused. If StopMining cleared
    // the pause first, the result is true in spite of the stop, and the token check after the
    // fetch in ProcessWebsite cuts the site off.
    return m_resumed.wait(lock, stop, [this] { return !m_paused.load(); });
}

// Counts a home page's result towards the outage watch. False means the task went back to the
// front of the queue, so the caller must leave it unsettled. The site whose failure sets off the
// pause gets true and settles as failed.
bool WebsiteMiner::countHomeFetch(const MiningTask& task, const FetchedPage& page)
{
    const bool networkFailure = FetchFailures::IsNetworkLevel(page.failure);
    bool pausedNow = false;
    {
        // Test and change of m_paused share one lock, so only one worker sets pausedNow and
        // networkLost is emitted once per pause.
        std::lock_guard lock(m_queueMutex);
        if (m_paused && networkFailure) {
            // Fetched while the network is gone: tried again when the run goes on.
            m_queue.push_front(task);
            return false;
        }
        // Only with records left to cut off; the last ones of a run simply settle.
        if (m_outage.Count(networkFailure) && !m_paused && !m_queue.empty()) {
            m_paused = true;
            pausedNow = true;
        }
    }
    // Logged and signalled after the lock is released: a directly connected slot may call
    // ResumeMining or StopMining, which take m_queueMutex themselves.
    if (pausedNow) {
        Diag::Line(QStringLiteral("Mining paused: the last %1 home pages failed to resolve or connect")
                       .arg(NetworkOutageWatch::Window));
        RunLog::AddLog(Lang::T(QStringLiteral("MesageText_mining_no_network"),
                               QStringLiteral("No network connection: mining paused")));
        emit networkLost();
    }
    return true;
}

void WebsiteMiner::HttpPass(std::stop_token stop)
{
    HttpPass(ShownLeads::TakeSnapshot(), stop);
    m_handover->FlushNow();
}

// Mines the snapshot's pending sites and blocks until all workers have ended. Returns the tasks
// that now stand at DeepAnalysis, with the totals carried on, for the browser pass.
MiningSnapshot WebsiteMiner::HttpPass(const MiningSnapshot& snapshot, std::stop_token stop)
{
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.clear();
        m_settled.clear();
        m_paused = false;
        m_outage.Reset();
        for (const MiningTask& t : snapshot.tasks)
            if (t.status == LeadStatus::Pending)
                m_queue.push_back(t);
    }
    m_doneCount = snapshot.done;
    m_totalCount = snapshot.total;
    ReportProgress();

    // An exception must not leave a std::thread, or the process ends. The first one's text is kept
    // and thrown again on the calling thread once all workers have ended; the other workers go on
    // meanwhile.
    std::mutex errMutex;
    QString firstError;
    std::vector<std::thread> workers;
    // At least one worker, whatever the setting. With 4 workers and ten pages each, the pools
    // below get 40 page threads and 5 extraction threads.
    const int count = std::max(1, Settings::workerCount());
    // Enough threads for every worker's ten pages at once, so no site waits for another's.
    TaskPool pages(count * MaxPagesInFlight);
    // One home-page extraction per worker, and one more for an abandoned one finishing its step.
    TaskPool extraction(count + 1);
    // Both members point to locals of this call. They are cleared after the workers are joined and
    // before the pools are destroyed, so no worker can meet a dead pool.
    m_pagePool = &pages;
    m_extractPool = &extraction;
    workers.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        workers.emplace_back([&, stop] {
            try {
                websiteWorker(stop);
            } catch (const std::exception& e) {
                std::lock_guard lock(errMutex);
                if (firstError.isEmpty())
                    firstError = QString::fromUtf8(e.what());
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    m_pagePool = nullptr;
    m_extractPool = nullptr;
    m_handover->FlushNow();

    MiningSnapshot left;
    left.total = snapshot.total;
    left.done = m_doneCount.load();
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.clear();
        for (MiningTask t : snapshot.tasks) {
            // A site without a settled entry keeps its snapshot status. One that was cut off thus
            // stays pending and is not passed on, while one that came in as DeepAnalysis is passed
            // on although it was never queued here.
            t.status = m_settled.value(t.id, t.status);
            if (t.status == LeadStatus::DeepAnalysis)
                left.tasks.append(t);
        }
    }
    if (!firstError.isEmpty())
        throw std::runtime_error(firstError.toStdString());
    return left;
}

void WebsiteMiner::websiteWorker(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        // Waits before taking a task, so during a pause the sites stay in the queue.
        if (!waitWhilePaused(stop))
            return;
        MiningTask task;
        {
            std::lock_guard lock(m_queueMutex);
            // A worker may leave although another still puts its task back: that other one returns
            // to this loop and finds the task itself.
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        ProcessWebsite(task, stop);
    }
}

// The one place where a site gets its final state. The store comes first, so recordStored is
// emitted only after the store function has returned. `found` may be null for a site that yielded
// no contacts.
WebsiteMiner::Outcome WebsiteMiner::settle(const MiningTask& task, Outcome outcome,
                                           const ContactCollections* found, const QString& failCause)
{
    const MinedContacts mined = MinedValue(task.id,
                                           outcome == Outcome::Deep     ? LeadStatus::DeepAnalysis
                                           : outcome == Outcome::Failed ? LeadStatus::Failed
                                                                        : LeadStatus::Done,
                                           found, failCause);
    // Deep and failed sites do not raise the count, nor does a site that was already done, which
    // would be counted twice.
    if (outcome == Outcome::Done && task.status != LeadStatus::Done)
        ++m_doneCount;
    if (m_store)
        m_store(mined);
    {
        std::lock_guard lock(m_queueMutex);
        m_settled.insert(task.id, mined.status);
    }
    m_handover->Add(mined);
    ReportProgress();
    emit recordStored(task.id);
    return outcome;
}

namespace {

// The home page to fetch, or empty with the outcome the website settles with: an empty website
// or a social media link is done, an address the fetcher refuses has failed.
QString homePageOf(const QString& website, WebsiteMiner::Outcome* refused)
{
    if (website.isEmpty() || website == QLatin1String(Lead::NoValue)) {
        RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_website_empty"),
                               QStringLiteral("Website is empty")));
        *refused = WebsiteMiner::Outcome::Done;
        return {};
    }
    if (!UrlRules::IsValidCompanyWebsite(website)) {
        RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_Skip_media_links"),
                               QStringLiteral("Skipping a social media link")));
        *refused = WebsiteMiner::Outcome::Done;
        return {};
    }

    QString home = UrlRules::FormatWebsiteUrl(website, false);
    if (home.isEmpty()) {
        RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_website_refused"),
                               QStringLiteral("Website address refused (not http/https, or too long): ")) +
                       website.left(200));
        *refused = WebsiteMiner::Outcome::Failed;
    }
    return home;
}

// The run-log line of a home page that could not be fetched, with its cause in words.
void logHomeFailure(const QString& home, const FetchedPage& page)
{
    const QString cause = page.cause();
    Diag::Line(QStringLiteral("Home page not fetched (%1): ").arg(cause) + home.left(200));
    RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_home_failed"),
                           QStringLiteral("Website could not be read (%1): "))
                       .arg(FetchFailures::Text(cause)) +
                   home.left(200));
}

// The home page's contacts and second-level links, on the run's extraction pool when there is one.
bool extractHome(TaskPool* extractPool, const QString& homeHtml, const QString& home,
                 const std::shared_ptr<ContactCollections>& bags, QStringList* links, int limitMs,
                 std::stop_token stop, const std::shared_ptr<ContactTrail>& trail)
{
    if (extractPool)
        return ExtractWithin(*extractPool, homeHtml, home, Settings::secondLevelLinkCount(), bags, links,
                             limitMs, stop, trail);
    // Used when no pass has set up a pool. The pool's destructor waits for its task, so here an
    // extraction over the limit still holds the caller until it ends.
    TaskPool one(1);
    return ExtractWithin(one, homeHtml, home, Settings::secondLevelLinkCount(), bags, links, limitMs, stop,
                         trail);
}

// One second-level page: its contacts join the site's.
void minePage(const QString& url, const QString& userAgent, int timeoutMs, ContactCollections& bags,
              std::stop_token stop, ContactTrail* trail)
{
    // Caught page by page, so a bad page costs only its own contacts. In a pool task nothing
    // further out would catch it: TaskPool runs tasks without a try.
    try {
        const QString html = PageFetcher::GetHtml(url, userAgent, timeoutMs, stop);
        // Checked before the text is looked at, so a page cut off by the stop is not logged as
        // unreadable.
        if (stop.stop_requested())
            return;
        if (!html.isEmpty()) {
            MinePageInto(html, url, bags, trail);
            RunLog::AddLog(
                Lang::T(QStringLiteral("FormMain_map_runtext_analysis"), QStringLiteral("Analysed: ")) + url);
            Diag::Line(QStringLiteral("已解析到数据,url为：") + url);
        } else {
            Diag::Line(QStringLiteral("⛔ 获取失败：") + url);
            RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_page_failed"),
                                   QStringLiteral("Page could not be read: ")) +
                           url);
        }
    } catch (const std::exception& e) {
        Diag::Line(QStringLiteral("二级链接异常：") + QString::fromUtf8(e.what()));
    }
}

// Runs `work` on `count` fetchers at once, on the pass's page pool when there is one, and waits for all.
template <typename Work> void runFetchers(TaskPool* pagePool, qsizetype count, const Work& work)
{
    if (pagePool) {
        // The tasks hold references to the latch and to `work`, so this must not return before the
        // last count_down. `work` must not throw, which would skip its count_down. Do not call
        // this from a page-pool thread: the wait could hold the thread its own tasks need.
        std::latch finished(count);
        for (qsizetype i = 0; i < count; ++i)
            pagePool->Post([&] {
                work();
                finished.count_down();
            });
        finished.wait();
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        threads.emplace_back(work);
    for (std::thread& t : threads)
        t.join();
}

void mineLinkedPages(TaskPool* pagePool, const QStringList& links, const QString& userAgent, int timeoutMs,
                     ContactCollections& bags, std::stop_token stop, ContactTrail* trail = nullptr)
{
    std::atomic<qsizetype> next{0};
    auto visit = [&] {
        // The atomic counter gives each index to one fetcher only. With 25 links, ten fetchers
        // start on 0 to 9 and whoever finishes takes 10, so a slow page holds up just one of them.
        for (qsizetype i = next++; i < links.size(); i = next++) {
            if (stop.stop_requested())
                return;
            minePage(links.at(i), userAgent, timeoutMs, bags, stop, trail);
        }
    };
    // At most ten pages of one site in flight: a fixed set of fetchers sharing the list.
    runFetchers(pagePool, std::min<qsizetype>(WebsiteMiner::MaxPagesInFlight, links.size()), visit);
}

} // namespace

WebsiteMiner::Outcome WebsiteMiner::ProcessWebsite(const MiningTask& task, std::stop_token stop)
{
    const QString website = task.website.trimmed();
    const int timeoutMs = pageLimitMs();
    // Drawn once, so all requests for this site present the same browser.
    const QString userAgent = UserAgentManager::GetRandomUserAgent(true);

    Outcome refused = Outcome::Done;
    const QString home = homePageOf(website, &refused);
    if (home.isEmpty())
        return settle(task, refused, nullptr,
                      refused == Outcome::Failed ? FetchFailures::Code(FetchFailure::AddressRefused)
                                                 : QString());
    const FetchedPage homePage = PageFetcher::Fetch(home, userAgent, timeoutMs, stop);
    // Must come before countHomeFetch, or a fetch broken off by the stop could be counted as a
    // network failure.
    if (stop.stop_requested() || homePage.cancelled)
        return Outcome::CutOff;
    if (!countHomeFetch(task, homePage))
        return Outcome::CutOff;
    if (homePage.failed()) {
        logHomeFailure(home, homePage);
        return settle(task, Outcome::Failed, nullptr, homePage.cause());
    }
    const QString& homeHtml = homePage.html;
    // Fetched without failure but empty: done, without contacts, and not failed.
    if (homeHtml.isEmpty())
        return settle(task, Outcome::Done);

    // Shared, because an extraction abandoned at its time limit may still be finishing a step on
    // the pool after this method has moved on.
    auto bags = std::make_shared<ContactCollections>();
    bags->region = task.region;
    auto trail = std::make_shared<ContactTrail>();
    QStringList links;
    if (!extractHome(m_extractPool, homeHtml, home, bags, &links, m_homeExtractLimitMs, stop, trail)) {
        // False means either stopped or out of time. Only the second settles the site, as done and
        // without whatever had been found so far.
        if (stop.stop_requested())
            return Outcome::CutOff;
        Diag::Line(QStringLiteral("超时，跳过：") + home);
        RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_Timeout_skip"),
                               QStringLiteral("Timed out, skipped")));
        return settle(task, Outcome::Done);
    }

    if (!links.isEmpty())
        mineLinkedPages(m_pagePool, links, userAgent, timeoutMs, *bags, stop, trail.get());
    // No e-mail yet: the contact-like pages those pages lead to, as a person would look next (not
    // when the user keeps mining to the home page).
    // Then the PDF sheets that contact pages link.
    if (bags->emailList.Count() == 0 && Settings::secondLevelLinkCount() > 0 && !stop.stop_requested()) {
        // Has to follow the first round of pages, which fill the trail that Next draws on. It is
        // given the pages already visited: the links and the home page.
        mineLinkedPages(m_pagePool, trail->Next(links + QStringList{home}), userAgent, timeoutMs, *bags, stop,
                        trail.get());
        if (bags->emailList.Count() == 0)
            MineContactPdfs(*trail, userAgent, timeoutMs, *bags, stop);
    }
    // A stop drops the contacts gathered so far instead of storing half a site; the task stays
    // unsettled.
    if (stop.stop_requested())
        return Outcome::CutOff;

    const bool deep =
        bags->emailList.Joined(ContactExtractor::FieldSeparator).isEmpty() && Settings::smartMode();
    // The contacts go along for a deep site too, so phone numbers or profiles found here are
    // handed to the store even without an e-mail.
    return settle(task, deep ? Outcome::Deep : Outcome::Done, bags.get());
}

// Called from the workers as well as from the thread that runs the pass, hence the atomic
// counters; receivers must expect the signal from any of these threads.
void WebsiteMiner::ReportProgress()
{
    emit progressTextChanged(QStringLiteral("%1/%2").arg(m_doneCount.load()).arg(m_totalCount.load()));
}
