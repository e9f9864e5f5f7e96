/*
 * Stores the map cells of split tasks in PostgreSQL and shares them between machines through a
 * name and a lease end on each row. CellsOf hands out work: it lets go of settled cells, then
 * renews or claims one pending cell. The caller searches that cell, extends the lease with
 * RenewCell, settles it with SetCellResult, may add smaller cells with AddCells, and calls CellsOf
 * again. Operations borrow a connection from the pool for their own duration, and failures are
 * logged and returned as a StoreResult.
 */
#include "PgCellStore.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "storage/StatusCodes.h"

namespace {

const char* const Prefix = "[keywordcells] ";

StoreResult fail(const char* what, const QString& error)
{
    Diag::Line(QString::fromLatin1(Prefix) + QString::fromLatin1(what) + QStringLiteral(": ") + error);
    return StoreResult::Failed(error);
}

// Builds a PostgreSQL array literal that travels as one bound parameter: 3 and 7 give "{3,7}". An
// empty list gives "{}", which is a valid array without elements.
QString idArray(const QList<int>& ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (const int id : ids)
        parts << QString::number(id);
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Exact in both directions: the server prints the shortest text that reads back the same value.
QString real(double v)
{
    // Seventeen significant digits identify any double, so a centre does not drift when a cell is
    // stored and read again.
    return QString::number(v, 'g', 17);
}

QString pending()
{
    return StatusCodes::Code(TaskStatus::Pending);
}

// Deadlocks and serialization failures between machines are retried: the other side has won.
bool retryable(const QString& sqlState)
{
    return sqlState == QLatin1String("40P01") || sqlState == QLatin1String("40001");
}

// Counts the first try as well, so a transaction is repeated three times at most, without a pause
// between.
constexpr int Attempts = 4;

} // namespace

// A pooled connection, given back when the operation ends; a broken one is dropped.
PgCellStore::PgCellStore(PgTarget target, QString machineId, Clock clock, int leaseSeconds)
    : m_pool(std::move(target)), m_machineId(std::move(machineId)), m_clock(std::move(clock)),
      m_leaseSeconds(leaseSeconds)
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

std::shared_ptr<PgCellStore> PgCellStore::Of(const std::shared_ptr<PgLeadStore>& team)
{
    if (!team)
        return {};
    // One program has one team store; its cells keep their connections between calls.
    static std::mutex lock;
    // Weak, so that this cache does not keep a closed lead store alive. Once that store is gone,
    // lock() gives null, which differs from any team that gets this far.
    static std::weak_ptr<PgLeadStore> lastTeam;
    static std::shared_ptr<PgCellStore> lastCells;
    const std::lock_guard guard(lock);
    if (lastTeam.lock() != team || !lastCells) {
        // Callers that still hold the previous cell store keep it through their own shared_ptr;
        // only the cache moves on.
        lastCells = std::make_shared<PgCellStore>(team->target(), team->machineId(), team->clock(),
                                                  team->leaseSeconds());
        lastTeam = team;
    }
    return lastCells;
}

// On an empty lease the reason is already logged and stands in `failure`; the caller must test the
// lease before using it.
PgCellStore::Lease PgCellStore::connect(const char* what, StoreResult& failure)
{
    QString error;
    Lease db = m_pool.take(error);
    if (!db)
        failure = fail(what, error);
    return db;
}

// UTC text with milliseconds, taken from the machine's clock and not the server's. Machines
// compare these times with leases that others wrote, so their clocks have to agree to well within
// the lease length.
QString PgCellStore::now() const
{
    return m_clock().toUTC().toString(Qt::ISODateWithMs);
}

QString PgCellStore::leaseEnd() const
{
    return m_clock().toUTC().addSecs(m_leaseSeconds).toString(Qt::ISODateWithMs);
}

// The three updates and the read share one transaction, so the list returned fits the claim just
// made. Each attempt starts again from BEGIN, because a failed statement makes the server refuse
// the rest of its transaction.
StoreRead<QList<PgCellStore::StoredCell>> PgCellStore::CellsOf(int taskId)
{
    StoreResult failure;
    Lease db = connect("read", failure);
    if (!db)
        return {{}, failure};
    const QString task = QString::number(taskId);
    const QString at = now();
    const QString until = leaseEnd();
    QString error;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (!db->run(QStringLiteral("BEGIN")))
            return {{}, fail("read", db->lastError())};
        // A settled cell's quarters are in by now: its claim has done its work.
        PgResult r = db->exec(QStringLiteral("UPDATE keywordcells SET claimed_by=NULL, lease_until=NULL "
                                             "WHERE taskid=$1::integer AND claimed_by=$2 AND isdo<>$3"),
                              {task, m_machineId, pending()});
        // Still ours if nobody took it after a lapse: whoever claims a cell writes its name.
        if (r.ok())
            r = db->exec(QStringLiteral("UPDATE keywordcells SET lease_until=$1::timestamptz "
                                        "WHERE taskid=$2::integer AND claimed_by=$3 AND isdo=$4"),
                         {until, task, m_machineId, pending()});
        // No row renewed means that this machine has no pending cell in the task, so it takes one.
        // SKIP LOCKED passes over a row that another machine is claiming at this moment: if cells
        // 4 and 5 are free and 4 is locked, 5 is taken without waiting. When nothing is free, no
        // row changes and the call still succeeds.
        if (r.ok() && r.affected() == 0)
            r = db->exec(
                QStringLiteral("UPDATE keywordcells SET claimed_by=$1, lease_until=$2::timestamptz "
                               "WHERE id = (SELECT id FROM keywordcells WHERE taskid=$3::integer "
                               "AND isdo=$4 AND (lease_until IS NULL OR lease_until < $5::timestamptz) "
                               "ORDER BY id FOR UPDATE SKIP LOCKED LIMIT 1)"),
                {m_machineId, until, task, pending(), at});
        // The tenth column becomes heldElsewhere. For a pending cell it is true unless the claim
        // is ours; IS DISTINCT FROM also yields true for a NULL name, so a free cell not claimed
        // in this call counts as well. For a settled cell it is true while a claim's lease runs,
        // and since ours were cleared above, that claim is another machine's.
        if (r.ok())
            r = db->exec(QStringLiteral("SELECT id, taskid, latitude, longitude, sidekm, depth, isdo, found, "
                                        "newcount, CASE WHEN isdo=$2 THEN claimed_by IS DISTINCT FROM $3 "
                                        "ELSE claimed_by IS NOT NULL AND lease_until >= $4::timestamptz END "
                                        "FROM keywordcells WHERE taskid=$1::integer ORDER BY id"),
                         {task, pending(), m_machineId, at});
        // The rows are already in this process's memory, so they can be read after COMMIT; nothing
        // is returned from a transaction that did not commit.
        if (r.ok() && db->run(QStringLiteral("COMMIT"))) {
            QList<StoredCell> cells;
            cells.reserve(r.rows());
            for (int i = 0; i < r.rows(); ++i) {
                StoredCell c;
                c.id = r.number(i, 0);
                c.taskId = r.number(i, 1);
                c.cell.centre = {r.text(i, 2).toDouble(), r.text(i, 3).toDouble()};
                c.cell.sideKm = r.text(i, 4).toDouble();
                c.cell.depth = r.number(i, 5);
                c.status = StatusCodes::TaskStatusOf(r.text(i, 6));
                c.found = r.number(i, 7);
                c.newCount = r.number(i, 8);
                c.heldElsewhere = r.text(i, 9) == QLatin1String("t");
                cells.append(c);
            }
            return {cells, {}};
        }
        // If the last statement succeeded, it was COMMIT that failed, and then the reason is on
        // the connection instead of in the result.
        error = r.ok() ? db->lastError() : r.error();
        // Ends the aborted transaction, so that the next attempt, or the next user of this pooled
        // connection, can begin a new one.
        db->run(QStringLiteral("ROLLBACK"));
        if (!retryable(r.sqlState()))
            break;
    }
    return {{}, fail("read", error)};
}

StoreRead<int> PgCellStore::AddCells(int taskId, const QList<AreaCells::Cell>& cells)
{
    if (cells.isEmpty())
        return {0, {}};
    StoreResult failure;
    Lease db = connect("add", failure);
    if (!db)
        return {0, failure};
    // Taken once before the loop, so the cells of one call carry the same time even after a retry.
    const QString createdon = OrnUtils::GetLocalTimeString();
    QString error;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (!db->run(QStringLiteral("BEGIN")))
            return {0, fail("add", db->lastError())};
        // Starts at zero on each attempt, since a rollback undoes the rows counted before it.
        int added = 0;
        PgResult r;
        for (const AreaCells::Cell& c : cells) {
            // A cell that exists already conflicts with the unique index on task, depth and
            // rounded centre, and counts as 0. Latitudes 48.1234561 and 48.1234564 both round to
            // 48123456 millionths, so with the same task, depth and longitude they are one cell.
            r = db->exec(
                QStringLiteral("INSERT INTO keywordcells (taskid, latitude, longitude, sidekm, depth, "
                               "isdo, createdon) VALUES ($1::integer, $2::double precision, "
                               "$3::double precision, $4::double precision, $5::integer, $6, $7) "
                               "ON CONFLICT DO NOTHING"),
                {QString::number(taskId), real(c.centre.latitude), real(c.centre.longitude), real(c.sideKm),
                 QString::number(c.depth), pending(), createdon});
            if (!r.ok())
                break;
            added += r.affected();
        }
        if (r.ok() && db->run(QStringLiteral("COMMIT")))
            return {added, {}};
        error = r.ok() ? db->lastError() : r.error();
        db->run(QStringLiteral("ROLLBACK"));
        if (!retryable(r.sqlState()))
            break;
    }
    return {0, fail("add", error)};
}

StoreResult PgCellStore::SetCellResult(int cellId, TaskStatus status, int found, int newCount)
{
    const QString code = StatusCodes::Code(status);
    // A null code would be bound as SQL NULL, which the isdo column does not accept; stopping here
    // gives a clearer reason and needs no connection.
    if (code.isNull())
        return fail("settle", QStringLiteral("no code for an unknown status"));
    StoreResult failure;
    Lease db = connect("settle", failure);
    if (!db)
        return failure;
    // Result and claim are written in one statement, so there is no moment at which the cell is
    // settled but unheld. HasWorkIn relies on that name to keep the task open until the smaller
    // cells are added.
    const PgResult r = db->exec(
        QStringLiteral(
            "UPDATE keywordcells SET isdo=$1, found=$2::integer, newcount=$3::integer, updatedon=$4, "
            "claimed_by=$5, lease_until=$6::timestamptz WHERE id=$7::integer"),
        {code, QString::number(found), QString::number(newCount), OrnUtils::GetLocalTimeString(), m_machineId,
         leaseEnd(), QString::number(cellId)});
    return r.ok() ? StoreResult{} : fail("settle", r.error());
}

StoreResult PgCellStore::RenewCell(int cellId)
{
    StoreResult failure;
    Lease db = connect("lease", failure);
    if (!db)
        return failure;
    // The lease end is not tested, so a lapsed claim can still be renewed as long as the row bears
    // this machine's name.
    const PgResult r = db->exec(QStringLiteral("UPDATE keywordcells SET lease_until=$1::timestamptz "
                                               "WHERE id=$2::integer AND claimed_by=$3"),
                                {leaseEnd(), QString::number(cellId), m_machineId});
    if (!r.ok())
        return fail("lease", r.error());
    // No changed row means that the name is gone or replaced, or the cell was deleted; the caller
    // has lost its right to the cell.
    if (r.affected() != 1)
        return fail("lease", QStringLiteral("cell %1 is no longer held by %2").arg(cellId).arg(m_machineId));
    return {};
}

StoreResult PgCellStore::ReleaseCells()
{
    StoreResult failure;
    Lease db = connect("lease", failure);
    if (!db)
        return failure;
    // There is no test of isdo, so settled cells whose claim was kept are let go together with
    // pending ones.
    const PgResult r = db->exec(
        QStringLiteral("UPDATE keywordcells SET claimed_by=NULL, lease_until=NULL WHERE claimed_by=$1"),
        {m_machineId});
    return r.ok() ? StoreResult{} : fail("lease", r.error());
}

StoreRead<KeywordCellStore::Counts> PgCellStore::CountCells(const QList<int>& taskIds)
{
    StoreResult failure;
    Lease db = connect("count", failure);
    if (!db)
        return {{}, failure};
    // One scan gives both numbers: the settled cells through FILTER, then all of them.
    QString sql = QStringLiteral("SELECT COUNT(*) FILTER (WHERE isdo <> $1), COUNT(*) FROM keywordcells");
    PgParams params{pending()};
    // An empty list counts the cells of all tasks. The second parameter is added only together
    // with its placeholder, because the server rejects a statement whose values and placeholders
    // differ in number.
    if (!taskIds.isEmpty()) {
        sql += QStringLiteral(" WHERE taskid = ANY($2::integer[])");
        params << idArray(taskIds);
    }
    const PgResult r = db->exec(sql, params);
    if (!r.ok() || r.rows() != 1)
        return {{}, fail("count", r.error())};
    return {{r.number(0, 0), r.number(0, 1)}, {}};
}

StoreResult PgCellStore::DeleteCellsOf(const QList<int>& taskIds)
{
    // Here an empty list means nothing to delete, unlike in CountCells, where it stands for all
    // tasks.
    if (taskIds.isEmpty())
        return {};
    StoreResult failure;
    Lease db = connect("delete", failure);
    if (!db)
        return failure;
    const PgResult r = db->exec(QStringLiteral("DELETE FROM keywordcells WHERE taskid = ANY($1::integer[])"),
                                {idArray(taskIds)});
    return r.ok() ? StoreResult{} : fail("delete", r.error());
}

StoreRead<int> PgCellStore::TaskWithFreeCell(const QList<int>& skip)
{
    StoreResult failure;
    Lease db = connect("read", failure);
    if (!db)
        return {0, failure};
    // One parameter serves both isdo tests because tasks and cells share the task codes. With an
    // empty skip list, "<> ALL" of an empty array is true for each row, so nothing is left out.
    const PgResult r = db->exec(
        QStringLiteral(
            "SELECT c.taskid FROM keywordcells c JOIN keywordlist k ON k.id = c.taskid "
            "WHERE k.isdo=$1 AND c.isdo=$1 AND (c.lease_until IS NULL OR c.lease_until < $2::timestamptz) "
            "AND c.taskid <> ALL($3::integer[]) ORDER BY c.taskid LIMIT 1"),
        {pending(), now(), idArray(skip)});
    if (!r.ok())
        return {0, fail("read", r.error())};
    // 0 can stand for none because the SERIAL ids start at 1.
    return {r.rows() > 0 ? r.number(0, 0) : 0, {}};
}

StoreRead<bool> PgCellStore::HasWorkIn(int taskId)
{
    StoreResult failure;
    Lease db = connect("read", failure);
    if (!db)
        return {false, failure};
    // The first branch asks only for this machine's name, so a cell it has settled but not yet let
    // go counts as work too. The second asks for a pending cell whose lease is absent or over.
    // Nothing is claimed here; another machine may be quicker, and CellsOf decides.
    const PgResult r =
        db->exec(QStringLiteral(
                     "SELECT EXISTS (SELECT 1 FROM keywordcells WHERE taskid=$1::integer AND (claimed_by=$2 "
                     "OR (isdo=$3 AND (lease_until IS NULL OR lease_until < $4::timestamptz))))"),
                 {QString::number(taskId), m_machineId, pending(), now()});
    if (!r.ok())
        return {false, fail("read", r.error())};
    return {r.text(0, 0) == QLatin1String("t"), {}};
}
