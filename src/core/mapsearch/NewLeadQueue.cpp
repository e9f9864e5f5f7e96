/*
 * Keeps new records in arrival order behind one mutex, so that one thread can add them while
 * another takes them out singly or in batches.
 */
#include "NewLeadQueue.h"

#include <algorithm>

NewLeadQueue::Queue NewLeadQueue::queue;

void NewLeadQueue::Queue::Enqueue(const LeadPtr& record)
{
    std::lock_guard lock(m_mutex);
    m_items.push_back(record);
}

void NewLeadQueue::Queue::EnqueueRange(const LeadList& records)
{
    std::lock_guard lock(m_mutex);
    m_items.insert(m_items.end(), records.begin(), records.end());
}

LeadList NewLeadQueue::Queue::TakeUpTo(qsizetype max)
{
    LeadList out;
    std::lock_guard lock(m_mutex);
    // Asking for 50 when 3 wait gives 3; a zero or negative max gives an empty list.
    const auto n = std::min<qsizetype>(max, static_cast<qsizetype>(m_items.size()));
    if (n <= 0)
        return out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        // The whole batch is moved out under one lock, so records taken by another caller cannot
        // fall in the middle of it.
        out.append(std::move(m_items.front()));
        m_items.pop_front();
    }
    return out;
}

std::optional<LeadPtr> NewLeadQueue::Queue::TryDequeue()
{
    std::lock_guard lock(m_mutex);
    if (m_items.empty())
        return std::nullopt;
    LeadPtr r = std::move(m_items.front());
    m_items.pop_front();
    return r;
}

qsizetype NewLeadQueue::Queue::Count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<qsizetype>(m_items.size());
}

void NewLeadQueue::Queue::Clear()
{
    std::lock_guard lock(m_mutex);
    m_items.clear();
}
