/*
 * Holds the shown record list and hands its records to the two mining passes. InitHttpQueue puts
 * the records with code "0" into a queue that the workers empty, while the browser pass searches
 * the list anew on each call.
 */
#include "ShangjiainfoDataManager.h"

std::shared_ptr<ShangjiainfoDataManager::List> ShangjiainfoDataManager::s_list;
std::mutex ShangjiainfoDataManager::s_queueMutex;
std::deque<ShangjiaInfoPtr> ShangjiainfoDataManager::_taskQueue;

std::shared_ptr<ShangjiainfoDataManager::List> ShangjiainfoDataManager::shangjiainfo_List()
{
    if (!s_list)
        s_list = std::make_shared<List>();
    return s_list;
}

void ShangjiainfoDataManager::set_shangjiainfo_List(std::shared_ptr<List> list)
{
    s_list = std::move(list);
}

void ShangjiainfoDataManager::Load(const ShangjiaInfoList& list)
{
    s_list = std::make_shared<List>(list);
}

void ShangjiainfoDataManager::InitHttpQueue()
{
    std::deque<ShangjiaInfoPtr> queue;
    for (const ShangjiaInfoPtr& r : shangjiainfo_List()->Items())
        if (r && r->IsDo() == QLatin1String("0"))
            queue.push_back(r);
    // The queue is built before locking, so workers wait only for the swap; what an earlier run
    // left over is dropped.
    std::lock_guard lock(s_queueMutex);
    _taskQueue = std::move(queue);
}

ShangjiaInfoPtr ShangjiainfoDataManager::GetNextPending_use_http()
{
    std::lock_guard lock(s_queueMutex);
    if (_taskQueue.empty())
        return nullptr;
    ShangjiaInfoPtr r = std::move(_taskQueue.front());
    _taskQueue.pop_front();
    return r;
}

ShangjiaInfoPtr ShangjiainfoDataManager::GetNextPending_use_webview2()
{
    // Nothing is taken out: the same record comes back until its code is no longer "2".
    const QList<ShangjiaInfoPtr> items = shangjiainfo_List()->Items();
    for (const ShangjiaInfoPtr& r : items)
        if (r && r->IsDo() == QLatin1String("2"))
            return r;
    return nullptr;
}
