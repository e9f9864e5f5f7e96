#include "KeywordTaskStore.h"

#include "common/Lang.h"
#include "storage/LeadStore.h"
#include "storage/pg/PgCellStore.h"
#include "storage/pg/PgLeadStore.h"

#include <stdexcept>

namespace {
// A run that went on past a failed read or write would report no pending tasks, or search the
// same task for ever: it ends with the store's reason instead.
void throwIfFailed(const StoreResult& result, const char* key, const char* fallback)
{
    if (!result)
        throw std::runtime_error(
            Lang::T(QString::fromLatin1(key), QString::fromUtf8(fallback)).arg(result.error).toStdString());
}
} // namespace

KeywordTaskStore::KeywordTaskStore()
    : m_team(std::dynamic_pointer_cast<PgLeadStore>(LeadStore::Backend())), m_cells(PgCellStore::Of(m_team))
{
}

KeywordTaskStore::KeywordTaskStore(std::shared_ptr<PgLeadStore> team)
    : m_team(std::move(team)), m_cells(PgCellStore::Of(m_team))
{
}

// The held task first, for the driver searches the first; the others only count what is left.
// With no task to claim, the machine joins a split task held by another at its free cells, so a
// crowded task's cells are shared. Nothing to claim or join ends this machine's run, though other
// machines may still hold tasks.
KeywordTaskList KeywordTaskStore::claimedTasks()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A renewal that fails means the lease ran out and another machine has the task now.
        if (m_heldId > 0 && !m_team->RenewKeywordLease(m_heldId))
            m_heldId = 0;
        if (m_heldId <= 0 && m_joinedId > 0) {
            const StoreRead<bool> work = m_cells->HasWorkIn(m_joinedId);
            throwIfFailed(work.result, "KeywordTaskStore_read_failed",
                          "The keyword tasks could not be read: %1");
            if (!work.rows)
                m_joinedId = 0;
        }
        if (m_heldId <= 0 && m_joinedId <= 0) {
            const StoreRead<KeywordTaskList> claim = m_team->ClaimKeywordTask();
            throwIfFailed(claim.result, "KeywordTaskStore_read_failed",
                          "The keyword tasks could not be read: %1");
            if (!claim.rows.isEmpty()) {
                m_heldId = claim.rows.first()->Id();
            } else {
                const StoreRead<int> open = m_cells->TaskWithFreeCell();
                throwIfFailed(open.result, "KeywordTaskStore_read_failed",
                              "The keyword tasks could not be read: %1");
                if (open.rows <= 0)
                    return {};
                m_joinedId = open.rows;
            }
        }
        const int first = m_heldId > 0 ? m_heldId : m_joinedId;
        const StoreRead<KeywordTaskList> read =
            m_team->SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, TaskStatus::Pending);
        throwIfFailed(read.result, "KeywordTaskStore_read_failed", "The keyword tasks could not be read: %1");
        KeywordTaskList out;
        for (const KeywordTaskPtr& t : read.rows)
            if (t->Id() == first)
                out.prepend(t);
            else
                out.append(t);
        if (!out.isEmpty() && out.first()->Id() == first)
            return out;
        m_heldId = 0; // settled elsewhere in the meantime
        m_joinedId = 0;
    }
    return {};
}

KeywordTaskList KeywordTaskStore::GetPendingTasks()
{
    if (m_team)
        return claimedTasks();
    StoreRead<KeywordTaskList> read =
        LeadStore::SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, TaskStatus::Pending);
    throwIfFailed(read.result, "KeywordTaskStore_read_failed", "The keyword tasks could not be read: %1");
    return read.rows;
}

void KeywordTaskStore::CountKeywordTaskError(int id)
{
    // On the server an error gives the claim back: any machine may try the task again.
    if (id == m_heldId)
        m_heldId = 0;
    throwIfFailed(m_team ? m_team->CountKeywordTaskError(id) : LeadStore::CountKeywordTaskError(id),
                  "KeywordTaskStore_save_failed", "The state of a keyword task could not be saved: %1");
}

void KeywordTaskStore::SetKeywordTaskStatus(int id, TaskStatus status)
{
    if (id == m_heldId)
        m_heldId = 0;
    if (id == m_joinedId)
        m_joinedId = 0;
    throwIfFailed(m_team ? m_team->SetKeywordTaskStatus(id, status)
                         : LeadStore::SetKeywordTaskStatus(id, status),
                  "KeywordTaskStore_save_failed", "The state of a keyword task could not be saved: %1");
}

void KeywordTaskStore::FlushAndClose()
{
    // A stopped run's task goes back at once rather than when its lease runs out.
    if (m_team && m_heldId > 0)
        m_team->ReleaseKeywordTask(m_heldId);
    if (m_cells)
        m_cells->ReleaseCells();
    m_heldId = 0;
    m_joinedId = 0;
    LeadStore::FlushAndClose();
}
