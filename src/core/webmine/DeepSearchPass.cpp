#include "DeepSearchPass.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "common/LogManager_Text.h"
#include "common/OrnUtils.h"
#include "config/MyGlobal.h"
#include "model/ShangjiainfoDataManager.h"
#include "storage/DBUtils.h"
#include "webmine/ContactCollections.h"
#include "webmine/HtmlDocument.h"
#include "webmine/IPageLoader.h"
#include "webmine/MyHttpTools.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>

namespace {

const QString StatusDone = QStringLiteral("1");

int pageLimitMs()
{
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(MyGlobal::httptimeout) * 1000, 0, INT_MAX));
}

void mergeInto(ContactBag& to, const ContactBag& from)
{
    for (const QString& v : from.Values())
        to.Add(v);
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

DeepSearchPass::DeepSearchPass(IPageLoader* loader, QObject* parent)
    : QObject(parent), m_loader(loader), m_store(&DBUtils::UpdateInfo)
{
}

void DeepSearchPass::settle(const ShangjiaInfoPtr& record)
{
    record->setIsDo(StatusDone);
    record->setUpdatedon(OrnUtils::GetLocalTimeString());
    if (m_store)
        m_store(*record);
    UpdateProgress_total_forback();
    emit recordStored(record->Id());
}

QString DeepSearchPass::loadPage(const QString& url, int timeoutMs, std::stop_token stop)
{
    if (!m_loader)
        return {};
    try {
        std::future<PageLoadResult> pending = m_loader->Enqueue(url, timeoutMs, stop);
        const PageLoadResult r = pending.get();
        if (r.status == PageLoadResult::Status::Failed)
            Diag::Line(QStringLiteral("DeepSearchLoopAsync异常: ") + r.error);
        return r.status == PageLoadResult::Status::Completed ? r.html : QString();
    } catch (const std::future_error& e) {
        // The pool went away (window closing) with the job still queued.
        Diag::Line(QStringLiteral("DeepSearchLoopAsync异常: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

bool DeepSearchPass::extractWithin(const QString& html, const QString& pageUrl, ContactCollections& bags,
                                   QStringList* links, std::stop_token stop)
{
    // The extraction runs into collections of its own, merged only when it finishes in time: an
    // abandoned one keeps running in the background and must not write into the record's.
    struct State
    {
        std::mutex m;
        std::condition_variable_any cv;
        bool done = false;
        ContactCollections found;
        QStringList links;
    };
    auto state = std::make_shared<State>();
    const bool wantLinks = links != nullptr;
    const int linkCount = MyGlobal::linke2count;
    std::thread([html, pageUrl, wantLinks, linkCount, state] {
        const HtmlDocument doc(html);
        MyHttpTools::ExtractContactInfo(doc, state->found);
        QStringList picked;
        if (wantLinks)
            picked = MyHttpTools::GetAll2LinksByWebsit(pageUrl, doc, {}, linkCount);
        std::lock_guard lock(state->m);
        state->links = std::move(picked);
        state->done = true;
        state->cv.notify_all();
    }).detach();
    std::unique_lock lock(state->m);
    state->cv.wait_for(lock, stop, std::chrono::milliseconds(m_extractLimitMs), [&] { return state->done; });
    if (!state->done)
        return false;
    mergeInto(bags, state->found);
    if (links)
        *links = state->links;
    return true;
}

bool DeepSearchPass::DeepSearchLoopAsync(std::stop_token stop)
{
    std::binary_semaphore pageSlot(1);
    const int timeoutMs = pageLimitMs();
    bool panesShown = false;

    while (!stop.stop_requested()) {
        const ShangjiaInfoPtr record = ShangjiainfoDataManager::GetNextPending_use_webview2();
        if (!record)
            break;

        if (MyGlobal::is_smart_mode == 0) {
            settle(record);
            continue;
        }

        if (!panesShown) {
            panesShown = true;
            emit panesVisibleRequested(true);
        }

        const QString website = record->Website().trimmed();
        if (website.isEmpty() || website == QLatin1String(ShangjiaInfoModel::NoValue)) {
            LogManager_Text::AddLog(
                Lang::T(QStringLiteral("FormMain_map_runtext_website_empty"), QStringLiteral("Website is empty")));
            settle(record);
            continue;
        }
        if (!MyHttpTools::IsValidCompanyWebsite(website)) {
            LogManager_Text::AddLog(Lang::T(QStringLiteral("FormMain_map_runtext_Skip_media_links"),
                                            QStringLiteral("Skipping a social media link")));
            settle(record);
            continue;
        }

        const QString home = MyHttpTools::FormatWebsiteUrl(website, false);
        LogManager_Text::AddLog(
            Lang::T(QStringLiteral("FormMain_map_runtext_Deep_analysis"), QStringLiteral("Deep analysis: ")) + home);

        QString homeHtml;
        if (!home.isEmpty()) {
            const SlotGuard slot(pageSlot);
            homeHtml = loadPage(home, timeoutMs, stop);
        }
        if (homeHtml.isEmpty()) {
            settle(record);
            continue;
        }

        ContactCollections bags;
        QStringList links;
        if (!extractWithin(homeHtml, home, bags, &links, stop)) {
            Diag::Line(QStringLiteral("超时，跳过：") + home);
            LogManager_Text::AddLog(
                Lang::T(QStringLiteral("FormMain_map_runtext_Timeout_skip"), QStringLiteral("Timed out, skipped: "))
                + home);
            settle(record);
            continue;
        }

        for (const QString& url : std::as_const(links)) {
            if (stop.stop_requested())
                break;
            LogManager_Text::AddLog(
                Lang::T(QStringLiteral("FormMain_map_runtext_analysis"), QStringLiteral("Analysing: ")) + url);
            QString html;
            {
                const SlotGuard slot(pageSlot);
                html = loadPage(url, timeoutMs, stop);
            }
            if (html.isEmpty()) {
                Diag::Line(QStringLiteral("⛔ 获取失败：") + url);
                LogManager_Text::AddLog(QStringLiteral("⛔ ERROR：") + url);
                continue;
            }
            if (!extractWithin(html, url, bags, nullptr, stop))
                LogManager_Text::AddLog(QStringLiteral("TIMEOUT：") + url);
        }

        const QString& sep = MyHttpTools::FieldSeparator;
        record->setEmail(bags.emailList.Joined(sep));
        record->setPhone2(bags.phone2List.Joined(sep));
        record->setWhatsapp(bags.whatsappList.Joined(sep));
        record->setFacebook(bags.facebookList.Joined(sep));
        record->setLinkedin(bags.linkedinList.Joined(sep));
        record->setTwitter(bags.twitterList.Joined(sep));
        record->setInstagram(bags.instagramList.Joined(sep));
        record->setTiktok(bags.tiktokList.Joined(sep));
        settle(record);
    }
    if (panesShown)
        emit panesVisibleRequested(false);
    return !stop.stop_requested();
}

void DeepSearchPass::UpdateProgress_total_forback()
{
    try {
        const QList<ShangjiaInfoPtr> items = ShangjiainfoDataManager::shangjiainfo_List()->Items();
        int done = 0;
        for (const ShangjiaInfoPtr& r : items)
            if (r && r->IsDo() == StatusDone)
                ++done;
        emit progressTextChanged(QStringLiteral("%1/%2").arg(done).arg(items.size()));
    } catch (...) {
        // A progress text is never worth stopping the pass for.
    }
}
