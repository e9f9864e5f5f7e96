#pragma once

#include "IKeywordTaskStore.h"

#include <memory>

class PgCellStore;
class PgLeadStore;

// The search driver's task storage in the lead database.
class KeywordTaskStore : public IKeywordTaskStore
{
public:
    // On a shared server (the chosen LeadStore backend, or `team`), the first pending task is
    // the one this machine holds: claimed for it, its lease renewed at every read.
    KeywordTaskStore();
    explicit KeywordTaskStore(std::shared_ptr<PgLeadStore> team);

    KeywordTaskList GetPendingTasks() override;
    void CountKeywordTaskError(int id) override;
    void SetKeywordTaskStatus(int id, TaskStatus status) override;
    void FlushAndClose() override;

private:
    KeywordTaskList claimedTasks();

    std::shared_ptr<PgLeadStore> m_team;
    std::shared_ptr<PgCellStore> m_cells; // the split tasks' cells on the same server
    int m_heldId = 0;
    int m_joinedId = 0; // a split task another machine holds, whose free cells this one searches
};
