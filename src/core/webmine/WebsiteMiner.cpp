#include "WebsiteMiner.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "common/LogManager_Text.h"
#include "common/OrnUtils.h"
#include "config/MyGlobal.h"
#include "model/ShangjiainfoDataManager.h"
#include "storage/DBUtils.h"
#include "webmine/ContactCollections.h"
#include "webmine/HtmlDocument.h"
#include "webmine/MyHttpTools.h"
#include "webmine/TaskPool.h"
#include "webmine/UserAgentManager.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <latch>
#include <condition_variable>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

const QString StatusPending = QStringLiteral("0");
const QString StatusDone = QStringLiteral("1");
const QString StatusDeep = QStringLiteral("2");

int pageLimitMs()
{
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(MyGlobal::httptimeout) * 1000, 0, INT_MAX));
}

// Parses the home page once on a thread of its own, extracts it and picks its second-level pages,
// waiting at most limitMs; an abandoned extraction finishes into collections that nobody reads.
bool mineHomeWithin(const QString& html, const QString& home, int linkCount,
                    const std::shared_ptr<ContactCollections>& bags, int limitMs, std::stop_token stop,
                    QStringList& links)
{
    struct State
    {
        std::mutex m;
        std::condition_variable_any cv;
        bool done = false;
        QStringList links;
    };
    auto state = std::make_shared<State>();
    std::thread([html, home, linkCount, bags, state] {
        const HtmlDocument doc(html);
        MyHttpTools::ExtractContactInfo(doc, *bags);
        QStringList found = MyHttpTools::GetAll2LinksByWebsit(home, doc, {}, linkCount);
        std::lock_guard lock(state->m);
        state->links = std::move(found);
        state->done = true;
        state->cv.notify_all();
    }).detach();
    std::unique_lock lock(state->m);
    state->cv.wait_for(lock, stop, std::chrono::milliseconds(limitMs), [&] { return state->done; });
    if (state->done)
        links = state->links;
    return state->done;
}

} // namespace

WebsiteMiner::WebsiteMiner(QObject* parent)
    : QObject(parent), m_store(&DBUtils::UpdateInfo), m_flush(&DBUtils::FlushAndClose)
{
}

WebsiteMiner::~WebsiteMiner()
{
    {
        std::lock_guard lock(m_runMutex);
        m_searchWeb_Cts.request_stop();
    }
    waitForEnd();
}

void WebsiteMiner::setStore(StoreFn updateInfo, FlushFn flushAndClose)
{
    m_store = std::move(updateInfo);
    m_flush = std::move(flushAndClose);
}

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
    LogManager_Text::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_Task_begins"), QStringLiteral("Task begins")));
    if (m_running.exchange(true))
        return false;
    waitForEnd(); // the previous run's thread has already ended its work

    std::stop_token token;
    {
        std::lock_guard lock(m_runMutex);
        m_searchWeb_Cts = std::stop_source();
        token = m_searchWeb_Cts.get_token();
    }
    std::thread run([this, token] {
        bool cancelled = false;
        QString error;
        try {
            WebSearchLoopAsync(token);
            if (!token.stop_requested() && m_browserPass)
                m_browserPass(token);
            cancelled = token.stop_requested();
        } catch (const std::exception& e) {
            cancelled = token.stop_requested();
            if (!cancelled)
                error = QStringLiteral("SearchWebTaskException: ") + QString::fromUtf8(e.what());
        }
        LogManager_Text::Clear();
        try {
            if (m_flush)
                m_flush();
        } catch (const std::exception& e) {
            Diag::Line(QStringLiteral("FlushAndClose异常: ") + QString::fromUtf8(e.what()));
        }
        LogManager_Text::AddLog(cancelled ? Lang::T(QStringLiteral("FormMain_map_runtext_Task_cancel"),
                                                    QStringLiteral("Task cancelled"))
                                          : Lang::T(QStringLiteral("FormMain_map_runtext_Task_complete"),
                                                    QStringLiteral("Task complete")));
        m_running = false;
        emit runFinished(cancelled, error);
    });
    std::lock_guard lock(m_runMutex);
    m_runThread = std::move(run);
    return true;
}

void WebsiteMiner::StopWebSearchTaskAsync()
{
    LogManager_Text::AddLog(
        Lang::T(QStringLiteral("FormMain_map_runtext_Stopping_task"), QStringLiteral("Stopping the task...")));
    std::lock_guard lock(m_runMutex);
    m_searchWeb_Cts.request_stop();
}

void WebsiteMiner::WebSearchLoopAsync(std::stop_token stop)
{
    ShangjiainfoDataManager::InitHttpQueue();
    int done = 0, total = 0;
    for (const ShangjiaInfoPtr& r : ShangjiainfoDataManager::shangjiainfo_List()->Items()) {
        ++total;
        if (r && r->IsDo() == StatusDone)
            ++done;
    }
    m_doneCount = done;
    m_totalCount = total;
    UpdateProgress_total_forback();

    std::mutex errMutex;
    QString firstError;
    std::vector<std::thread> workers;
    const int count = std::max(1, MyGlobal::worker_count);
    // Enough threads for every worker's ten pages at once, so no site waits for another's.
    TaskPool pages(count * MaxPagesInFlight);
    m_pagePool = &pages;
    workers.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        workers.emplace_back([&, stop] {
            try {
                WebsiteWorker(stop);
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
    if (!firstError.isEmpty())
        throw std::runtime_error(firstError.toStdString());
}

void WebsiteMiner::WebsiteWorker(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        const ShangjiaInfoPtr webtask = ShangjiainfoDataManager::GetNextPending_use_http();
        if (!webtask)
            return;
        ProcessWebsite(webtask, stop);
    }
}

WebsiteMiner::Outcome WebsiteMiner::settle(const ShangjiaInfoPtr& webtask, Outcome outcome)
{
    const bool wasDone = webtask->IsDo() == StatusDone;
    webtask->setIsDo(outcome == Outcome::Deep ? StatusDeep : StatusDone);
    webtask->setUpdatedon(OrnUtils::GetLocalTimeString());
    if (outcome == Outcome::Done && !wasDone)
        ++m_doneCount;
    if (m_store)
        m_store(*webtask);
    UpdateProgress_total_forback();
    emit recordStored(webtask->Id());
    return outcome;
}

WebsiteMiner::Outcome WebsiteMiner::ProcessWebsite(const ShangjiaInfoPtr& webtask, std::stop_token stop)
{
    const QString website = webtask->Website().trimmed();
    const int timeoutMs = pageLimitMs();
    const QString userAgent = UserAgentManager::GetRandomUserAgent(true);

    if (website.isEmpty() || website == QLatin1String(ShangjiaInfoModel::NoValue)) {
        LogManager_Text::AddLog(
            Lang::T(QStringLiteral("FormMain_map_runtext_website_empty"), QStringLiteral("Website is empty")));
        return settle(webtask, Outcome::Done);
    }
    if (!MyHttpTools::IsValidCompanyWebsite(website)) {
        LogManager_Text::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_Skip_media_links"),
                                        QStringLiteral("Skipping a social media link")));
        return settle(webtask, Outcome::Done);
    }

    const QString home = MyHttpTools::FormatWebsiteUrl(website, false);
    const QString homeHtml = home.isEmpty() ? QString() : MyHttpTools::GetHtml(home, userAgent, timeoutMs, stop);
    if (stop.stop_requested())
        return Outcome::CutOff;
    if (homeHtml.isEmpty())
        return settle(webtask, Outcome::Done);

    auto bags = std::make_shared<ContactCollections>();
    QStringList links;
    if (!mineHomeWithin(homeHtml, home, MyGlobal::linke2count, bags, m_homeExtractLimitMs, stop, links)) {
        if (stop.stop_requested())
            return Outcome::CutOff;
        Diag::Line(QStringLiteral("超时，跳过：") + home);
        LogManager_Text::AddLog(
            Lang::T(QStringLiteral("FormMain_map_runtext_Timeout_skip"), QStringLiteral("Timed out, skipped")));
        return settle(webtask, Outcome::Done);
    }

    if (!links.isEmpty()) {
        std::atomic<qsizetype> next{0};
        auto visit = [&] {
            for (qsizetype i = next++; i < links.size(); i = next++) {
                if (stop.stop_requested())
                    return;
                const QString& url = links.at(i);
                try {
                    const QString html = MyHttpTools::GetHtml(url, userAgent, timeoutMs, stop);
                    if (stop.stop_requested())
                        return;
                    if (!html.isEmpty()) {
                        MyHttpTools::ExtractContactInfo(html, *bags);
                        LogManager_Text::AddLog(
                            Lang::T(QStringLiteral("FormMain_map_runtext_analysis"), QStringLiteral("Analysed: "))
                            + url);
                        Diag::Line(QStringLiteral("已解析到数据,url为：") + url);
                    } else {
                        Diag::Line(QStringLiteral("⛔ 获取失败：") + url);
                        LogManager_Text::AddLog(QStringLiteral("⛔ ERROR：") + url);
                    }
                } catch (const std::exception& e) {
                    Diag::Line(QStringLiteral("二级链接异常：") + QString::fromUtf8(e.what()));
                }
            }
        };
        // At most ten pages of one site in flight: a fixed set of fetchers sharing the list.
        const qsizetype fetchers = std::min<qsizetype>(MaxPagesInFlight, links.size());
        if (m_pagePool) {
            std::latch finished(fetchers);
            for (qsizetype i = 0; i < fetchers; ++i)
                m_pagePool->Post([&] {
                    visit();
                    finished.count_down();
                });
            finished.wait();
        } else {
            std::vector<std::thread> threads;
            threads.reserve(static_cast<size_t>(fetchers));
            for (qsizetype i = 0; i < fetchers; ++i)
                threads.emplace_back(visit);
            for (std::thread& t : threads)
                t.join();
        }
    }
    if (stop.stop_requested())
        return Outcome::CutOff;

    const QString& sep = MyHttpTools::FieldSeparator;
    webtask->setEmail(bags->emailList.Joined(sep));
    webtask->setPhone2(bags->phone2List.Joined(sep));
    webtask->setWhatsapp(bags->whatsappList.Joined(sep));
    webtask->setFacebook(bags->facebookList.Joined(sep));
    webtask->setLinkedin(bags->linkedinList.Joined(sep));
    webtask->setTwitter(bags->twitterList.Joined(sep));
    webtask->setInstagram(bags->instagramList.Joined(sep));
    webtask->setTiktok(bags->tiktokList.Joined(sep));

    const bool deep = webtask->Email().isEmpty() && MyGlobal::is_smart_mode == 1;
    return settle(webtask, deep ? Outcome::Deep : Outcome::Done);
}

void WebsiteMiner::UpdateProgress_total_forback()
{
    emit progressTextChanged(QStringLiteral("%1/%2").arg(m_doneCount.load()).arg(m_totalCount.load()));
}
