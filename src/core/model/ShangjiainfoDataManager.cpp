#include "ShangjiainfoDataManager.h"

std::shared_ptr<ShangjiainfoDataManager::List> ShangjiainfoDataManager::s_list;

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
