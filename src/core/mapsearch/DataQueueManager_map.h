#pragma once

#include "model/ShangjiaInfoModel.h"

#include <QList>

#include <deque>
#include <mutex>
#include <optional>

// Newly stored merchants waiting for the result table. The response consumer creates and stores
// them and lets go once queued; the main window's timer takes them in batches on the UI thread.
class DataQueueManager_map
{
public:
    class Queue
    {
    public:
        void Enqueue(const ShangjiaInfoPtr& record);
        void EnqueueRange(const ShangjiaInfoList& records);
        std::optional<ShangjiaInfoPtr> TryDequeue();
        // Up to max records in arrival order (fewer when fewer wait).
        ShangjiaInfoList TakeUpTo(qsizetype max);
        qsizetype Count() const;
        void Clear();

    private:
        mutable std::mutex m_mutex;
        std::deque<ShangjiaInfoPtr> m_items;
    };

    static Queue Data_Queue_map;

    static void AddData(const ShangjiaInfoPtr& record) { Data_Queue_map.Enqueue(record); }
};
