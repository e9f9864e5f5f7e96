#include "KeywordTaskStore.h"

#include "storage/LeadStore.h"

KeywordTaskList KeywordTaskStore::GetPendingTasks()
{
    return LeadStore::SearchKeywordTaskRows(std::nullopt, std::nullopt, {}, {}, QStringLiteral("0"));
}

void KeywordTaskStore::CountKeywordTaskError(int id)
{
    LeadStore::CountKeywordTaskError(id);
}

void KeywordTaskStore::SetKeywordTaskStatus(int id, const QString& isdo)
{
    LeadStore::SetKeywordTaskStatus(id, isdo);
}

void KeywordTaskStore::FlushAndClose()
{
    LeadStore::FlushAndClose();
}
