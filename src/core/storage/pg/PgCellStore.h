#pragma once

#include "PgLeadStore.h"
#include "storage/KeywordCellStore.h"

#include <memory>
#include <mutex>
#include <vector>

// The map cells of split keyword tasks on the shared server (table keywordcells). A cell is
// claimed by one machine at a time under a lease, as a task is: the machine renews it while it
// searches, a lease that ran out gives the cell back, so a task taken over by another machine
// goes on at its next unsettled cell. Any machine may take a free cell of a pending task, the
// task's holder and machines that found no task of their own alike. Callable from any thread.
class PgCellStore
{
public:
    using Clock = PgLeadStore::Clock;
    using StoredCell = KeywordCellStore::StoredCell;

    // A null clock is the system clock; tests pass their own to let leases run out.
    explicit PgCellStore(PgTarget target, QString machineId = PgLeadStore::DefaultMachineId(),
                         Clock clock = {}, int leaseSeconds = 120);
    // The cells beside a lead store: its server, machine, clock and lease; null for null.
    static std::shared_ptr<PgCellStore> Of(const std::shared_ptr<PgLeadStore>& team);

    const QString& machineId() const { return m_machineId; }

    // Every cell of the task, in the order they were added. First this machine lets go of the
    // cells it settled, renews the one it searches, or else claims the task's lowest free cell.
    // A cell is heldElsewhere unless it is settled and free, or this machine's pending claim.
    StoreRead<QList<StoredCell>> CellsOf(int taskId);
    // Adds the cells the task does not have yet, all in one transaction; answers how many.
    StoreRead<int> AddCells(int taskId, const QList<AreaCells::Cell>& cells);
    // Settles a cell. The claim is kept (its lease renewed) until this machine's next CellsOf of
    // the task, so that nobody calls the task finished before a full cell's quarters are in.
    StoreResult SetCellResult(int cellId, TaskStatus status, int found, int newCount);
    // Extends this machine's lease on a cell; fails when another machine holds it now.
    StoreResult RenewCell(int cellId);
    // Gives back every cell this machine holds.
    StoreResult ReleaseCells();
    StoreRead<KeywordCellStore::Counts> CountCells(const QList<int>& taskIds = {});
    StoreResult DeleteCellsOf(const QList<int>& taskIds);

    // The lowest pending task with a cell nobody holds (or whose lease ran out), none of `skip`;
    // 0 for none.
    StoreRead<int> TaskWithFreeCell(const QList<int>& skip = {});
    // Whether this machine holds a cell of the task or could claim one.
    StoreRead<bool> HasWorkIn(int taskId);

private:
    using Lease = PgConnectionPool::Lease;
    Lease connect(const char* what, StoreResult& failure);
    QString now() const;
    QString leaseEnd() const;

    PgConnectionPool m_pool;
    QString m_machineId;
    Clock m_clock;
    int m_leaseSeconds;
};
