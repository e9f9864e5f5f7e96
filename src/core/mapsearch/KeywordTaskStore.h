#pragma once

#include "IKeywordTaskStore.h"

// The search driver's task storage in the lead database.
class KeywordTaskStore : public IKeywordTaskStore
{
public:
    KeywordTaskList GetPendingTasks() override;
    void CountKeywordTaskError(int id) override;
    void SetKeywordTaskStatus(int id, TaskStatus status) override;
    void FlushAndClose() override;
};
