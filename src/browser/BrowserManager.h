#pragma once

#include <QFuture>
#include <QString>
#include <stop_token>

class MapBrowser;
class QWidget;

// Operations on the map browser holder. Creation, loads and history steps run on the UI thread;
// the three waiting operations run on a pool thread and answer through a future.
class BrowserManager
{
public:
    static constexpr int LoadPauseMs = 300;
    static constexpr int LoadedProbeDelayMs = 1500;

    // Creates the map browser on the start page, with its own profile in AccountsRoot, the capture
    // hook in the page's world and the channel in an isolated one, docked into parent when given.
    // Map browser `browser` (0-based) of several has a profile of its own (AccountsRoot(browser)).
    static void CreateBrowser(MapBrowser& holder, QWidget* parent = nullptr, int browser = 0);
    // Page before profile; safe to call twice.
    static void Dispose(MapBrowser& holder);

    static void LoadUrl(MapBrowser& holder, const QString& url);
    static void GoBack(MapBrowser& holder);
    static void GoForward(MapBrowser& holder);

    static QFuture<bool> WaitForSearchButton(MapBrowser& holder, int timeout, int interval);
    static QFuture<bool> ClickSearchButton(MapBrowser& holder, int maxRetries, int delayMs);
    static QFuture<bool> ScrollFeedToBottom(MapBrowser& holder, int maxAttempts, std::stop_token stop);

    // The loading-state handler: after the first completed load, IsInitOK and the map-loaded line.
    static void OnLoadingStateChanged(MapBrowser& holder, bool isLoading);
};
