#pragma once

#include "model/ObservableList.h"
#include "model/ShangjiaInfoModel.h"

#include <memory>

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

private:
    static std::shared_ptr<List> s_list;
};
