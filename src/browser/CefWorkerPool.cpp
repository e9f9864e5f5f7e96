#include "CefWorkerPool.h"

#include "CefWorker.h"

CefWorkerPool::CefWorkerPool(QObject* ui, const QList<Web_Cef_Model*>& browsers)
{
    for (Web_Cef_Model* b : browsers)
        _workers.push_back(std::make_unique<CefWorker>(ui, b));
}

CefWorkerPool::~CefWorkerPool() = default;

int CefWorkerPool::NextIndex(std::atomic<std::int32_t>& counter, int workers)
{
    // fetch_add wraps in two's complement; the unsigned reading keeps the turn going past it.
    const std::uint32_t value = static_cast<std::uint32_t>(counter.fetch_add(1)) + 1u;
    return static_cast<int>(value % static_cast<std::uint32_t>(workers));
}

std::future<PageLoadResult> CefWorkerPool::Enqueue(const QString& url, int timeoutMs, std::stop_token stop)
{
    if (_workers.empty()) {
        std::promise<PageLoadResult> none;
        none.set_value({});
        return none.get_future();
    }
    return _workers.at(static_cast<size_t>(NextIndex(_index, workerCount())))->Enqueue(url, timeoutMs, stop);
}

void CefWorkerPool::Dispose()
{
    for (auto& w : _workers)
        w->Dispose();
}
