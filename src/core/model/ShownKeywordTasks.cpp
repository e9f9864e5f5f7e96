/*
 * Creates the keyword list on first use and puts a new list object in place on load.
 */
#include "ShownKeywordTasks.h"

std::shared_ptr<ShownKeywordTasks::List> ShownKeywordTasks::s_list;

std::shared_ptr<ShownKeywordTasks::List> ShownKeywordTasks::Current()
{
    if (!s_list)
        s_list = std::make_shared<List>();
    return s_list;
}

void ShownKeywordTasks::Load(const KeywordTaskList& list)
{
    s_list = std::make_shared<List>(list);
}
