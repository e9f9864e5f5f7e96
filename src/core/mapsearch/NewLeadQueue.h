#pragma once

#include "model/Lead.h"

#include <deque>
#include <mutex>
#include <optional>
#include <QList>

// Newly stored merchants waiting for the result table. The response consumer creates and stores
// them and lets go once queued; the main window's timer takes them in batches on the UI thread.
class NewLeadQueue
{
public:
    class Queue
    {
    public:
        void Enqueue(const LeadPtr& record);
        void EnqueueRange(const LeadList& records);
        std::optional<LeadPtr> TryDequeue();
        // Up to max records in arrival order (fewer when fewer wait).
        LeadList TakeUpTo(qsizetype max);
        qsizetype Count() const;
        void Clear();

    private:
        mutable std::mutex m_mutex;
        std::deque<LeadPtr> m_items;
    };

    static Queue queue;
};
