#pragma once

#include "PgConnection.h"
#include "storage/LeadBackend.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The lead and keyword-task tables on a PostgreSQL server that several machines share. Beside
// LeadStore's operations it hands out work: a keyword task or a batch of merchants is claimed by
// one machine at a time under a lease, which the machine renews while it works; a lease that ran
// out gives the work back, so a machine that died loses nothing.
class PgLeadStore : public LeadBackend
{
public:
    using Clock = std::function<QDateTime()>;

    // The schema version InitializeDatabase brings a server to.
    static int SchemaVersion();
    // This machine's name in claims: host name and process id.
    static QString DefaultMachineId();

    // A null clock is the system clock; tests pass their own to let leases run out.
    explicit PgLeadStore(PgTarget target, QString machineId = DefaultMachineId(), Clock clock = {},
                         int leaseSeconds = 120);

    const QString& machineId() const { return m_machineId; }
    int leaseSeconds() const { return m_leaseSeconds; }
    // Where the store lives and the clock of its leases, for the stores beside it (PgCellStore).
    const PgTarget& target() const { return m_pool.target(); }
    const Clock& clock() const { return m_clock; }
    // Opens one connection: the settings window's connection test.
    StoreResult TestConnection();

    StoreResult InitializeDatabase() override;
    StoreRead<LeadList> InsertLeads(const LeadList& infolist) override;
    StoreRead<LeadList> SearchLeads(const LeadStore::LeadQuery& query, JobProgress* progress) override;
    StoreResult UpdateLead(const Lead& info) override;
    StoreResult UpdateMined(const MinedContacts& mined) override;
    StoreResult SetLeadsStatus(const QList<int>& ids, LeadStatus status) override;
    StoreResult DeleteLeads(const QList<int>& ids) override;
    StoreResult DeleteAllLeads() override;

    StoreResult AddKeywordTasks(const KeywordTaskList& itemlist) override;
    StoreRead<KeywordTaskList> SearchKeywordTasks(const std::optional<QDateTime>& start,
                                                  const std::optional<QDateTime>& end, const QString& keyword,
                                                  const QString& country,
                                                  const std::optional<TaskStatus>& status) override;
    StoreResult ResetKeywordTasks(const QList<int>& ids) override;
    StoreResult DeleteKeywordTasks(const QList<int>& ids) override;
    // Also gives the task's claim back, so that any machine may try it again.
    StoreResult CountKeywordTaskError(int id) override;
    StoreResult SetKeywordTaskStatus(int id, TaskStatus status) override;
    StoreResult FlushAndClose() override;

    // The lowest pending task nobody holds (or whose lease ran out), now held by this machine;
    // no rows: nothing to claim.
    StoreRead<KeywordTaskList> ClaimKeywordTask();
    // Extends this machine's lease; fails when the task is no longer held by this machine.
    StoreResult RenewKeywordLease(int id);
    // Gives a task this machine holds back to the others at once.
    StoreResult ReleaseKeywordTask(int id);
    // Up to `count` merchants waiting for mining (pending, and with deepAnalysis those waiting for
    // the browser pass), now held by this machine.
    StoreRead<QList<MiningTask>> ClaimMiningBatch(int count, bool deepAnalysis = false);
    StoreResult RenewMiningLeases(const QList<int>& ids);
    // Gives back the merchants of `ids` this machine holds and has not mined.
    StoreResult ReleaseMiningBatch(const QList<int>& ids);
    // The records of `ids`, lowest id first.
    StoreRead<LeadList> LeadsByIds(const QList<int>& ids);
    // Clears the claims whose lease ran out; answers how many tasks and merchants went back.
    StoreRead<int> ReturnExpiredLeases();
    // A whole local record, status and mined contacts included; a known unique key or place id
    // is left alone, so copying twice adds nothing. Answers the records added.
    StoreRead<int> CopyLeads(const LeadList& leads);
    // Tasks whose unique key the server already holds are left alone. Answers the tasks added.
    StoreRead<int> CopyKeywordTasks(const KeywordTaskList& tasks);

private:
    using Lease = PgConnectionPool::Lease;
    Lease connect(const char* prefix, StoreResult& failure);
    QString now() const;
    QString leaseEnd() const;
    StoreResult runWrite(const char* prefix, const QString& sql, const PgParams& params);

    PgConnectionPool m_pool;
    QString m_machineId;
    Clock m_clock;
    int m_leaseSeconds;
};
