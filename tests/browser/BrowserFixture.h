#pragma once

#include "FixtureSiteServer.h"
#include "SiteBrowser.h"
#include "WebBrowserManager.h"
#include "WebEngineSetup.h"

#include <memory>
#include <QHBoxLayout>
#include <QNetworkProxy>
#include <QWidget>

// Starts the engine with every request going through the farm, so nothing leaves 127.0.0.1.
inline void startEngineBehind(const FixtureSiteServer& farm)
{
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), farm.port()));
    WebEngineSetup::StartWebEngineIfNeeded();
}

// Two website browsers side by side in one window, as the main window holds them.
struct BrowserPair
{
    std::unique_ptr<QWidget> window;
    QWidget* firstPane = nullptr;
    QWidget* secondPane = nullptr;
    std::unique_ptr<SiteBrowser> first, second;

    void create()
    {
        window = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window.get());
        firstPane = new QWidget;
        secondPane = new QWidget;
        row->addWidget(firstPane);
        row->addWidget(secondPane);
        first = WebBrowserManager::CreateBrowser(firstPane);
        second = WebBrowserManager::CreateBrowser(secondPane);
    }

    // The browsers go before the window that holds their panes.
    void reset()
    {
        first.reset();
        second.reset();
        window.reset();
    }
};
