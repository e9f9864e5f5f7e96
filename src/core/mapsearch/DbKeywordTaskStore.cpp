/*
 * Forwards each task-storage call to a static DBUtils function; the class holds no state, so what
 * it reads and writes lives behind DBUtils.
 */
#include "DbKeywordTaskStore.h"

#include "storage/DBUtils.h"

KeywordTaskList DbKeywordTaskStore::GetPendingTasks()
{
    return DBUtils::GetAllData_keyword_by_search(std::nullopt, std::nullopt, {}, {}, QStringLiteral("0"));
}

void DbKeywordTaskStore::UpdateKeywords_ERRCount_Byid(int id)
{
    DBUtils::UpdateKeywords_ERRCount_Byid(id);
}

void DbKeywordTaskStore::UpdateKeywords_IsDo_Byid(int id, const QString& isdo)
{
    DBUtils::UpdateKeywords_IsDo_Byid(id, isdo);
}

void DbKeywordTaskStore::FlushAndClose()
{
    DBUtils::FlushAndClose();
}
