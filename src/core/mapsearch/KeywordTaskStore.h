#pragma once

#include "IKeywordTaskStore.h"

#include <memory>
#include <set>

class PgCellStore;
class PgLeadStore;

// The search driver's task storage in the lead database.
class KeywordTaskStore : public IKeywordTaskStore
{
public:
    // On a shared server (the chosen LeadStore backend, or `team`), the first pending task is
    // the one this machine holds: claimed for it, its lease renewed at every read. The browsers
    // of one machine each hold their own task (OfferTasks).
    KeywordTaskStore();
    explicit KeywordTaskStore(std::shared_ptr<PgLeadStore> team);

    KeywordTaskList GetPendingTasks() override;
    Offer OfferTasks(const std::set<int>& busy) override;
    void ReleaseTask(int id) override;
    void CountKeywordTaskError(int id) override;
    void SetKeywordTaskStatus(int id, TaskStatus status) override;
    void FlushAndClose() override;

private:
    Offer claimedTasks(const std::set<int>& busy);

    std::shared_ptr<PgLeadStore> m_team;
    std::shared_ptr<PgCellStore> m_cells; // the split tasks' cells on the same server
    std::set<int> m_held; // the tasks this machine holds on the server, one per browser at most
    // Split tasks other machines hold whose free cells this one searches, one a browser at most.
    std::set<int> m_joined;
};
