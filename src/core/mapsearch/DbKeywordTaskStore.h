#pragma once

#include "IKeywordTaskStore.h"

// The search driver's task storage in the lead database.
class DbKeywordTaskStore : public IKeywordTaskStore
{
public:
    KeywordTaskList GetPendingTasks() override;
    void UpdateKeywords_ERRCount_Byid(int id) override;
    void UpdateKeywords_IsDo_Byid(int id, const QString& isdo) override;
    void FlushAndClose() override;
};
