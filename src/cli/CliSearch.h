#pragma once

// The map search of the command line: the window's map browser and keyword search driver, on the
// platform the process started with (offscreen unless the caller chose one).
#include <memory>
#include <QList>
#include <QString>
#include <QStringList>

class BrowserPool;
class DeepSearchPass;
class QWidget;
class SiteBrowser;
class WebsiteMiner;

namespace CliSearch {

// Chromium's host rules for curl-style HOST1:PORT1:HOST2:PORT2 entries: "MAP HOST1 HOST2:PORT2",
// an empty HOST1 as "*". The browsers match the host alone, whatever port it is asked on.
QString HostResolverRules(const QStringList& connectTo);

// The browser pass of a smart-mode mining run: two website browsers on hosts nobody sees and
// their pool, as the window has them.
class BrowserPass
{
public:
    BrowserPass();
    ~BrowserPass();
    // Starts the engine and the browsers and hands the pass to the miner; false with the reason.
    bool Attach(WebsiteMiner& miner, QString* error);
    DeepSearchPass* Pass() const { return m_pass.get(); }

private:
    QList<QWidget*> m_hosts;
    QList<SiteBrowser*> m_browsers;
    std::shared_ptr<BrowserPool> m_pool;
    std::unique_ptr<DeepSearchPass> m_pass;
};

// The data folder is locked and the store open. maxTasks <= 0: every pending task.
int Run(bool json, int maxTasks);

} // namespace CliSearch
