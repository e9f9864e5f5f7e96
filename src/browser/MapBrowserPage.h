#pragma once

#include "mapsearch/IMapPage.h"

#include <mutex>

class MapBrowser;
class QWebEngineLoadingInfo;

// The map browser behind the driver's page interface. Each call is handed to the browser's thread;
// the caller waits there for the answer, so it must not be that thread.
class MapBrowserPage : public IMapPage
{
public:
    explicit MapBrowserPage(MapBrowser& holder) : m_holder(holder) {}

    void LoadUrl(const QString& url) override;
    void SetAddressText(const QString& url) override;
    ScriptResult Evaluate(const QString& script, int timeoutMs, const std::stop_token& stop) override;
    PageLoad LastLoad() override;

    // The engine's load states (browser thread). Blank pages and stopped loads are not a result.
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    // The engine's words for a load state, as a result (tests).
    static PageLoad FromLoadingInfo(const QWebEngineLoadingInfo& info);

private:
    MapBrowser& m_holder;
    std::mutex m_loadMutex;
    PageLoad m_lastLoad;
};
