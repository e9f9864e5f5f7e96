#include "DeepSearchPass.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "common/RunLog.h"
#include "config/Settings.h"
#include "model/ShownLeads.h"
#include "storage/LeadStore.h"
#include "webmine/ContactCollections.h"
#include "webmine/ContactExtractor.h"
#include "webmine/FetchFailure.h"
#include "webmine/IPageLoader.h"
#include "webmine/MinedHandover.h"
#include "webmine/PageExtraction.h"
#include "webmine/TaskPool.h"
#include "webmine/UrlRules.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <semaphore>

namespace {

int pageLimitMs()
{
    return static_cast<int>(
        std::clamp<long long>(static_cast<long long>(Settings::httpTimeoutSeconds()) * 1000, 0, INT_MAX));
}

void mergeInto(ContactBag& to, const ContactBag& from)
{
    to.AddAll(from);
}

void mergeInto(ContactCollections& to, const ContactCollections& from)
{
    mergeInto(to.emailList, from.emailList);
    mergeInto(to.phone2List, from.phone2List);
    mergeInto(to.whatsappList, from.whatsappList);
    mergeInto(to.facebookList, from.facebookList);
    mergeInto(to.linkedinList, from.linkedinList);
    mergeInto(to.twitterList, from.twitterList);
    mergeInto(to.instagramList, from.instagramList);
    mergeInto(to.tiktokList, from.tiktokList);
}

// Holds the pass's one page slot for the length of one load.
class SlotGuard
{
public:
    explicit SlotGuard(std::binary_semaphore& s) : m_s(s) { m_s.acquire(); }
    ~SlotGuard() { m_s.release(); }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;

private:
    std::binary_semaphore& m_s;
};

} // namespace

DeepSearchPass::DeepSearchPass(std::shared_ptr<IPageLoader> loader, QObject* parent)
    : QObject(parent), m_loader(std::move(loader)), m_store(&LeadStore::UpdateMined),
      m_handover(new MinedHandover(this))
{
    connect(m_handover, &MinedHandover::batchReady, this, [this](const MinedBatch& batch) {
        ShownLeads::ApplyMined(batch);
        emit recordsMined(batch);
    });
}

DeepSearchPass::DeepSearchPass(IPageLoader* loader, QObject* parent)
    : DeepSearchPass(std::shared_ptr<IPageLoader>(loader, [](IPageLoader*) {}), parent)
{
}

void DeepSearchPass::setLoader(std::shared_ptr<IPageLoader> loader)
{
    std::lock_guard lock(m_loaderMutex);
    m_loader = std::move(loader);
}

void DeepSearchPass::settle(const MiningTask& task, LeadStatus status, const ContactCollections* found,
                            const QString& failCause)
{
    const MinedContacts mined = MinedValue(task.id, status, found, failCause);
    if (m_store)
        m_store(mined);
    m_handover->Add(mined);
    emit recordStored(task.id);
}

// Completed with the page (empty when nothing usable came back), Failed with the cause, or Cancelled.
PageLoadResult DeepSearchPass::loadPage(const QString& url, int timeoutMs, std::stop_token stop)
{
    std::shared_ptr<IPageLoader> loader;
    {
        std::lock_guard lock(m_loaderMutex);
        loader = m_loader;
    }
    // No browsers (closing, or the engine never started): the page was not loaded, not found empty.
    if (!loader)
        return {PageLoadResult::Status::Cancelled, {}, {}};
    try {
        std::future<PageLoadResult> pending = loader->Enqueue(url, timeoutMs, stop);
        PageLoadResult r = pending.get();
        if (r.status == PageLoadResult::Status::Failed) {
            Diag::Line(QStringLiteral("DeepSearchLoopAsync异常: ") + r.error);
            if (r.failure == FetchFailure::None)
                r.failure = FetchFailure::LoadFailed;
        }
        return r;
    } catch (const std::future_error& e) {
        // The pool went away (window closing) with the job still queued.
        Diag::Line(QStringLiteral("DeepSearchLoopAsync异常: ") + QString::fromUtf8(e.what()));
        return {PageLoadResult::Status::Cancelled, {}, {}};
    }
}

bool DeepSearchPass::extractWithin(TaskPool& pool, const QString& html, const QString& pageUrl,
                                   ContactCollections& bags, QStringList* links, std::stop_token stop)
{
    // The extraction runs into collections of its own, merged only when it finishes in time: an
    // abandoned one must not write into the record's.
    auto found = std::make_shared<ContactCollections>();
    found->region = bags.region;
    if (!ExtractWithin(pool, html, pageUrl, Settings::secondLevelLinkCount(), found, links, m_extractLimitMs,
                       stop))
        return false;
    mergeInto(bags, *found);
    return true;
}

bool DeepSearchPass::BrowserPass(std::stop_token stop)
{
    return BrowserPass(ShownLeads::TakeSnapshot(), stop);
}

bool DeepSearchPass::BrowserPass(const MiningSnapshot& snapshot, std::stop_token stop)
{
    std::binary_semaphore pageSlot(1);
    const int timeoutMs = pageLimitMs();
    bool panesShown = false;
    int done = snapshot.done;
    // One extraction at a time, and one more for an abandoned one finishing its step.
    TaskPool extraction(2);
    const auto settleDone = [&](const MiningTask& task, const ContactCollections* found = nullptr) {
        settle(task, LeadStatus::Done, found);
        ReportProgress(++done, snapshot.total);
    };

    for (const MiningTask& record : snapshot.tasks) {
        if (stop.stop_requested())
            break;
        if (record.status != LeadStatus::DeepAnalysis)
            continue;

        if (!Settings::smartMode()) {
            settleDone(record);
            continue;
        }

        if (!panesShown) {
            panesShown = true;
            emit panesVisibleRequested(true);
        }

        const QString website = record.website.trimmed();
        if (website.isEmpty() || website == QLatin1String(Lead::NoValue)) {
            RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_website_empty"),
                                   QStringLiteral("Website is empty")));
            settleDone(record);
            continue;
        }
        if (!UrlRules::IsValidCompanyWebsite(website)) {
            RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_Skip_media_links"),
                                   QStringLiteral("Skipping a social media link")));
            settleDone(record);
            continue;
        }

        const QString home = UrlRules::FormatWebsiteUrl(website, false);
        if (home.isEmpty()) {
            RunLog::AddLog(
                Lang::T(QStringLiteral("FormMain_map_runtext_website_refused"),
                        QStringLiteral("Website address refused (not http/https, or too long): ")) +
                website.left(200));
            settle(record, LeadStatus::Failed, nullptr, FetchFailures::Code(FetchFailure::AddressRefused));
            continue;
        }
        RunLog::AddLog(
            Lang::T(QStringLiteral("FormMain_map_runtext_Deep_analysis"), QStringLiteral("Deep analysis: ")) +
            home);

        PageLoadResult homePage;
        {
            const SlotGuard slot(pageSlot);
            homePage = loadPage(home, timeoutMs, stop);
        }
        // Not loaded because of a stop or the browsers going away: it waits for the next run.
        if (homePage.status == PageLoadResult::Status::Cancelled || stop.stop_requested())
            continue;
        if (homePage.status == PageLoadResult::Status::Failed) {
            const QString cause = FetchFailures::Code(homePage.failure);
            RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_home_failed"),
                                   QStringLiteral("Website could not be read (%1): "))
                               .arg(FetchFailures::Text(cause)) +
                           home);
            settle(record, LeadStatus::Failed, nullptr, cause);
            ReportProgress(done, snapshot.total);
            continue;
        }
        const QString& homeHtml = homePage.html;
        if (homeHtml.isEmpty()) {
            settleDone(record);
            continue;
        }

        ContactCollections bags;
        bags.region = record.region;
        QStringList links;
        if (!extractWithin(extraction, homeHtml, home, bags, &links, stop)) {
            Diag::Line(QStringLiteral("超时，跳过：") + home);
            RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_Timeout_skip"),
                                   QStringLiteral("Timed out, skipped: ")) +
                           home);
            settleDone(record);
            continue;
        }

        for (const QString& url : std::as_const(links)) {
            if (stop.stop_requested())
                break;
            RunLog::AddLog(
                Lang::T(QStringLiteral("FormMain_map_runtext_analysis"), QStringLiteral("Analysing: ")) +
                url);
            QString html;
            {
                const SlotGuard slot(pageSlot);
                html = loadPage(url, timeoutMs, stop).html;
            }
            if (html.isEmpty()) {
                Diag::Line(QStringLiteral("⛔ 获取失败：") + url);
                RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_page_failed"),
                                       QStringLiteral("Page could not be read: ")) +
                               url);
                continue;
            }
            if (!extractWithin(extraction, html, url, bags, nullptr, stop))
                RunLog::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_page_timeout"),
                                       QStringLiteral("Page took too long to analyse: ")) +
                               url);
        }

        settleDone(record, &bags);
    }
    // Ahead of anything the caller queues after the pass (the run's end).
    m_handover->FlushNow();
    if (panesShown)
        emit panesVisibleRequested(false);
    return !stop.stop_requested();
}

void DeepSearchPass::ReportProgress(int done, int total)
{
    emit progressTextChanged(QStringLiteral("%1/%2").arg(done).arg(total));
}
