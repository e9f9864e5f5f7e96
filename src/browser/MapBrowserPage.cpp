#include "MapBrowserPage.h"

#include "BrowserManager.h"
#include "common/Diag.h"
#include "MapBrowser.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <thread>

namespace {
struct Pending
{
    std::mutex m;
    std::condition_variable_any cv;
    bool done = false;
    ScriptResult result;

    void finish(ScriptResult r)
    {
        std::lock_guard lock(m);
        if (done)
            return;
        result = std::move(r);
        done = true;
        cv.notify_all();
    }
};
} // namespace

void MapBrowserPage::LoadUrl(const QString& url)
{
    {
        std::lock_guard lock(m_loadMutex);
        m_lastLoad = {};
    }
    if (QThread::currentThread() == m_holder.thread()) {
        BrowserManager::LoadUrl(m_holder, url);
        return;
    }
    QPointer<MapBrowser> holder(&m_holder);
    QMetaObject::invokeMethod(
        &m_holder,
        [holder] {
            if (holder && holder->Browser)
                holder->Browser->stop();
        },
        Qt::QueuedConnection);
    std::this_thread::sleep_for(std::chrono::milliseconds(BrowserManager::LoadPauseMs));
    QMetaObject::invokeMethod(
        &m_holder,
        [holder, url] {
            if (holder && holder->Browser)
                holder->Browser->load(QUrl::fromUserInput(url));
        },
        Qt::QueuedConnection);
}

void MapBrowserPage::SetAddressText(const QString& url)
{
    QPointer<MapBrowser> holder(&m_holder);
    QMetaObject::invokeMethod(
        &m_holder,
        [holder, url] {
            if (holder)
                emit holder->addressTextRequested(url);
        },
        Qt::QueuedConnection);
}

ScriptResult MapBrowserPage::Evaluate(const QString& script, int timeoutMs, const std::stop_token& stop)
{
    if (QThread::currentThread() == m_holder.thread())
        return {ScriptResult::Failed, {}, QStringLiteral("evaluation requested on the browser's own thread")};
    if (stop.stop_requested())
        return {ScriptResult::Canceled, {}, {}};
    auto pending = std::make_shared<Pending>();
    QPointer<MapBrowser> holder(&m_holder);
    const bool queued = QMetaObject::invokeMethod(
        &m_holder,
        [holder, pending, script] {
            if (!holder || !holder->Browser || !holder->Browser->page()) {
                pending->finish({ScriptResult::Failed, {}, QStringLiteral("no browser")});
                return;
            }
            holder->Browser->page()->runJavaScript(script, QWebEngineScript::MainWorld,
                                                   [pending](const QVariant& v) {
                                                       pending->finish({ScriptResult::Ok, v, {}});
                                                   });
        },
        Qt::QueuedConnection);
    if (!queued)
        return {ScriptResult::Failed, {}, QStringLiteral("browser thread unavailable")};

    std::unique_lock lock(pending->m);
    const bool answered =
        pending->cv.wait_for(lock, stop, std::chrono::milliseconds(timeoutMs), [&] { return pending->done; });
    if (answered)
        return pending->result;
    if (stop.stop_requested())
        return {ScriptResult::Canceled, {}, {}};
    return {ScriptResult::TimedOut, {}, {}};
}

PageLoad MapBrowserPage::LastLoad()
{
    std::lock_guard lock(m_loadMutex);
    return m_lastLoad;
}

PageLoad MapBrowserPage::FromLoadingInfo(const QWebEngineLoadingInfo& info)
{
    const bool http = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        // A page the server sent with an error status is the server's error page, not the map.
        if (http && info.errorCode() >= 400)
            return PageLoad::FromEngineError(info.errorCode(), true, false);
        return {PageLoad::Status::Succeeded, PageLoad::Cause::None, 0};
    }
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return {};
    return PageLoad::FromEngineError(info.errorCode(), http,
                                     info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain);
}

void MapBrowserPage::OnLoadingChanged(const QWebEngineLoadingInfo& info)
{
    const QString scheme = info.url().scheme();
    if (info.url().toString() == QLatin1String("about:blank") || scheme == QLatin1String("chrome-error"))
        return;
    constexpr int aborted = -3; // a load cut short by the next one
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorCode() == aborted)
        return;
    const PageLoad load = FromLoadingInfo(info);
    if (load.status == PageLoad::Status::Unknown)
        return;
    if (load.failed())
        Diag::Line(QStringLiteral("[map] load failed: %1 (%2, %3)")
                       .arg(info.url().toString(QUrl::RemoveQuery), info.errorString())
                       .arg(info.errorCode()));
    std::lock_guard lock(m_loadMutex);
    m_lastLoad = load;
}
