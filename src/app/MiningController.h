#pragma once

#include <functional>
#include <memory>
#include <QList>
#include <QObject>
#include <QTimer>
#include <stop_token>

class BrowserPool;
class DeepSearchPass;
class MapPane;
class SiteBrowser;
class WebsiteMiner;

// The website mining run: WebsiteMiner's HTTP pass, then DeepSearchPass's browser pass over the
// two website browsers and their pool. The window shows what it reports.
class MiningController : public QObject
{
    Q_OBJECT
public:
    explicit MiningController(QObject* parent = nullptr);
    ~MiningController() override;

    void start();
    // Only a mining run is stopped; the one Stop command also serves the map search.
    void stop();
    bool isRunning() const;
    // Closing: stops a run without its end notice; waitForEnd() then waits on a pool thread.
    void stopForClosing();
    void waitForEnd();

    // The two website browsers in pane's site browser hosts and their pool; ready() once both
    // report in or after 10 s, the UI running meanwhile. Without a started engine there are no
    // browsers and every page of the browser pass comes back empty.
    void startSiteBrowsers(MapPane& pane, std::function<void()> ready = {});
    // Pool, then browsers; before the engine shuts down. Safe to call twice.
    void stopSiteBrowsers();
    // The browser pass of a mining run over a snapshot taken on the UI thread; any thread.
    bool browserPass(std::stop_token stop);
    // The browser pass that follows the HTTP pass (null: none).
    void setDeepSearchPass(DeepSearchPass* pass);

    WebsiteMiner* websiteMiner() const { return m_miner; }
    DeepSearchPass* deepSearchPass() const { return m_deepPass; }
    BrowserPool* browserPool() const { return m_browserPool.get(); }
    const QList<SiteBrowser*>& siteBrowsers() const { return m_siteBrowsers; }

signals:
    void progressTextChanged(const QString& text);
    void siteBrowsersVisibleRequested(bool visible);
    void runFinished(bool cancelled, const QString& error);
    void stopFailed(const QString& error);

private:
    void finishSiteBrowserStart();
    // The run paused for want of network: the user chooses to go on or to stop.
    void askAfterNetworkLoss();

    WebsiteMiner* m_miner = nullptr;
    DeepSearchPass* m_deepPass = nullptr;
    QList<SiteBrowser*> m_siteBrowsers;
    std::shared_ptr<BrowserPool> m_browserPool;
    QTimer m_browserPoll;
    int m_browserPollLeft = 0;
    std::function<void()> m_browsersReady;
};
