/*
 * Keeps the area cells of keyword tasks, with their status and result counts, in whichever store
 * is in use. The operations ask server() first: with a shared store the call is passed to its
 * PgCellStore, otherwise it opens a connection of its own to the local file. Local writers hold
 * LeadStore::WriteLock from before opening until they are done, while CellsOf and CountCells take
 * no lock. Cells enter as Pending through AddCells, are settled one at a time by SetCellResult,
 * tallied by CountCells and removed by task through DeleteCellsOf.
 */
#include "KeywordCellStore.h"

#include "common/Diag.h"
#include "common/OrnUtils.h"
#include "storage/LeadStore.h"
#include "storage/pg/PgCellStore.h"
#include "storage/SqlCipherConnection.h"
#include "storage/StatusCodes.h"

namespace KeywordCellStore {

namespace {

using Step = SqlCipherStatement::StepResult;

// Both statements carry IF NOT EXISTS, because this text runs each time open is called. updatedon
// stays NULL until SetCellResult writes to the row, and the index serves the lookups by taskid.
const char* const CreateKeywordcells =
    "CREATE TABLE IF NOT EXISTS keywordcells ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "taskid INTEGER NOT NULL, "
    "latitude REAL NOT NULL, "
    "longitude REAL NOT NULL, "
    "sidekm REAL NOT NULL, "
    "depth INTEGER NOT NULL, "
    "isdo TEXT NOT NULL DEFAULT '0', "
    "found INTEGER NOT NULL DEFAULT 0, "
    "newcount INTEGER NOT NULL DEFAULT 0, "
    "createdon TEXT NOT NULL, "
    "updatedon TEXT);"
    "CREATE INDEX IF NOT EXISTS idx_keywordcells_taskid ON keywordcells (taskid);";

// Logs the failure and builds the result in one go. Callers pass the error text before running
// more SQL on the connection, which could replace it.
StoreResult fail(const char* what, const QString& error)
{
    Diag::Line(QStringLiteral("[keywordcells] %1: %2").arg(QLatin1String(what), error));
    return StoreResult::Failed(error);
}

// Every operation makes sure of the table: a database from before the area split has none.
bool open(SqlCipherConnection& db)
{
    // As a consequence, even the reading operations may write to a file that lacks the table.
    return LeadStore::OpenConnection(db) && db.exec(QString::fromLatin1(CreateKeywordcells));
}

// The chosen shared store's cells; null for the local file.
std::shared_ptr<PgCellStore> server()
{
    // The cast gives null when the backend is not a PgLeadStore. Nothing is cached here: each
    // operation asks again and holds the pointer while it uses it.
    return PgCellStore::Of(std::dynamic_pointer_cast<PgLeadStore>(LeadStore::Backend()));
}

// Turns 3 and 7 into "3,7". An empty list would give IN (), so both callers deal with that case
// beforehand.
QString idList(const QList<int>& ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (const int id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

} // namespace

QString CreateTableSql()
{
    return QString::fromLatin1(CreateKeywordcells);
}

StoreResult Initialize()
{
    if (server())
        return {}; // the server's schema has the table

    SqlCipherConnection db;
    const std::lock_guard lock(LeadStore::WriteLock());
    if (!open(db))
        return fail("create", db.lastError());
    return {};
}

StoreRead<QList<StoredCell>> CellsOf(int taskId)
{
    if (const auto cells = server())
        return cells->CellsOf(taskId);

    StoreRead<QList<StoredCell>> out;
    SqlCipherConnection db;
    if (!open(db)) {
        out.result = fail("read", db.lastError());
        return out;
    }
    // Ids grow with each insert, so this order is the order in which the cells were added.
    auto st = db.prepare(QStringLiteral("SELECT id, taskid, latitude, longitude, sidekm, depth, isdo, found, "
                                        "newcount FROM keywordcells WHERE taskid = @taskid ORDER BY id"));
    // A failed prepare leaves its error on the connection, a failed bind on the statement, hence
    // the two sources.
    if (!st.isValid() || !st.bind("@taskid", static_cast<std::int64_t>(taskId))) {
        out.result = fail("read", st.isValid() ? st.lastError() : db.lastError());
        return out;
    }
    for (;;) {
        const Step r = st.step();
        if (r == Step::Done)
            return out;
        // Rows read before the error stay in out.rows, so a caller must look at result before
        // using them.
        if (r == Step::Error) {
            out.result = fail("read", st.lastError());
            return out;
        }
        StoredCell c;
        c.id = st.columnInt(0);
        c.taskId = st.columnInt(1);
        c.cell.centre = {st.columnDouble(2), st.columnDouble(3)};
        c.cell.sideKm = st.columnDouble(4);
        c.cell.depth = st.columnInt(5);
        c.status = StatusCodes::TaskStatusOf(st.columnText(6));
        c.found = st.columnInt(7);
        c.newCount = st.columnInt(8);
        out.rows.append(c);
    }
}

StoreResult AddCells(int taskId, const QList<AreaCells::Cell>& cells)
{
    // An empty list goes to neither store; it falls through to the check below and counts as
    // success.
    if (const auto store = server(); store && !cells.isEmpty())
        return store->AddCells(taskId, cells).result;

    if (cells.isEmpty())
        return {};
    SqlCipherConnection db;
    const std::lock_guard lock(LeadStore::WriteLock());
    // IMMEDIATE takes SQLite's write lock at the start rather than at the first insert. The
    // transaction makes the batch all or nothing, so a task is never left with only some of these
    // cells.
    if (!open(db) || !db.exec(QStringLiteral("BEGIN IMMEDIATE;")))
        return fail("add", db.lastError());
    QString error;
    {
        // The inner block ends the statement's life before COMMIT or ROLLBACK runs.
        auto st = db.prepare(QStringLiteral(
            "INSERT INTO keywordcells (taskid, latitude, longitude, sidekm, depth, isdo, createdon) "
            "VALUES (@taskid, @lat, @lng, @side, @depth, @isdo, @createdon)"));
        if (!st.isValid())
            error = db.lastError();
        // Read once, so that all cells of a batch carry the same creation time.
        const QString createdon = OrnUtils::GetLocalTimeString();
        for (const AreaCells::Cell& c : cells) {
            if (!error.isEmpty())
                break;
            // SQLite refuses new bindings on a statement that has been stepped and not reset, and
            // this one is reused for each cell.
            st.reset();
            const bool bound =
                st.bind("@taskid", static_cast<std::int64_t>(taskId)) &&
                st.bindDouble("@lat", c.centre.latitude) && st.bindDouble("@lng", c.centre.longitude) &&
                st.bindDouble("@side", c.sideKm) && st.bind("@depth", static_cast<std::int64_t>(c.depth)) &&
                st.bind("@isdo", StatusCodes::Code(TaskStatus::Pending)) && st.bind("@createdon", createdon);
            if (!bound || st.step() == Step::Error)
                error = st.lastError();
        }
    }
    // A COMMIT that fails falls through to the rollback as well; error is then empty and the
    // reason is on the connection.
    if (error.isEmpty() && db.exec(QStringLiteral("COMMIT;")))
        return {};
    // Built before ROLLBACK, which could overwrite the connection's last error.
    const StoreResult failed = fail("add", error.isEmpty() ? db.lastError() : error);
    db.exec(QStringLiteral("ROLLBACK;"));
    return failed;
}

StoreResult SetCellResult(int cellId, TaskStatus status, int found, int newCount)
{
    if (const auto cells = server())
        return cells->SetCellResult(cellId, status, found, newCount);

    // A status without a code is turned away before the file is opened, so it never reaches isdo.
    const QString code = StatusCodes::Code(status);
    if (code.isNull())
        return fail("settle", QStringLiteral("no code for an unknown status"));
    SqlCipherConnection db;
    const std::lock_guard lock(LeadStore::WriteLock());
    if (!open(db))
        return fail("settle", db.lastError());
    // The counts replace the stored ones and are not added to them. An id that matches no row
    // changes nothing and still answers success.
    auto st =
        db.prepare(QStringLiteral("UPDATE keywordcells SET isdo = @isdo, found = @found, newcount = @new, "
                                  "updatedon = @updatedon WHERE id = @id"));
    if (!st.isValid())
        return fail("settle", db.lastError());
    if (!st.bind("@isdo", code) || !st.bind("@found", static_cast<std::int64_t>(found)) ||
        !st.bind("@new", static_cast<std::int64_t>(newCount)) ||
        !st.bind("@updatedon", OrnUtils::GetLocalTimeString()) ||
        !st.bind("@id", static_cast<std::int64_t>(cellId)) || st.step() == Step::Error)
        return fail("settle", st.lastError());
    return {};
}

// An empty list counts the cells of all tasks in the local file. Done means any status but
// Pending, whatever the outcome: of three cells with one pending, done is 2 and total is 3.
StoreRead<Counts> CountCells(const QList<int>& taskIds)
{
    if (const auto cells = server())
        return cells->CountCells(taskIds);

    StoreRead<Counts> out;
    SqlCipherConnection db;
    if (!open(db)) {
        out.result = fail("count", db.lastError());
        return out;
    }
    // Ids are numbers from the store itself, joined as text; nothing of a user's reaches the SQL.
    QString sql = QStringLiteral(
        "SELECT SUM(CASE WHEN isdo <> @pending THEN 1 ELSE 0 END), COUNT(*) FROM keywordcells");
    if (!taskIds.isEmpty())
        sql += QStringLiteral(" WHERE taskid IN (") + idList(taskIds) + QLatin1Char(')');
    auto st = db.prepare(sql);
    // An aggregate without GROUP BY yields exactly one row even when no cell matches, so anything
    // but Row is an error.
    if (!st.isValid() || !st.bind("@pending", StatusCodes::Code(TaskStatus::Pending)) ||
        st.step() != Step::Row) {
        out.result = fail("count", st.isValid() ? st.lastError() : db.lastError());
        return out;
    }
    // SUM over no rows is NULL where COUNT gives 0, so for tasks without cells this depends on how
    // columnInt reads NULL.
    out.rows.done = st.columnInt(0);
    out.rows.total = st.columnInt(1);
    return out;
}

// For the local file an empty list deletes nothing, unlike in CountCells, where it stands for all
// tasks.
StoreResult DeleteCellsOf(const QList<int>& taskIds)
{
    if (const auto cells = server())
        return cells->DeleteCellsOf(taskIds);

    if (taskIds.isEmpty())
        return {};
    SqlCipherConnection db;
    const std::lock_guard lock(LeadStore::WriteLock());
    if (!open(db) || !db.exec(QStringLiteral("DELETE FROM keywordcells WHERE taskid IN (") + idList(taskIds) +
                              QStringLiteral(");")))
        return fail("delete", db.lastError());
    return {};
}

// Only the shared store has claims to renew. The local table has no column for them, so the call
// succeeds without touching the file.
StoreResult KeepCell(int cellId)
{
    if (const auto cells = server())
        return cells->RenewCell(cellId);
    return {};
}

// Like KeepCell, this does nothing and reports success when the local file is in use.
StoreResult ReleaseClaims()
{
    if (const auto cells = server())
        return cells->ReleaseCells();
    return {};
}

} // namespace KeywordCellStore
