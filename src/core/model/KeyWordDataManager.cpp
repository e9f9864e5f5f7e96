/*
 * Keeps one shared keyword list; Load installs a new object, so holders of the earlier pointer
 * keep the old list.
 */
#include "KeyWordDataManager.h"

std::shared_ptr<KeyWordDataManager::List> KeyWordDataManager::s_list;

std::shared_ptr<KeyWordDataManager::List> KeyWordDataManager::KeyWord_List()
{
    if (!s_list)
        s_list = std::make_shared<List>();
    return s_list;
}

void KeyWordDataManager::Load(const KeyWordList& list)
{
    s_list = std::make_shared<List>(list);
}
