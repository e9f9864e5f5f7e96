#include "BrowserPool.h"

#include "BrowserPageLoader.h"

BrowserPool::BrowserPool(QObject* ui, const QList<SiteBrowser*>& browsers)
{
    for (SiteBrowser* b : browsers)
        _workers.push_back(std::make_unique<BrowserPageLoader>(ui, b));
}

BrowserPool::~BrowserPool() = default;

int BrowserPool::NextIndex(std::atomic<std::int32_t>& counter, int workers)
{
    // fetch_add wraps in two's complement; the unsigned reading keeps the turn going past it.
    const std::uint32_t value = static_cast<std::uint32_t>(counter.fetch_add(1)) + 1u;
    return static_cast<int>(value % static_cast<std::uint32_t>(workers));
}

std::future<PageLoadResult> BrowserPool::Enqueue(const QString& url, int timeoutMs, std::stop_token stop)
{
    if (_workers.empty()) {
        std::promise<PageLoadResult> none;
        none.set_value({});
        return none.get_future();
    }
    return _workers.at(static_cast<size_t>(NextIndex(_index, workerCount())))->Enqueue(url, timeoutMs, stop);
}

void BrowserPool::Dispose()
{
    for (auto& w : _workers)
        w->Dispose();
}
