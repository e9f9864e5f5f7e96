/*
 * Sets up a map browser inside its holder and drives it from then on. Creation builds profile,
 * scripts, page, bridge and channel, stores them in the holder, wires the load signals and only
 * then loads the start page. Those signals feed OnLoadingStateChanged, which probes the page after
 * a pause and announces the holder as initialized once. The waiting operations go through
 * runOnPool, which runs page automation on a pool thread and hands back a future. Since the state
 * lives in the holder, the functions here are static and callbacks check that the holder still
 * exists.
 */
#include "BrowserManager.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "common/RunLog.h"
#include "config/MapSite.h"
#include "GuardedPage.h"
#include "MapBrowser.h"
#include "MapCaptureBridge.h"
#include "mapsearch/MapClock.h"
#include "mapsearch/MapPageAutomation.h"
#include "mapsearch/SearchCanceled.h"
#include "WebEngineSetup.h"
#include "WebViewDisposal.h"

#include <QDir>
#include <QLayout>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

// Does nothing when the holder already has a browser, so a repeated call neither replaces the view
// nor reloads the page. The holder owns the profile and the bridge, the view owns the page and the
// page owns the channel; Dispose depends on this split.
void BrowserManager::CreateBrowser(MapBrowser& holder, QWidget* parent, int browser)
{
    if (holder.Browser)
        return;
    WebEngineSetup::StartWebEngineIfNeeded();
    const QString accounts = WebEngineSetup::AccountsRoot(browser);

    auto* profile = new QWebEngineProfile(WebEngineSetup::AccountsName(browser), &holder);
    if (!accounts.isEmpty()) {
        profile->setPersistentStoragePath(accounts);
        profile->setCachePath(accounts);
    }
    // Session cookies are written to disk too, so a sign-in that would normally end with the
    // browser can outlast a restart.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    profile->setHttpUserAgent(WebEngineSetup::UserAgent());
    profile->setHttpAcceptLanguage(WebEngineSetup::AcceptLanguage());
    profile->setSpellCheckEnabled(false);

    // The hook in the page's own world sees its requests; the channel lives only in an isolated
    // world, so no page script can call the program.
    QWebEngineScript hook;
    hook.setName(QStringLiteral("trevasko-capture-hook"));
    // DocumentCreation runs the hook before the page's own scripts, so it is in place before they
    // send their first request.
    hook.setInjectionPoint(QWebEngineScript::DocumentCreation);
    hook.setWorldId(QWebEngineScript::MainWorld);
    hook.setRunsOnSubFrames(false);
    hook.setSourceCode(MapCaptureBridge::HookScript());
    profile->scripts()->insert(hook);
    QWebEngineScript relay;
    relay.setName(QStringLiteral("trevasko-capture-relay"));
    relay.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // Must be the same world that setWebChannel is given below, because the channel's transport
    // object exists only there.
    relay.setWorldId(QWebEngineScript::ApplicationWorld);
    relay.setRunsOnSubFrames(false);
    relay.setSourceCode(MapCaptureBridge::RelayScript());
    profile->scripts()->insert(relay);
    GuardedPage::GuardProfile(profile);

    auto* view = new QWebEngineView(parent);
    auto* page = new GuardedPage(profile, GuardedPage::Navigation::Any, view);
    auto* bridge = new MapCaptureBridge(&holder);
    bridge->setPage(page);
    bridge->setChannel(browser);
    auto* channel = new QWebChannel(page);
    channel->registerObject(MapCaptureBridge::ChannelName(), bridge);
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    view->setPage(page);
    // Without a parent the view stays a separate widget that is not shown here; a parent that
    // already has a layout keeps it and gets the view appended.
    if (parent) {
        if (!parent->layout()) {
            auto* layout = new QVBoxLayout(parent);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        parent->layout()->addWidget(view);
    }

    holder.m_profile = profile;
    holder.m_channel = channel;
    holder.m_bridge = bridge;
    holder.Browser = view;
    // The lambdas hold a guarded pointer that turns null when the holder is deleted, instead of a
    // reference that would dangle.
    QPointer<MapBrowser> h(&holder);
    QObject::connect(view, &QWebEngineView::loadStarted, &holder, [h] {
        if (h)
            OnLoadingStateChanged(*h, true);
    });
    QObject::connect(view, &QWebEngineView::loadFinished, &holder, [h](bool) {
        if (h)
            OnLoadingStateChanged(*h, false);
    });
    QObject::connect(page, &QWebEnginePage::loadingChanged, &holder, [h](const QWebEngineLoadingInfo& info) {
        if (h)
            h->Page().OnLoadingChanged(info);
    });
    view->load(QUrl(MapSite::home()));
}

// The view and its page go first because a QWebEnginePage must not outlive its profile. The
// channel was a child of the page, so its pointer is only cleared, while profile and bridge are
// deleted here and nulled so that a second call deletes nothing.
void BrowserManager::Dispose(MapBrowser& holder)
{
    DisposeWebView(holder.Browser, &holder);
    delete holder.m_profile;
    holder.m_profile = nullptr;
    holder.m_channel = nullptr;
    delete holder.m_bridge;
    holder.m_bridge = nullptr;
}

void BrowserManager::LoadUrl(MapBrowser& holder, const QString& url)
{
    if (!holder.Browser)
        return;
    holder.Browser->stop();
    QPointer<MapBrowser> h(&holder);
    // The pause before the load keeps the UI thread free instead of sleeping on it.
    QTimer::singleShot(LoadPauseMs, &holder, [h, url] {
        if (h && h->Browser)
            h->Browser->load(QUrl::fromUserInput(url));
    });
}

void BrowserManager::GoBack(MapBrowser& holder)
{
    if (holder.Browser && holder.Browser->history()->canGoBack())
        holder.Browser->back();
}

void BrowserManager::GoForward(MapBrowser& holder)
{
    if (holder.Browser && holder.Browser->history()->canGoForward())
        holder.Browser->forward();
}

namespace {
// The page is fetched on the calling thread and kept as a plain pointer, so the holder has to
// outlive the returned future. A cancelled search becomes false, which the caller cannot tell from
// an operation that did not succeed.
template <typename Fn> QFuture<bool> runOnPool(MapBrowser& holder, Fn fn)
{
    MapBrowserPage* page = &holder.Page();
    return QtConcurrent::run([page, fn] {
        try {
            MapClock clock;
            MapPageAutomation automation(*page, clock);
            return fn(automation);
        } catch (const SearchCanceled&) {
            return false;
        }
    });
}
} // namespace

// The empty stop token can never be triggered, so this wait ends only by its own result or
// timeout; ScrollFeedToBottom is the one that takes a caller's token.
QFuture<bool> BrowserManager::WaitForSearchButton(MapBrowser& holder, int timeout, int interval)
{
    return runOnPool(holder, [timeout, interval](MapPageAutomation& a) {
        return a.WaitForSearchButton(timeout, interval, std::stop_token{});
    });
}

QFuture<bool> BrowserManager::ClickSearchButton(MapBrowser& holder, int maxRetries, int delayMs)
{
    return runOnPool(holder, [maxRetries, delayMs](MapPageAutomation& a) {
        return a.ClickSearchButton(maxRetries, delayMs, std::stop_token{});
    });
}

QFuture<bool> BrowserManager::ScrollFeedToBottom(MapBrowser& holder, int maxAttempts, std::stop_token stop)
{
    return runOnPool(holder, [maxAttempts, stop](MapPageAutomation& a) {
        return a.ScrollFeedToBottom(maxAttempts, stop);
    });
}

// Keeps m_loading current for every load, but starts a probe only after a load has ended and only
// until the first success.
void BrowserManager::OnLoadingStateChanged(MapBrowser& holder, bool isLoading)
{
    holder.m_loading = isLoading;
    if (isLoading || holder.IsInitOK.load())
        return;
    QPointer<MapBrowser> h(&holder);
    QTimer::singleShot(LoadedProbeDelayMs, &holder, [h] {
        if (!h || !h->Browser || !h->Browser->page())
            return;
        // The engine's error page is no map, however complete it is.
        if (const PageLoad load = h->Page().LastLoad(); load.failed() && !h->m_loading) {
            h->ReportLoadFailure(load);
            return;
        }
        h->Browser->page()->runJavaScript(
            QStringLiteral("document.readyState"), QWebEngineScript::ApplicationWorld,
            [h](const QVariant& v) {
                // If a redirect starts 1000 ms after the first load ended, the probe at 1500 ms
                // sees m_loading set and gives up; the end of the redirect starts a probe of its
                // own.
                if (!h || v.toString() != QLatin1String("complete") || h->m_loading)
                    return;
                // Several loads in quick succession can leave more than one probe under way; the
                // exchange lets only the first one log and emit.
                if (h->IsInitOK.exchange(true))
                    return;
                Diag::Line(QStringLiteral("地图浏览器加载完成"));
                RunLog::AddLog(Lang::T(QStringLiteral("FormMain_runtext_Map_loading_ok"),
                                       QStringLiteral("The map has loaded")));
                emit h->initialized();
            });
    });
}
