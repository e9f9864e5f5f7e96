#include "KeywordTaskStore.h"

#include "storage/LeadStore.h"

KeywordTaskList KeywordTaskStore::GetPendingTasks()
{
    return LeadStore::SearchKeywordTaskRows(std::nullopt, std::nullopt, {}, {}, TaskStatus::Pending);
}

void KeywordTaskStore::CountKeywordTaskError(int id)
{
    LeadStore::CountKeywordTaskError(id);
}

void KeywordTaskStore::SetKeywordTaskStatus(int id, TaskStatus status)
{
    LeadStore::SetKeywordTaskStatus(id, status);
}

void KeywordTaskStore::FlushAndClose()
{
    LeadStore::FlushAndClose();
}
