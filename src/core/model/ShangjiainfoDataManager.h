#pragma once

#include "model/ObservableList.h"
#include "model/ShangjiaInfoModel.h"

#include <deque>
#include <memory>
#include <mutex>

// The merchant records that the result table shows. The list is changed and replaced on the UI
// thread only; workers change properties of records in it.
class ShangjiainfoDataManager
{
public:
    using List = ObservableList<ShangjiaInfoModel>;

    static std::shared_ptr<List> shangjiainfo_List();
    static void set_shangjiainfo_List(std::shared_ptr<List> list);
    // Replaces the list by a new one over the given records; binders must bind to the new list.
    static void Load(const ShangjiaInfoList& list);

    // Website mining queue: every pending record of the list, in list order, taken by the workers.
    // Call InitHttpQueue on the thread that owns the list; GetNextPending_use_http from any thread.
    static void InitHttpQueue();
    static ShangjiaInfoPtr GetNextPending_use_http();
    // The browser pass: the first record of the list waiting for deep analysis, or nothing.
    static ShangjiaInfoPtr GetNextPending_use_webview2();

private:
    static std::shared_ptr<List> s_list;
    static std::mutex s_queueMutex;
    static std::deque<ShangjiaInfoPtr> _taskQueue;
};
