/*
 * Passes records between threads through one process-wide first-in, first-out queue. Every access
 * takes the queue's mutex, so a count may be out of date once it is returned.
 */
#include "DataQueueManager_map.h"

#include <algorithm>

DataQueueManager_map::Queue DataQueueManager_map::Data_Queue_map;

void DataQueueManager_map::Queue::Enqueue(const ShangjiaInfoPtr& record)
{
    std::lock_guard lock(m_mutex);
    m_items.push_back(record);
}

void DataQueueManager_map::Queue::EnqueueRange(const ShangjiaInfoList& records)
{
    // One lock for the whole batch keeps its records together, with none from another thread in
    // between.
    std::lock_guard lock(m_mutex);
    m_items.insert(m_items.end(), records.begin(), records.end());
}

ShangjiaInfoList DataQueueManager_map::Queue::TakeUpTo(qsizetype max)
{
    ShangjiaInfoList out;
    std::lock_guard lock(m_mutex);
    // A zero or negative max gives an empty list and leaves the queue as it is.
    const auto n = std::min<qsizetype>(max, static_cast<qsizetype>(m_items.size()));
    if (n <= 0)
        return out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        out.append(std::move(m_items.front()));
        m_items.pop_front();
    }
    return out;
}

std::optional<ShangjiaInfoPtr> DataQueueManager_map::Queue::TryDequeue()
{
    std::lock_guard lock(m_mutex);
    // nullopt means an empty queue, which stays distinct from a queued null pointer.
    if (m_items.empty())
        return std::nullopt;
    ShangjiaInfoPtr r = std::move(m_items.front());
    m_items.pop_front();
    return r;
}

qsizetype DataQueueManager_map::Queue::Count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<qsizetype>(m_items.size());
}

void DataQueueManager_map::Queue::Clear()
{
    std::lock_guard lock(m_mutex);
    m_items.clear();
}
