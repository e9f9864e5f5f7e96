#pragma once

#include "model/ShangjiaInfoModel.h"

#include <deque>
#include <mutex>
#include <optional>

// Newly stored merchants waiting for the result table; the main window's timer takes one per tick.
class DataQueueManager_map
{
public:
    class Queue
    {
    public:
        void Enqueue(const ShangjiaInfoPtr& record);
        std::optional<ShangjiaInfoPtr> TryDequeue();
        qsizetype Count() const;
        void Clear();

    private:
        mutable std::mutex m_mutex;
        std::deque<ShangjiaInfoPtr> m_items;
    };

    static Queue Data_Queue_map;

    static void AddData(const ShangjiaInfoPtr& record) { Data_Queue_map.Enqueue(record); }
};
