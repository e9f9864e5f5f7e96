/*
 * Decides whether lead storage calls go to a backend installed at run time or to LeadStore's own
 * functions. UseBackend stores the choice, Backend hands out a shared copy of it, and LocalBackend
 * returns an adapter that forwards to LeadStore. The adapter sets a thread-local flag around its
 * calls, and Backend answers null while that flag is set. A forwarded call that asks for the
 * backend is therefore not sent round again.
 */
#include "LeadBackend.h"
#include "LeadStore.h"

#include <mutex>

namespace {

// Created on first use, so it also works for calls made while other static objects are still being
// built. It guards the pointer in chosen().
std::mutex& backendLock()
{
    static std::mutex m;
    return m;
}

// Hold backendLock() while using the returned reference: one thread may assign the pointer while
// another copies it. It starts out null, meaning no backend was chosen.
std::shared_ptr<LeadBackend>& chosen()
{
    static std::shared_ptr<LeadBackend> backend;
    return backend;
}

// Set while the local adapter calls LeadStore, so that its calls reach the files and not the
// chosen backend again.
thread_local bool inLocalCall = false;

class LocalCall
{
public:
    // Keeps the previous value so that guards can nest. An outer guard saves false and sets true,
    // an inner one saves true and puts true back, and only the outer one returns the flag to
    // false.
    LocalCall() : m_outer(inLocalCall) { inLocalCall = true; }
    ~LocalCall() { inLocalCall = m_outer; }
    LocalCall(const LocalCall&) = delete;
    LocalCall& operator=(const LocalCall&) = delete;

private:
    bool m_outer;
};

// A new override needs the same guard, held until the forwarded call has returned. The flag
// belongs to the calling thread and does not follow work handed to another thread.
class LocalLeadBackend : public LeadBackend
{
public:
    StoreResult InitializeDatabase() override
    {
        const LocalCall local;
        return LeadStore::InitializeDatabase();
    }
    StoreRead<LeadList> InsertLeads(const LeadList& infolist) override
    {
        const LocalCall local;
        return LeadStore::InsertLeads(infolist);
    }
    StoreRead<LeadList> SearchLeads(const LeadStore::LeadQuery& query, JobProgress* progress) override
    {
        const LocalCall local;
        return LeadStore::SearchLeads(query, progress);
    }
    StoreResult UpdateLead(const Lead& info) override
    {
        const LocalCall local;
        return LeadStore::UpdateLead(info);
    }
    StoreResult UpdateMined(const MinedContacts& mined) override
    {
        const LocalCall local;
        return LeadStore::UpdateMined(mined);
    }
    StoreResult SetLeadsStatus(const QList<int>& ids, LeadStatus status) override
    {
        const LocalCall local;
        return LeadStore::SetLeadsStatus(ids, status);
    }
    StoreResult DeleteLeads(const QList<int>& ids) override
    {
        const LocalCall local;
        return LeadStore::DeleteLeads(ids);
    }
    StoreResult DeleteAllLeads() override
    {
        const LocalCall local;
        return LeadStore::DeleteAllLeads();
    }
    StoreResult AddKeywordTasks(const KeywordTaskList& itemlist) override
    {
        const LocalCall local;
        return LeadStore::AddKeywordTasks(itemlist);
    }
    StoreRead<KeywordTaskList> SearchKeywordTasks(const std::optional<QDateTime>& start,
                                                  const std::optional<QDateTime>& end, const QString& keyword,
                                                  const QString& country,
                                                  const std::optional<TaskStatus>& status) override
    {
        const LocalCall local;
        return LeadStore::SearchKeywordTasks(start, end, keyword, country, status);
    }
    StoreResult ResetKeywordTasks(const QList<int>& ids) override
    {
        const LocalCall local;
        return LeadStore::ResetKeywordTasks(ids);
    }
    StoreResult DeleteKeywordTasks(const QList<int>& ids) override
    {
        const LocalCall local;
        return LeadStore::DeleteKeywordTasks(ids);
    }
    StoreResult CountKeywordTaskError(int id) override
    {
        const LocalCall local;
        return LeadStore::CountKeywordTaskError(id);
    }
    StoreResult SetKeywordTaskStatus(int id, TaskStatus status) override
    {
        const LocalCall local;
        return LeadStore::SetKeywordTaskStatus(id, status);
    }
    StoreResult FlushAndClose() override
    {
        const LocalCall local;
        return LeadStore::FlushAndClose();
    }
};

} // namespace

void LeadStore::UseBackend(std::shared_ptr<LeadBackend> backend)
{
    // The assignment releases the previous backend while the lock is held. If that was its last
    // owner, its destructor runs here and must not call UseBackend or Backend, as the mutex is not
    // recursive.
    const std::lock_guard lock(backendLock());
    chosen() = std::move(backend);
}

std::shared_ptr<LeadBackend> LeadStore::Backend()
{
    if (inLocalCall)
        return {};
    const std::lock_guard lock(backendLock());
    // The copy is made before the lock is released. A caller can finish with its backend even if
    // UseBackend replaces it meanwhile.
    return chosen();
}

std::shared_ptr<LeadBackend> LeadStore::LocalBackend()
{
    static const auto local = std::make_shared<LocalLeadBackend>();
    return local;
}
