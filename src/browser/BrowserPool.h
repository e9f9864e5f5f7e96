#pragma once

#include "webmine/IPageLoader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <QList>
#include <vector>

class BrowserPageLoader;
class QObject;
class SiteBrowser;

// The website browsers, one worker each; jobs are dealt to the workers in turn.
class BrowserPool : public IPageLoader
{
public:
    BrowserPool(QObject* ui, const QList<SiteBrowser*>& browsers);
    ~BrowserPool() override;

    std::future<PageLoadResult> Enqueue(const QString& url, int timeoutMs, std::stop_token stop) override;

    int workerCount() const { return static_cast<int>(_workers.size()); }
    BrowserPageLoader* worker(int i) const { return _workers.at(static_cast<size_t>(i)).get(); }
    // The next worker's index; the counter is read as unsigned so the turn survives wrap-around.
    static int NextIndex(std::atomic<std::int32_t>& counter, int workers);
    void Dispose();

private:
    std::vector<std::unique_ptr<BrowserPageLoader>> _workers;
    std::atomic<std::int32_t> _index{-1};
};
