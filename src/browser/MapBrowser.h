#pragma once

#include "MapBrowserPage.h"

#include <atomic>
#include <QObject>
#include <QPointer>
#include <QString>

class MapCaptureBridge;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

// The map browser holder: the browser, its own profile and the capture channel. One instance,
// owned by the main window; BrowserManager creates and drives the browser.
class MapBrowser : public QObject
{
    Q_OBJECT
public:
    explicit MapBrowser(QObject* parent = nullptr);
    ~MapBrowser() override;

    QPointer<QWebEngineView> Browser;
    // True from the first completed page load on.
    std::atomic<bool> IsInitOK{false};

    // The page as the search driver uses it (from its own thread).
    MapBrowserPage& Page() { return m_page; }
    MapCaptureBridge* Bridge() const { return m_bridge; }
    bool IsLoading() const { return m_loading; }
    // A load ended on the engine's error page before the map was ever ready: the log and status
    // lines say what failed (once).
    void ReportLoadFailure(const PageLoad& load);

signals:
    // The driver writes every search address it loads into the navigation bar.
    void addressTextRequested(const QString& url);
    // The map-loaded line was written (once).
    void initialized();
    // The map site did not load; cause in the chosen language.
    void loadFailed(const QString& cause);

private:
    friend class BrowserManager;
    MapBrowserPage m_page;
    QWebEngineProfile* m_profile = nullptr;
    QWebChannel* m_channel = nullptr;
    MapCaptureBridge* m_bridge = nullptr;
    bool m_loading = false;
    bool m_failureReported = false;
};
