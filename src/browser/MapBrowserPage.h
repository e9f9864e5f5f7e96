#pragma once

#include "mapsearch/IMapPage.h"

class MapBrowser;

// The map browser behind the driver's page interface. Each call is handed to the browser's thread;
// the caller waits there for the answer, so it must not be that thread.
class MapBrowserPage : public IMapPage
{
public:
    explicit MapBrowserPage(MapBrowser& holder) : m_holder(holder) {}

    void LoadUrl(const QString& url) override;
    void SetAddressText(const QString& url) override;
    ScriptResult Evaluate(const QString& script, int timeoutMs, const std::stop_token& stop) override;

private:
    MapBrowser& m_holder;
};
