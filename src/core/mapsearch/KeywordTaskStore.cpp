#include "KeywordTaskStore.h"

#include "common/Lang.h"
#include "storage/LeadStore.h"
#include "storage/pg/PgCellStore.h"
#include "storage/pg/PgLeadStore.h"

#include <algorithm>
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

// The held tasks no other browser works on first, for the driver searches the first; the
// others only count what is left. With none, the machine claims one, or else joins a split task
// held by another at its free cells, so a crowded task's cells are shared. Nothing to claim or
// join ends this browser's run, though other machines may still hold tasks.
IKeywordTaskStore::Offer KeywordTaskStore::claimedTasks(const std::set<int>& busy)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each browser renews the task it searches. A renewal that fails means the lease ran out
        // and another machine has the task now.
        std::set<int> open;
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (busy.count(*it)) {
                ++it;
            } else if (!m_team->RenewKeywordLease(*it)) {
                it = m_held.erase(it);
            } else {
                open.insert(*it);
                ++it;
            }
        }
        for (auto it = m_joined.begin(); open.empty() && it != m_joined.end();) {
            if (busy.count(*it)) {
                ++it;
                continue;
            }
            const StoreRead<bool> work = m_cells->HasWorkIn(*it);
            throwIfFailed(work.result, "KeywordTaskStore_read_failed",
                          "The keyword tasks could not be read: %1");
            if (work.rows) {
                open.insert(*it);
                ++it;
            } else {
                it = m_joined.erase(it);
            }
        }
        while (open.empty()) {
            const StoreRead<KeywordTaskList> claim = m_team->ClaimKeywordTask();
            throwIfFailed(claim.result, "KeywordTaskStore_read_failed",
                          "The keyword tasks could not be read: %1");
            if (!claim.rows.isEmpty()) {
                // A busy task whose claim an error gave back is its browser's again.
                const int id = claim.rows.first()->Id();
                m_held.insert(id);
                if (!busy.count(id))
                    open.insert(id);
            } else {
                // This machine takes one cell of a task at a time: a task its other browsers
                // work in has none for this one.
                const StoreRead<int> split = m_cells->TaskWithFreeCell(QList<int>(busy.begin(), busy.end()));
                throwIfFailed(split.result, "KeywordTaskStore_read_failed",
                              "The keyword tasks could not be read: %1");
                if (split.rows > 0) {
                    m_joined.insert(split.rows);
                    open.insert(split.rows);
                }
                break;
            }
        }
        const StoreRead<KeywordTaskList> read =
            m_team->SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, TaskStatus::Pending);
        throwIfFailed(read.result, "KeywordTaskStore_read_failed", "The keyword tasks could not be read: %1");
        Offer out;
        KeywordTaskList rest;
        for (const KeywordTaskPtr& t : read.rows)
            (open.count(t->Id()) ? out.pending : rest).append(t);
        out.open = out.pending.size();
        if (out.open == static_cast<qsizetype>(open.size())) {
            out.pending += rest;
            return out;
        }
        // Settled elsewhere in the meantime.
        for (const int id : open) {
            if (std::none_of(read.rows.begin(), read.rows.end(),
                             [id](const KeywordTaskPtr& t) { return t->Id() == id; })) {
                m_held.erase(id);
                m_joined.erase(id);
            }
        }
    }
    return {{}, 0};
}

KeywordTaskList KeywordTaskStore::GetPendingTasks()
{
    if (m_team) {
        Offer offer = claimedTasks({});
        return offer.open > 0 ? offer.pending : KeywordTaskList{};
    }
    StoreRead<KeywordTaskList> read =
        LeadStore::SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, TaskStatus::Pending);
    throwIfFailed(read.result, "KeywordTaskStore_read_failed", "The keyword tasks could not be read: %1");
    return read.rows;
}

IKeywordTaskStore::Offer KeywordTaskStore::OfferTasks(const std::set<int>& busy)
{
    if (m_team)
        return claimedTasks(busy);
    return IKeywordTaskStore::OfferTasks(busy);
}

void KeywordTaskStore::ReleaseTask(int id)
{
    // A release that fails leaves the task to its lease, which runs out soon.
    if (m_team && m_held.erase(id) > 0)
        m_team->ReleaseKeywordTask(id);
}

void KeywordTaskStore::CountKeywordTaskError(int id)
{
    // On the server an error gives the claim back: any machine may try the task again.
    m_held.erase(id);
    throwIfFailed(m_team ? m_team->CountKeywordTaskError(id) : LeadStore::CountKeywordTaskError(id),
                  "KeywordTaskStore_save_failed", "The state of a keyword task could not be saved: %1");
}

void KeywordTaskStore::SetKeywordTaskStatus(int id, TaskStatus status)
{
    m_held.erase(id);
    m_joined.erase(id);
    throwIfFailed(m_team ? m_team->SetKeywordTaskStatus(id, status)
                         : LeadStore::SetKeywordTaskStatus(id, status),
                  "KeywordTaskStore_save_failed", "The state of a keyword task could not be saved: %1");
}

void KeywordTaskStore::FlushAndClose()
{
    // A stopped run's task goes back at once rather than when its lease runs out.
    if (m_team)
        for (const int id : m_held)
            m_team->ReleaseKeywordTask(id);
    if (m_cells)
        m_cells->ReleaseCells();
    m_held.clear();
    m_joined.clear();
    LeadStore::FlushAndClose();
}
