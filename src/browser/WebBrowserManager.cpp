/*
 * Builds a web view with its guarded page, wires its load signals to a SiteBrowser holder and
 * later takes it apart. The holder reports itself ready when the first load, the blank page
 * started at the end of creation, has finished.
 */
#include "WebBrowserManager.h"

#include "GuardedPage.h"
#include "SiteBrowser.h"
#include "WebEngineSetup.h"
#include "WebViewDisposal.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

std::unique_ptr<SiteBrowser> WebBrowserManager::CreateBrowser(QWidget* panel)
{
    auto holder = std::make_unique<SiteBrowser>();
    auto* view = new QWebEngineView(panel);
    auto* page = new GuardedPage(WebEngineSetup::EngineProfile(), GuardedPage::Navigation::WebOnly, view);
    // Pages of merchants' sites have no business opening windows or playing sound here.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page->setAudioMuted(true);
    // A failed load must not come back as the engine's own error page full of text.
    page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    view->setPage(page);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // The handlers keep this plain pointer; moving the unique_ptr to the caller does not move the
    // object. As the connections' context, the holder also ends them when it is destroyed.
    SiteBrowser* h = holder.get();
    QObject::connect(view, &QWebEngineView::loadStarted, h, [h] {
        h->IsLoading = true;
        h->LastLoadFailed = false;
    });
    QObject::connect(view, &QWebEngineView::loadFinished, h, [h](bool ok) {
        h->IsLoading = false;
        h->LastLoadFailed = !ok;
        // exchange returns the old value, so initialized is emitted for the first finished load
        // only, even a failed one.
        if (!h->IsInitOK.exchange(true))
            emit h->initialized();
    });

    if (panel) {
        QLayout* layout = panel->layout();
        if (!layout) {
            layout = new QVBoxLayout(panel);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(view);
    }
    h->Browser = view;
    // Started after the handlers are connected, so that first finish cannot be missed.
    view->load(QUrl(QStringLiteral("about:blank")));
    return holder;
}

void WebBrowserManager::Dispose(SiteBrowser& holder)
{
    DisposeWebView(holder.Browser, &holder);
}
