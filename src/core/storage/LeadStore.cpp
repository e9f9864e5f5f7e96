/*
 * Stores leads and keyword tasks in the local SQLCipher database. An operation that LeadBackend
 * also offers goes to Backend() when there is one; otherwise it runs on the local file. Commands
 * open a connection, wait for the process-wide write lock and run one statement or one
 * transaction. Searches build a list of conditions, append their clauses to the SELECT and read
 * the rows in id order, large ones in several threads over separate id ranges. Reads by id use a
 * connection cached per thread, which a shared epoch counter makes obsolete. InitializeDatabase
 * has to run before the others, as it creates the tables and adds the later columns.
 */
#include "LeadStore.h"

#include "common/Diag.h"
#include "common/JobProgress.h"
#include "common/OrnUtils.h"
#include "config/DataPaths.h"
#include "LeadBackend.h"
#include "storage/DatabaseKey.h"
#include "storage/KeywordCellStore.h"
#include "storage/LeadColumns.h"
#include "storage/SqlCipherConnection.h"
#include "storage/StatusCodes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>
#include <QThread>
#include <QUuid>
#include <thread>
#include <vector>

namespace {

using Step = SqlCipherStatement::StepResult;

// Stored in place of a null listing text; the same marker is the default of those columns in the
// table.
const QString NoValue = QString::fromLatin1(Lead::NoValue);
// Update time written when a record holds none: the same empty text a reset leaves.
const QString DefaultUpdatedon = QStringLiteral("");
// Ids per statement of the id-list operations; keeps each statement far below SQLite's length limit.
constexpr qsizetype IdsPerStatement = 10000;

// Logs the failure under its prefix and answers it.
StoreResult fail(const char* prefix, const QString& error)
{
    // Logged here, so callers need only pass the result on.
    Diag::Line(QString::fromUtf8(prefix) + error);
    return StoreResult::Failed(error);
}

// Key first, then the busy time-out, so that even the journal-mode switch waits for a busy writer.
bool openLead(SqlCipherConnection& db)
{
    // The chain stops at the first failure, whose text lastError() then holds. With the
    // write-ahead log, readers go on while another connection writes; a second writer waits up to
    // 5000 ms.
    return db.open(DataPaths::leadDatabase(), DatabaseKey::hex()) &&
           db.exec(QStringLiteral("PRAGMA busy_timeout=5000;")) &&
           db.exec(QStringLiteral("PRAGMA journal_mode=WAL;"));
}

// Writers of this process queue here rather than in SQLite's busy handler, which sleeps and retries
// unfairly: with dozens of threads writing at once some waited past the busy time-out and failed.
std::mutex& writeLock()
{
    // A function-local static is set up on first use, even when several threads arrive together.
    static std::mutex m;
    return m;
}

// Page reads come often and small (a table's page as it scrolls): each thread keeps its connection
// open between them, with its page cache warm. Setting up or closing the database opens anew.
std::atomic<int> pageConnectionEpoch{0};

// Answers the calling thread's cached connection, or null with the reason in error. The cache
// keeps ownership: the pointer must stay on this thread and is good only until the thread's next
// call here, which may replace the connection.
SqlCipherConnection* pageConnection(QString& error)
{
    struct Cached
    {
        std::unique_ptr<SqlCipherConnection> db;
        // What the connection was opened with; a changed database path or key makes it obsolete.
        QString path, key;
        // Starts at a value the counter does not begin with, so a fresh cache does not look
        // current.
        int epoch = -1;
    };
    thread_local Cached cached;
    const QString path = DataPaths::leadDatabase(), key = DatabaseKey::hex();
    // Other threads cannot close this thread's connection, so they only raise the epoch, and the
    // owner notices here at its next read.
    if (!cached.db || cached.path != path || cached.key != key ||
        cached.epoch != pageConnectionEpoch.load()) {
        cached.db = std::make_unique<SqlCipherConnection>();
        // Read before opening: if the epoch rises during the open, the numbers differ at the next
        // call and the connection is opened again.
        cached.epoch = pageConnectionEpoch.load();
        if (!openLead(*cached.db)) {
            // The text has to be copied out before reset() destroys the connection that holds it.
            error = cached.db->lastError();
            cached.db.reset();
            return nullptr;
        }
        // Noted only after a successful open; after a failure the null db alone forces a new try.
        cached.path = path;
        cached.key = key;
    }
    return cached.db.get();
}

// Raises the epoch all threads share, so each of them reopens at its next read. The current
// connection object stays alive until then, which lets the caller still finish its statement on
// it.
void dropPageConnection()
{
    // The next read opens anew; a connection that failed once is not trusted again.
    ++pageConnectionEpoch;
}

// Only null is replaced; an empty text is stored as it is.
QString orNoValue(const QString& v)
{
    return v.isNull() ? NoValue : v;
}

// The literal is empty but not null, so the column gets '' instead of NULL.
QString orEmpty(const QString& v)
{
    return v.isNull() ? QStringLiteral("") : v;
}

// As with the helpers above, an empty text counts as a value and does not fall back to def.
QString orDefault(const QString& v, const QString& def)
{
    return v.isNull() ? def : v;
}

// Largest unit first and zero-padded, so comparing two such texts in SQL gives their order in
// time.
QString dateText(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// An optional holding an invalid date counts as no limit; its text would be empty and compare
// wrongly.
bool given(const std::optional<QDateTime>& t)
{
    return t.has_value() && t->isValid();
}

// Matches the text anywhere in the column: "bar" becomes "%bar%". The text goes in as given, so a
// % or _ inside it works as a wildcard too.
QString likeText(const QString& text)
{
    return QLatin1Char('%') + text + QLatin1Char('%');
}

// Joins count ids starting at index from; the range must lie inside the list. With ids 4, 7, 9,
// from 1 and count 2 the answer is "7,9".
QString joinIds(const QList<int>& ids, qsizetype from, qsizetype count)
{
    QString out;
    // An estimate of seven digits and a comma per id, to save reallocations; longer ids still fit,
    // as the string grows.
    out.reserve(count * 8);
    for (qsizetype i = from; i < from + count; ++i) {
        if (i > from)
            out += QLatin1Char(',');
        out += QString::number(ids[i]);
    }
    return out;
}

// Runs head + "(" + ids + ")" in one transaction, the list cut into statements of bounded length.
bool runForIds(SqlCipherConnection& db, const QString& head, const QList<int>& ids,
               const std::function<bool(SqlCipherStatement&)>& bindExtra, QString& error)
{
    // Takes SQLite's write lock at the start, so any wait for another program happens here and not
    // halfway through the list.
    if (!db.exec(QStringLiteral("BEGIN IMMEDIATE;"))) {
        error = db.lastError();
        return false;
    }
    // 25000 ids make three statements of 10000, 10000 and 5000, all in the one transaction, so a
    // failure in the last undoes the first two as well.
    for (qsizetype from = 0; from < ids.size(); from += IdsPerStatement) {
        const qsizetype count = std::min(IdsPerStatement, ids.size() - from);
        // The head must end with the opening parenthesis of its IN list; only the closing one is
        // added here.
        SqlCipherStatement st = db.prepare(head + joinIds(ids, from, count) + QLatin1Char(')'));
        if (!st.isValid()) {
            error = db.lastError();
            db.exec(QStringLiteral("ROLLBACK;"));
            return false;
        }
        // Each piece is a newly prepared statement without bindings, so the extra values are bound
        // again every time.
        if ((bindExtra && !bindExtra(st)) || st.step() == Step::Error) {
            // The error text is copied before the statement is dropped, and the statement is
            // finished before the rollback runs on its connection.
            error = st.lastError();
            st = {};
            db.exec(QStringLiteral("ROLLBACK;"));
            return false;
        }
    }
    // A commit can fail too, for example on a full disk; the rollback then ends the transaction if
    // it is still open.
    if (!db.exec(QStringLiteral("COMMIT;"))) {
        error = db.lastError();
        db.exec(QStringLiteral("ROLLBACK;"));
        return false;
    }
    return true;
}

// Shared path of the commands that take an id list: opens a connection, queues for the write lock
// and lets runForIds do the work as all or nothing. The prefix goes before the logged error.
StoreResult idListOperation(const char* prefix, const QString& head, const QList<int>& ids,
                            const std::function<bool(SqlCipherStatement&)>& bindExtra = {})
{
    // Nothing to change is a success, and the database is not even opened.
    if (ids.isEmpty())
        return {};
    SqlCipherConnection db;
    if (!openLead(db))
        return fail(prefix, db.lastError());
    // Taken only after the connection is open, so a slow open does not hold up other writers.
    // Being declared after db, it is also released before the connection closes.
    const std::lock_guard lock(writeLock());
    QString error;
    if (!runForIds(db, head, ids, bindExtra, error))
        return fail(prefix, error);
    return {};
}

// One statement without rows; the prefix goes before the error text of any failure.
StoreResult simpleStatement(const char* prefix, const QString& sql,
                            const std::function<bool(SqlCipherStatement&)>& bind = {})
{
    // Without an explicit BEGIN, SQLite wraps the one statement in its own transaction, so it
    // takes effect whole or not at all.
    SqlCipherConnection db;
    if (!openLead(db))
        return fail(prefix, db.lastError());
    const std::lock_guard lock(writeLock());
    SqlCipherStatement st = db.prepare(sql);
    if (!st.isValid())
        return fail(prefix, db.lastError());
    // A missing bind function means the statement has no parameters; otherwise a failed bind stops
    // it before it runs.
    if ((bind && !bind(st)) || st.step() == Step::Error)
        return fail(prefix, st.lastError());
    return {};
}

// The table as first created. IF NOT EXISTS leaves an existing table untouched, so a new column
// belongs in migrations(), which a newly created file runs as well. The UNIQUE key is what lets
// InsertLeads recognise a stored record, and AUTOINCREMENT keeps the ids of deleted rows from
// being used again.
const char* const CreateShangjiainfo =
    "CREATE TABLE IF NOT EXISTS shangjiainfo ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "company TEXT DEFAULT '-', "
    "website TEXT DEFAULT '-', "
    "phone TEXT DEFAULT '-', "
    "address TEXT DEFAULT '-', "
    "categories TEXT DEFAULT '-', "
    "longitude TEXT DEFAULT '-', "
    "latitude TEXT DEFAULT '-', "
    "googlemapsurl TEXT DEFAULT '-', "
    "uniqueId TEXT NOT NULL UNIQUE, "
    "isdo TEXT NOT NULL DEFAULT 0, "
    "createdon TEXT NOT NULL, "
    "updatedon TEXT, "
    "email TEXT, phone2 TEXT, whatsapp TEXT, facebook TEXT, linkedin TEXT, twitter TEXT, tiktok TEXT, "
    "instagram TEXT, "
    "custom1 TEXT, custom2 TEXT, custom3 TEXT, custom4 TEXT, custom5 TEXT, "
    "UNIQUE (uniqueId));";

// Has no unique constraint besides the id, so adding the same keyword and place twice gives two
// tasks. errcount holds the failed attempts that CountKeywordTaskError adds up.
const char* const CreateKeywordlist = "CREATE TABLE IF NOT EXISTS keywordlist ("
                                      "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "keyword TEXT NOT NULL, "
                                      "city TEXT, "
                                      "state TEXT, "
                                      "country TEXT, "
                                      "uniqueid TEXT, "
                                      "isdo TEXT NOT NULL DEFAULT 0, "
                                      "remark TEXT, "
                                      "errcount INTEGER, "
                                      "custom1 TEXT, custom2 TEXT, custom3 TEXT, custom4 TEXT, custom5 TEXT, "
                                      "createdon TEXT NOT NULL, "
                                      "updatedon TEXT);";

// Schema changes after the first tables, one step per PRAGMA user_version; a database runs the
// steps above its version, each in its own transaction. Never edit a step that has shipped.
struct Migration
{
    // Written to user_version together with the step's changes; a database at this version or
    // above skips the step.
    int version;
    // Run in list order. ADD COLUMN fails when the column is already there, so a step must not run
    // twice on one file.
    QList<const char*> statements;
};

// Keep the steps in rising order of version: migrate() walks them as listed and SchemaVersion()
// takes the last one. A file at version 0 runs both steps, a file at version 1 only the second.
const QList<Migration>& migrations()
{
    static const QList<Migration> steps = {
        {1,
         {// Place details of the map listing, and the keyword task that found the record.
          "ALTER TABLE shangjiainfo ADD COLUMN rating REAL",
          "ALTER TABLE shangjiainfo ADD COLUMN reviewcount INTEGER",
          "ALTER TABLE shangjiainfo ADD COLUMN pricelevel TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN reviewsurl TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN openinghours TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN statusline TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN closed INTEGER",
          "ALTER TABLE shangjiainfo ADD COLUMN timezone TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN placeid TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN kgid TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN street TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN city TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN postalcode TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN state TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN countrycode TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN intlphone TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN unclaimed INTEGER",
          "ALTER TABLE shangjiainfo ADD COLUMN maincategory TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN task_keyword TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN task_country TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN task_state TEXT",
          "ALTER TABLE shangjiainfo ADD COLUMN task_city TEXT",
          "CREATE INDEX IF NOT EXISTS shangjiainfo_placeid ON shangjiainfo (placeid)"}},
        {2,
         {// Why mining failed a record (Lead::FailCause).
          "ALTER TABLE shangjiainfo ADD COLUMN failcause TEXT"}},
    };
    return steps;
}

// SQLite answers 0 for a file whose version was not set yet, which makes every step due.
bool readUserVersion(SqlCipherConnection& db, int& version)
{
    SqlCipherStatement st = db.prepare(QStringLiteral("PRAGMA user_version;"));
    if (!st.isValid() || st.step() != Step::Row)
        return false;
    version = st.columnInt(0);
    return true;
}

// Runs the steps the database lacks; the version is read again inside each transaction, so two
// programs starting at once do not both run a step.
bool migrate(SqlCipherConnection& db, QString& error)
{
    for (const Migration& m : migrations()) {
        // Takes the write lock before the version is read, so no other program can change it
        // between the check and the step.
        if (!db.exec(QStringLiteral("BEGIN IMMEDIATE;"))) {
            error = db.lastError();
            return false;
        }
        int version = 0;
        if (!readUserVersion(db, version)) {
            error = db.lastError();
            db.exec(QStringLiteral("ROLLBACK;"));
            return false;
        }
        // Nothing was written yet; the rollback only gives the lock back.
        if (version >= m.version) {
            db.exec(QStringLiteral("ROLLBACK;"));
            continue;
        }
        bool ok = true;
        // After the first failure the remaining statements are skipped, so lastError() below still
        // tells of the one that failed.
        for (const char* sql : m.statements)
            ok = ok && db.exec(QString::fromUtf8(sql));
        ok = ok && db.exec(QStringLiteral("PRAGMA user_version=%1;").arg(m.version)) &&
             db.exec(QStringLiteral("COMMIT;"));
        if (!ok) {
            error = db.lastError();
            db.exec(QStringLiteral("ROLLBACK;"));
            return false;
        }
    }
    return true;
}

// NULL for an empty text; a number text goes into a numeric column as a number.
QString nullIfEmpty(const QString& v)
{
    return v.isEmpty() ? QString() : v;
}

// The columns a map search refreshes on a stored place; a value the new record lacks keeps the
// stored one, and a record that says nothing of its state keeps the stored closed state.
const char* const RefreshSet = "UPDATE shangjiainfo SET rating=IFNULL(@rating, rating), "
                               "reviewcount=IFNULL(@reviewcount, reviewcount), "
                               "statusline=IFNULL(@statusline, statusline), "
                               "openinghours=IFNULL(@openinghours, openinghours), "
                               "closed=CASE WHEN @closed=0 AND @statusline IS NULL THEN closed "
                               "ELSE @closed END ";

// Binds the five values RefreshSet uses; the caller adds the one of its own WHERE clause. A null
// text keeps the stored value through IFNULL, and an empty rating or review count is turned into
// null for the same effect. Example: a stored closed of 2 stays when the new record has closed 0
// and no status line, but becomes 0 when it brings a status line.
bool bindRefresh(SqlCipherStatement& st, const Lead& info)
{
    return st.bind("@rating", nullIfEmpty(info.Rating())) &&
           st.bind("@reviewcount", nullIfEmpty(info.ReviewCount())) &&
           st.bind("@statusline", info.StatusLine()) && st.bind("@openinghours", info.OpeningHours()) &&
           st.bind("@closed", static_cast<std::int64_t>(info.closure()));
}

// Whether the lead database holds a table of this name; false when it cannot be read.
bool hasTable(const QString& name)
{
    SqlCipherConnection db;
    if (!openLead(db))
        return false;
    // A table that exists gives one row; Done without a row means it is missing.
    SqlCipherStatement st =
        db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = @name"));
    return st.isValid() && st.bind("@name", name) && st.step() == Step::Row;
}

// One piece of a WHERE clause with the value it binds. The clause starts with AND and ends with a
// space, so pieces can be appended one after another to a query ending in "WHERE 1=1 ".
struct Condition
{
    // Not owned: must point to text that outlives the search, such as a string literal.
    const char* clause;
    const char* param; // null: a fixed clause with nothing to bind
    // Bound as text, so a clause that compares numbers has to CAST its parameter.
    QString value;
};

// The status condition: the code of a known status, or for Unknown none of the codes.
void appendStatus(QList<Condition>& conds, const QString& code, const QStringList& allCodes)
{
    // Each excluded code needs a parameter name of its own, as one statement binds them all.
    static constexpr const char* NoneOfClauses[] = {"AND isdo <> @isdo0 ", "AND isdo <> @isdo1 ",
                                                    "AND isdo <> @isdo2 ", "AND isdo <> @isdo3 "};
    static constexpr const char* NoneOfParams[] = {"@isdo0", "@isdo1", "@isdo2", "@isdo3"};
    // A status with a code needs a single comparison.
    if (!code.isNull()) {
        conds.append({"AND isdo = @isdo ", "@isdo", code});
        return;
    }
    // The arrays hold four entries; a further status code needs a further clause and parameter
    // name. The check works only in builds with assertions on.
    Q_ASSERT(allCodes.size() <= static_cast<qsizetype>(std::size(NoneOfParams)));
    for (qsizetype i = 0; i < allCodes.size(); ++i)
        conds.append({NoneOfClauses[i], NoneOfParams[i], allCodes[i]});
}

template <typename Status>
void appendStatus(QList<Condition>& conds, const std::optional<Status>& status, const QStringList& allCodes)
{
    // No status given means no condition, which differs from Unknown: that one selects the rows
    // whose code is none of the known ones.
    if (status)
        appendStatus(conds, StatusCodes::Code(*status), allCodes);
}

// The conditions of a search, in the order their clauses are appended: the date range, each
// non-empty LIKE text, then the status if one is given.
template <typename Status>
QList<Condition> searchConditions(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end,
                                  const QList<Condition>& likes, const std::optional<Status>& status,
                                  const QStringList& allCodes)
{
    QList<Condition> conds;
    // Both ends of the date range are inclusive.
    if (given(start))
        conds.append({"AND createdon >= @Start ", "@Start", dateText(*start)});
    if (given(end))
        conds.append({"AND createdon <= @End ", "@End", dateText(*end)});
    // An empty text is left out instead of becoming "%%", which would drop the rows whose column
    // is NULL.
    for (const Condition& c : likes)
        if (!c.value.isEmpty())
            conds.append({c.clause, c.param, likeText(c.value)});
    appendStatus(conds, status, allCodes);
    return conds;
}

// Runs one search and hands every row to readRow; reads stop at the first failure, keeping the rows so far.
template <typename ReadRow>
// With `progress`, the rows read are counted there and a cancel request ends the read early.
StoreResult runSearch(const char* prefix, QString sql, const QList<Condition>& conds, ReadRow readRow,
                      JobProgress* progress = nullptr, int limit = 0)
{
    // Only the fixed clause texts go into the SQL; the values are bound below.
    for (const Condition& c : conds)
        sql += QString::fromLatin1(c.clause);
    // Callers count on this order: readInParts joins its parts without sorting, and a limit keeps
    // the lowest ids.
    sql += QStringLiteral(" ORDER BY id");
    if (limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(limit);
    sql += QLatin1Char(';');

    SqlCipherConnection db;
    if (!openLead(db))
        return fail(prefix, db.lastError());
    SqlCipherStatement st = db.prepare(sql);
    if (!st.isValid())
        return fail(prefix, db.lastError());
    // The same list gave the clauses, so every parameter in the SQL finds its value; fixed clauses
    // have none and are passed over.
    for (const Condition& c : conds)
        if (c.param && !st.bind(c.param, c.value))
            return fail(prefix, st.lastError());
    if (progress)
        progress->begin(JobProgress::Stage::Reading);
    for (qint64 n = 1;; ++n) {
        // Checked before every row. A cancelled read answers success with the rows so far, so the
        // caller has to ask its JobProgress whether the result is complete.
        if (progress && progress->isCancelled())
            return {};
        const Step r = st.step();
        if (r == Step::Done)
            return {};
        if (r == Step::Error)
            return fail(prefix, st.lastError());
        // The row is valid only until the next step, so readRow must copy what it needs.
        readRow(st);
        if (progress)
            progress->setDone(n);
    }
}

} // namespace

int LeadStore::SchemaVersion()
{
    // Relies on the steps being listed in rising order.
    return migrations().last().version;
}

StoreResult LeadStore::InitializeDatabase()
{
    // A shared store sets up its own tables; the local file is then left alone.
    if (const auto b = Backend())
        return b->InitializeDatabase();
    ++pageConnectionEpoch; // a database set up anew is opened anew
    const char* prefix = "[数据库初始化,建表操作失败] ";
    SqlCipherConnection db;
    // The tables come before the migration, whose ALTER TABLE statements need shangjiainfo to
    // exist. On a database already set up these statements change nothing.
    if (!openLead(db) || !db.exec(QString::fromUtf8(CreateShangjiainfo)) ||
        !db.exec(QString::fromUtf8(CreateKeywordlist)) || !db.exec(KeywordCellStore::CreateTableSql()))
        return fail(prefix, db.lastError());
    const std::lock_guard lock(writeLock());
    QString error;
    // A failed step leaves the earlier steps in place, since each commits on its own; the next
    // start continues from there.
    if (!migrate(db, error))
        return fail(prefix, error);
    return {};
}

// The list is copied into the task but its records are shared, so the ids are set on the caller's
// own objects from a pool thread. Leave the records alone until the future has finished.
QFuture<LeadList> LeadStore::InsertLeadsAsync(const LeadList& infolist)
{
    return QtConcurrent::run([infolist] { return InsertNewLeads(infolist); });
}

// Drops the error: an empty answer means either that nothing was new or that the insert failed.
// Use InsertLeads to tell the two apart.
LeadList LeadStore::InsertNewLeads(const LeadList& infolist)
{
    return InsertLeads(infolist).rows;
}

// For each record it first tries a refresh by place id, then an insert, then a refresh by unique
// key; only inserted records are answered. The batch is one transaction, so one failing record
// undoes it all.
StoreRead<LeadList> LeadStore::InsertLeads(const LeadList& infolist)
{
    if (const auto b = Backend())
        return b->InsertLeads(infolist);
    const char* prefix = "[数据库写入失败] ";
    LeadList inserted;
    SqlCipherConnection db;
    if (!openLead(db))
        return {{}, fail(prefix, db.lastError())};
    const std::lock_guard lock(writeLock());
    // All records share this transaction, which also spares a separate commit for each.
    if (!db.exec(QStringLiteral("BEGIN IMMEDIATE;")))
        return {{}, fail(prefix, db.lastError())};
    QString error;
    // Runs parallel to inserted. The ids are held back until the commit, so a rolled back batch
    // leaves no record with the id of a row that does not exist.
    QList<qint64> rowIds;
    {
        // Prepared once and reused for every record. The inner scope finishes all three statements
        // before the COMMIT or ROLLBACK.
        SqlCipherStatement st = db.prepare(QStringLiteral(
            "INSERT OR IGNORE INTO shangjiainfo (company, website, phone, address, categories, longitude, "
            "latitude, googlemapsurl, uniqueId, isdo, createdon, rating, reviewcount, pricelevel, "
            "reviewsurl, "
            "openinghours, statusline, closed, timezone, placeid, kgid, street, city, postalcode, state, "
            "countrycode, intlphone, unclaimed, maincategory, task_keyword, task_country, task_state, "
            "task_city) VALUES (@company, @website, @phone, @address, @categories, @longitude, @latitude, "
            "@googlemapsurl, @uniqueId, @isdo, @createdon, @rating, @reviewcount, @pricelevel, @reviewsurl, "
            "@openinghours, @statusline, @closed, @timezone, @placeid, @kgid, @street, @city, @postalcode, "
            "@state, @countrycode, @intlphone, @unclaimed, @maincategory, @task_keyword, @task_country, "
            "@task_state, @task_city)"));
        // A place seen again, known by its place id or by the unique key, gets its changing fields.
        SqlCipherStatement byPlace =
            db.prepare(QString::fromUtf8(RefreshSet) + QStringLiteral("WHERE placeid=@placeid"));
        // Used after an ignored insert, when the key is stored but the place id is missing or
        // matched no row.
        SqlCipherStatement byKey =
            db.prepare(QString::fromUtf8(RefreshSet) + QStringLiteral("WHERE uniqueId=@uniqueId"));
        if (!st.isValid() || !byPlace.isValid() || !byKey.isValid())
            error = db.lastError();
        // An error from preparing ends the loop before its first record.
        for (const LeadPtr& info : infolist) {
            if (!error.isEmpty())
                break;
            if (!info)
                continue;
            // Without a place id the record can only be recognised by its unique key.
            if (!info->PlaceId().isEmpty()) {
                // The statement keeps its old values across a reset, so they are cleared to keep
                // one record's data out of the next.
                byPlace.reset();
                byPlace.clearBindings();
                if (!bindRefresh(byPlace, *info) || !byPlace.bind("@placeid", info->PlaceId()) ||
                    byPlace.step() == Step::Error) {
                    error = byPlace.lastError();
                    break;
                }
                // A matched row means the place is stored, so it is not new. Two records with the
                // same place id in one batch work the same way: the first finds no row and is
                // inserted, the second refreshes that row.
                if (db.changes() > 0)
                    continue;
            }
            st.reset();
            st.clearBindings();
            // The column is NOT NULL and UNIQUE, so a record without a key gets a random one. Only
            // the stored row carries it; the record object is not changed.
            const QString key = info->UniqueId().isEmpty()
                                    ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                    : info->UniqueId();
            const Lead& r = *info;
            // The && chain stops at the first bind that fails. The status is stored as pending
            // whatever the record says, and an empty place id becomes NULL, so it is not kept as
            // if it were an id.
            const bool bound =
                st.bind("@company", orNoValue(r.Company())) && st.bind("@website", orNoValue(r.Website())) &&
                st.bind("@phone", orNoValue(r.Phone())) && st.bind("@address", orNoValue(r.Address())) &&
                st.bind("@categories", orNoValue(r.Categories())) &&
                st.bind("@longitude", orNoValue(r.Longitude())) &&
                st.bind("@latitude", orNoValue(r.Latitude())) &&
                st.bind("@googlemapsurl", orNoValue(r.GoogleMapsUrl())) && st.bind("@uniqueId", key) &&
                st.bind("@isdo", StatusCodes::Code(LeadStatus::Pending)) &&
                st.bind("@createdon", orNoValue(r.Createdon())) &&
                st.bind("@rating", nullIfEmpty(r.Rating())) &&
                st.bind("@reviewcount", nullIfEmpty(r.ReviewCount())) &&
                st.bind("@pricelevel", r.PriceLevel()) && st.bind("@reviewsurl", r.ReviewsUrl()) &&
                st.bind("@openinghours", r.OpeningHours()) && st.bind("@statusline", r.StatusLine()) &&
                st.bind("@closed", static_cast<std::int64_t>(r.closure())) &&
                st.bind("@timezone", r.TimeZone()) && st.bind("@placeid", nullIfEmpty(r.PlaceId())) &&
                st.bind("@kgid", r.KnowledgeGraphId()) && st.bind("@street", r.Street()) &&
                st.bind("@city", r.City()) && st.bind("@postalcode", r.PostalCode()) &&
                st.bind("@state", r.State()) && st.bind("@countrycode", r.CountryCode()) &&
                st.bind("@intlphone", r.InternationalPhone()) &&
                st.bind("@unclaimed", std::int64_t{r.unclaimed() ? 1 : 0}) &&
                st.bind("@maincategory", r.MainCategory()) && st.bind("@task_keyword", r.SourceKeyword()) &&
                st.bind("@task_country", r.SourceCountry()) && st.bind("@task_state", r.SourceState()) &&
                st.bind("@task_city", r.SourceCity());
            if (!bound || st.step() == Step::Error) {
                error = st.lastError();
                break;
            }
            // No change means OR IGNORE met an existing key. The row id is taken at once, because
            // the next insert replaces it.
            if (db.changes() > 0) {
                inserted.append(info);
                rowIds.append(db.lastInsertRowId());
                continue;
            }
            // The record is known by its key: refresh the stored row and leave the record out of
            // the answer.
            byKey.reset();
            byKey.clearBindings();
            if (!bindRefresh(byKey, r) || !byKey.bind("@uniqueId", key) || byKey.step() == Step::Error) {
                error = byKey.lastError();
                break;
            }
        }
    }
    // Reached with an empty error even when no record was new, since the refreshes need the commit
    // as well.
    if (error.isEmpty() && db.exec(QStringLiteral("COMMIT;"))) {
        // New rows carry their id at once, so that commands on them work before the next reload.
        for (qsizetype i = 0; i < inserted.size(); ++i)
            inserted[i]->setId(static_cast<int>(rowIds[i]));
        return {inserted, {}};
    }
    // Nothing of the batch is stored, so none of it may be reported as new.
    const StoreResult failed = fail(prefix, error.isEmpty() ? db.lastError() : error);
    // Runs after the error text was taken, as a statement on the same connection can replace it.
    db.exec(QStringLiteral("ROLLBACK;"));
    return {{}, failed};
}

// Drops the error and answers the rows read before it; SearchLeads tells whether the read was
// complete.
LeadList LeadStore::SearchLeadRows(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end,
                                   const QString& company, const QString& website, const QString& phone,
                                   const QString& phone2, const QString& email,
                                   const std::optional<LeadStatus>& status)
{
    return SearchLeads(start, end, company, website, phone, phone2, email, status).rows;
}

StoreRead<LeadList> LeadStore::SearchLeads(const std::optional<QDateTime>& start,
                                           const std::optional<QDateTime>& end, const QString& company,
                                           const QString& website, const QString& phone,
                                           const QString& phone2, const QString& email,
                                           const std::optional<LeadStatus>& status, JobProgress* progress)
{
    // Only the fields of this older parameter list are filled; the others keep LeadQuery's
    // defaults.
    LeadQuery q;
    q.start = start;
    q.end = end;
    q.company = company;
    q.website = website;
    q.phone = phone;
    q.phone2 = phone2;
    q.email = email;
    q.status = status;
    return SearchLeads(q, progress);
}

namespace {

// A stored lead from the statement's row (columns of LeadColumns::List).
LeadPtr readLead(SqlCipherStatement& st)
{
    // NULL is passed on as a null text and '' as an empty one, the difference LeadColumns::Read
    // keeps for the place details.
    return LeadColumns::Read([&st](int c) { return st.columnIsNull(c) ? QString() : st.columnText(c); });
}

// A query's conditions, every value bound.
QList<Condition> leadConditions(const LeadStore::LeadQuery& q)
{
    // Used by both the record search and the key search, so the same query selects the same rows
    // in each.
    QList<Condition> conds = searchConditions(q.start, q.end,
                                              {{"AND company LIKE @company ", "@company", q.company},
                                               {"AND website LIKE @website ", "@website", q.website},
                                               {"AND phone LIKE @phone ", "@phone", q.phone},
                                               {"AND phone2 LIKE @phone2 ", "@phone2", q.phone2},
                                               {"AND email LIKE @email ", "@email", q.email}},
                                              q.status, StatusCodes::LeadCodes());
    // Infinity and NaN are treated as no limit. Seventeen digits bring back the same double after
    // the CAST. A row without a rating fails the comparison and is left out.
    if (q.minRating && std::isfinite(*q.minRating))
        conds.append({"AND rating >= CAST(@minRating AS REAL) ", "@minRating",
                      QString::number(*q.minRating, 'g', 17)});
    // As with the rating, a NULL count does not pass, not even with a minimum of 0.
    if (q.minReviewCount)
        conds.append({"AND reviewcount >= CAST(@minReviews AS INTEGER) ", "@minReviews",
                      QString::number(*q.minReviewCount)});
    // "-" is the listing's no-value marker.
    if (q.hasWebsite)
        conds.append({"AND IFNULL(website, '') NOT IN ('', '-') ", nullptr, {}});
    // NULL, empty and the marker all count as no address.
    if (q.hasEmail)
        conds.append({"AND IFNULL(email, '') NOT IN ('', '-') ", nullptr, {}});
    // One of the two numbers is enough: a listing with phone "-" passes when phone2 is filled. The
    // parentheses keep the OR from reaching into the neighbouring conditions.
    if (q.hasPhone)
        conds.append({"AND (IFNULL(phone, '') NOT IN ('', '-') OR IFNULL(phone2, '') NOT IN ('', '-')) ",
                      nullptr,
                      {}});
    // A NULL state, as in rows stored before the column existed, counts as open.
    if (q.hideClosed)
        conds.append({"AND IFNULL(closed, 0) = 0 ", nullptr, {}});
    // NULL is not 1, so rows without this detail are left out.
    if (q.unclaimedOnly)
        conds.append({"AND unclaimed = 1 ", nullptr, {}});
    // Exclusive, while throughId below is inclusive: "after 100, through 200" and "after 200,
    // through 300" meet without sharing or missing an id.
    if (q.afterId)
        conds.append({"AND id > CAST(@afterId AS INTEGER) ", "@afterId", QString::number(*q.afterId)});
    if (q.throughId)
        conds.append({"AND id <= CAST(@throughId AS INTEGER) ", "@throughId", QString::number(*q.throughId)});
    return conds;
}

} // namespace

StoreRead<LeadList> LeadStore::SearchLeads(const LeadQuery& q, JobProgress* progress)
{
    if (const auto b = Backend())
        return b->SearchLeads(q, progress);
    LeadList rows;
    // The column list has to be LeadColumns::List itself, since readLead takes the columns by
    // position.
    const QString sql =
        QStringLiteral("SELECT %1 FROM shangjiainfo  WHERE 1=1 ").arg(QLatin1String(LeadColumns::List));
    // On an error the rows read before it are still answered, together with the failed result.
    const StoreResult r = runSearch(
        "GetAllData_main_by_search异常: ", sql, leadConditions(q),
        [&rows](SqlCipherStatement& st) { rows.append(readLead(st)); }, progress, q.limit);
    return {std::move(rows), r};
}

namespace {

// `read` over a large table: the id range is cut into `parts` reads that run at once, each on its
// own connection, and their rows are joined in id order. Progress sums the parts' rows and a cancel
// reaches each part.
template <typename Rows, typename Read>
StoreRead<Rows> readInParts(const char* prefix, const LeadStore::LeadQuery& q, JobProgress* progress,
                            int parts, Read read)
{
    // Below this many ids one read is as quick as several.
    constexpr qint64 MinIdsPerPart = 50000;
    // Zero or less lets the machine decide: one part per core, but four at most.
    if (parts <= 0)
        parts = std::clamp(QThread::idealThreadCount(), 1, 4);
    // The inner scope closes this connection before the part threads open theirs.
    qint64 low = 0, high = 0;
    {
        SqlCipherConnection db;
        if (!openLead(db))
            return {{}, fail(prefix, db.lastError())};
        SqlCipherStatement st =
            db.prepare(QStringLiteral("SELECT IFNULL(MIN(id), 0), IFNULL(MAX(id), 0) FROM shangjiainfo;"));
        if (!st.isValid() || st.step() != Step::Row)
            return {{}, fail(prefix, db.lastError())};
        // Ids 1 to 200000 give low 0 and high 200000. An empty table gives -1 and 0, which ends up
        // as a single read.
        low = st.columnInt64(0) - 1; // the ranges are "after low, through high"
        high = st.columnInt64(1);
    }
    // A range in the query itself narrows the one to divide; it can only shrink.
    if (q.afterId)
        low = std::max<qint64>(low, *q.afterId);
    if (q.throughId)
        high = std::min<qint64>(high, *q.throughId);
    // The span counts, not the rows, so gaps from deleted ids are included. A span of 120000 with
    // four parts allowed gives 120000 / 50000 = 2 parts; an empty or negative span gives one.
    parts = int(std::clamp<qint64>((high - low) / MinIdsPerPart, 1, parts));
    // A limit holds for the whole query; split up, every part would apply it separately and too
    // many rows would come back.
    if (parts == 1 || q.limit > 0)
        return read(q, progress);

    if (progress) {
        // Begun here because each part reports to a JobProgress of its own, not to the caller's.
        progress->begin(JobProgress::Stage::Reading);
        if (progress->isCancelled())
            return {};
    }
    // Sized before any thread starts, so the references stay valid. Each thread writes only its
    // own slot, which is why no lock is needed.
    std::vector<StoreRead<Rows>> reads(static_cast<size_t>(parts));
    std::vector<JobProgress> partProgress(static_cast<size_t>(parts));
    std::atomic<int> running{parts};
    std::vector<std::thread> threads;
    for (int i = 0; i < parts; ++i) {
        LeadStore::LeadQuery part = q;
        // Each part starts where the one before it ends, and the last ends exactly at high. With
        // low 0, high 200000 and four parts, part 1 reads after 50000 through 100000.
        part.afterId = int(low + (high - low) * i / parts);
        part.throughId = int(low + (high - low) * (i + 1) / parts);
        // The part's query and index are copied, as they change with the loop; the rest is
        // captured by reference and outlives the threads because they are joined below.
        threads.emplace_back([part, i, &reads, &partProgress, &running, &read] {
            // The result is stored before the counter drops.
            reads[size_t(i)] = read(part, &partProgress[size_t(i)]);
            --running;
        });
    }
    // The calling thread only watches: about every 10 ms it adds up the parts' rows and hands a
    // cancel on, which each part notices before its next row.
    while (running.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        qint64 done = 0;
        for (JobProgress& p : partProgress) {
            done += p.done();
            if (progress && progress->isCancelled())
                p.cancel();
        }
        if (progress)
            progress->setDone(done);
    }
    // The counter reaching zero does not end the threads; they must be joined before the vectors
    // they refer to go away.
    for (std::thread& t : threads)
        t.join();
    StoreRead<Rows> out;
    qsizetype total = 0;
    for (const auto& r : reads)
        total += r.rows.size();
    out.rows.reserve(total);
    // Part order is id order. Joining stops at the first failed part, so after an error the rows
    // have no gap before the point of failure. After a cancel every part counts as successful with
    // what it had read, so ids may be missing between parts.
    for (auto& r : reads) {
        out.rows.append(std::move(r.rows));
        if (!r.ok()) {
            out.result = r.result; // the rows before the failure
            break;
        }
    }
    return out;
}

} // namespace

StoreRead<LeadList> LeadStore::SearchLeadsInParts(const LeadQuery& q, JobProgress* progress, int parts)
{
    // Each part is an ordinary SearchLeads over a narrower id range, with a connection of its own.
    return readInParts<LeadList>("SearchLeadsInParts: ", q, progress, parts,
                                 [](const LeadQuery& part, JobProgress* p) { return SearchLeads(part, p); });
}

// Selects the same rows in the same order as SearchLeads, but reads only id and status, which
// spares building whole records.
StoreRead<QList<LeadStore::LeadKey>> LeadStore::SearchLeadKeys(const LeadQuery& q, JobProgress* progress)
{
    QList<LeadKey> keys;
    const StoreResult r = runSearch(
        "SearchLeadKeys: ", QStringLiteral("SELECT id, isdo FROM shangjiainfo WHERE 1=1 "), leadConditions(q),
        [&keys](SqlCipherStatement& st) {
            keys.append({st.columnInt(0), StatusCodes::LeadStatusOf(st.columnText(1))});
        },
        progress, q.limit);
    return {std::move(keys), r};
}

StoreRead<QList<LeadStore::LeadKey>> LeadStore::SearchLeadKeysInParts(const LeadQuery& q,
                                                                      JobProgress* progress, int parts)
{
    return readInParts<QList<LeadKey>>(
        "SearchLeadKeysInParts: ", q, progress, parts,
        [](const LeadQuery& part, JobProgress* p) { return SearchLeadKeys(part, p); });
}

StoreRead<LeadList> LeadStore::ReadLeadsByIds(const QList<int>& ids)
{
    static constexpr const char* prefix = "ReadLeadsByIds: ";
    StoreRead<LeadList> out;
    if (ids.isEmpty())
        return out;
    QString error;
    // The thread's cached connection: this is the read that runs for every page of a scrolling
    // table.
    SqlCipherConnection* connection = pageConnection(error);
    if (!connection) {
        out.result = fail(prefix, error);
        return out;
    }
    SqlCipherConnection& db = *connection;
    // The ids are numbers, never text from outside, joined as the id-list commands join them.
    const QString head =
        QStringLiteral("SELECT %1 FROM shangjiainfo WHERE id IN (").arg(QLatin1String(LeadColumns::List));
    // SQL gives no order for an IN list, so the rows are gathered by id first and put in the
    // caller's order afterwards.
    QHash<int, LeadPtr> byId;
    byId.reserve(ids.size());
    for (qsizetype from = 0; from < ids.size(); from += IdsPerStatement) {
        const qsizetype count = std::min(IdsPerStatement, ids.size() - from);
        SqlCipherStatement st = db.prepare(head + joinIds(ids, from, count) + QStringLiteral(");"));
        if (!st.isValid()) {
            // The error is taken before the connection is given up. No rows are answered on a
            // failure, not even those of earlier pieces.
            out.result = fail(prefix, db.lastError());
            dropPageConnection();
            return out;
        }
        for (;;) {
            const Step r = st.step();
            if (r == Step::Done)
                break;
            if (r == Step::Error) {
                out.result = fail(prefix, st.lastError());
                // Finish the statement first, so that nothing is pending on a connection about to
                // be replaced.
                st = {};
                dropPageConnection();
                return out;
            }
            LeadPtr lead = readLead(st);
            byId.insert(lead->Id(), std::move(lead));
        }
    }
    out.rows.reserve(byId.size());
    // An id that is no longer stored is skipped, so the answer may be shorter than ids. For ids 9,
    // 4, 9 with 4 deleted it holds the record of 9 twice, as the same object.
    for (int id : ids)
        if (const LeadPtr r = byId.value(id))
            out.rows.append(r);
    return out;
}

// Answers one entry per id, in the order of ids, so the caller can match them by index. Long lists
// are divided among up to four threads, each with its own connection, result slot and hash.
StoreRead<QList<LeadStore::LeadSite>> LeadStore::ReadLeadSites(const QList<int>& ids)
{
    static constexpr const char* prefix = "ReadLeadSites: ";
    // Below this many ids one read is as quick as several.
    constexpr qsizetype MinIdsPerPart = 50000;
    // 120000 ids give 120000 / 50000 = 2 parts; fewer than 100000 give one.
    const int parts = int(std::clamp<qsizetype>(ids.size() / MinIdsPerPart, 1, 4));
    std::vector<QHash<int, LeadSite>> found(static_cast<size_t>(parts));
    std::vector<StoreResult> results(static_cast<size_t>(parts));
    auto readPart = [&ids, &found, &results, parts](int part) {
        // Integer division lets the ranges meet exactly: 100001 ids in two parts are 0 to 50000
        // and 50000 to 100001, the end excluded.
        const qsizetype from = ids.size() * part / parts, to = ids.size() * (part + 1) / parts;
        QString error;
        // The cache is per thread, so a part thread opens a connection of its own, which closes
        // when the thread ends.
        SqlCipherConnection* db = pageConnection(error);
        if (!db) {
            results[size_t(part)] = fail(prefix, error);
            return;
        }
        // Each part still cuts its range into statements of bounded length.
        for (qsizetype at = from; at < to; at += IdsPerStatement) {
            const qsizetype count = std::min(IdsPerStatement, to - at);
            // The ids are numbers, never text from outside.
            SqlCipherStatement st = db->prepare(
                QStringLiteral(
                    "SELECT id, website, countrycode, task_country FROM shangjiainfo WHERE id IN (") +
                joinIds(ids, at, count) + QStringLiteral(");"));
            if (!st.isValid()) {
                results[size_t(part)] = fail(prefix, db->lastError());
                dropPageConnection();
                return;
            }
            for (Step r = st.step(); r != Step::Done; r = st.step()) {
                if (r == Step::Error) {
                    results[size_t(part)] = fail(prefix, st.lastError());
                    st = {};
                    dropPageConnection();
                    return;
                }
                // Only this part's hash is touched, so the threads need no lock.
                found[size_t(part)].insert(st.columnInt(0),
                                           {st.columnText(1), st.columnText(2), st.columnText(3)});
            }
        }
    };
    // Runs on the calling thread, whose cached connection may already be open and warm.
    if (parts == 1) {
        readPart(0);
    } else {
        std::vector<std::thread> threads;
        for (int i = 0; i < parts; ++i)
            threads.emplace_back(readPart, i);
        for (std::thread& t : threads)
            t.join();
    }
    StoreRead<QList<LeadSite>> out;
    // One failed part fails the whole read: with its ids missing, the entries would look like
    // leads without a website.
    for (const StoreResult& r : results)
        if (!r.ok) {
            out.result = r;
            return out;
        }
    out.rows.reserve(ids.size());
    // An id found in no part gets an empty LeadSite instead of being skipped, which keeps rows[i]
    // belonging to ids[i].
    for (int id : ids) {
        LeadSite site;
        for (const auto& part : found)
            if (const auto it = part.constFind(id); it != part.cend()) {
                site = *it;
                break;
            }
        out.rows.append(site);
    }
    return out;
}

StoreRead<int> LeadStore::LastLeadId()
{
    static constexpr const char* prefix = "LastLeadId: ";
    SqlCipherConnection db;
    if (!openLead(db))
        return {0, fail(prefix, db.lastError())};
    // MAX over an empty table is NULL; IFNULL makes it 0, which lies below every id the table
    // hands out.
    SqlCipherStatement st = db.prepare(QStringLiteral("SELECT IFNULL(MAX(id), 0) FROM shangjiainfo;"));
    if (!st.isValid())
        return {0, fail(prefix, db.lastError())};
    if (st.step() != Step::Row)
        return {0, fail(prefix, st.lastError())};
    return {st.columnInt(0), {}};
}

// An Unknown status binds NULL (it has no code), and IFNULL keeps the code the row holds.
StoreResult LeadStore::UpdateLead(const Lead& info)
{
    if (const auto b = Backend())
        return b->UpdateLead(info);
    // A record that was not stored has no row to update; this counts as success.
    if (info.Id() <= 0)
        return {};
    return simpleStatement(
        "[数据库更新失败] ",
        QStringLiteral("UPDATE shangjiainfo SET email=@email, facebook=@facebook, tiktok=@tiktok, "
                       "instagram=@instagram, linkedin=@linkedin, whatsapp=@whatsapp, phone2=@phone2, "
                       "twitter=@twitter, isdo=IFNULL(@isdo, isdo), updatedon=@updatedon WHERE id=@id"),
        [&info](SqlCipherStatement& st) {
            // The contact columns are overwritten with what the record holds, null becoming '', so
            // the caller must pass a complete record and not only the changed fields. Listing and
            // place details are not touched.
            return st.bind("@email", orEmpty(info.Email())) &&
                   st.bind("@facebook", orEmpty(info.Facebook())) &&
                   st.bind("@tiktok", orEmpty(info.Tiktok())) &&
                   st.bind("@instagram", orEmpty(info.Instagram())) &&
                   st.bind("@linkedin", orEmpty(info.Linkedin())) &&
                   st.bind("@whatsapp", orEmpty(info.Whatsapp())) &&
                   st.bind("@phone2", orEmpty(info.Phone2())) &&
                   st.bind("@twitter", orEmpty(info.Twitter())) &&
                   st.bind("@isdo", StatusCodes::Code(info.status())) &&
                   st.bind("@updatedon", orDefault(info.Updatedon(), DefaultUpdatedon)) &&
                   st.bind("@id", static_cast<std::int64_t>(info.Id()));
        });
}

StoreResult LeadStore::UpdateMined(const MinedContacts& m)
{
    if (const auto b = Backend())
        return b->UpdateMined(m);
    // Reported as a failure, unlike in UpdateLead, so mined data without a row does not pass as
    // saved.
    if (m.id <= 0)
        return StoreResult::Failed(QStringLiteral("no record id"));
    // Shared by both statements below, which therefore need the same four parameter names. The
    // fail cause is written each time, so a null one clears the cause of an earlier attempt.
    const auto bindStatus = [&m](SqlCipherStatement& st) {
        return st.bind("@isdo", StatusCodes::Code(m.status)) &&
               st.bind("@updatedon", orDefault(m.updatedOn, DefaultUpdatedon)) &&
               st.bind("@failcause", m.failCause) && st.bind("@id", static_cast<std::int64_t>(m.id));
    };
    // When the fields were not mined, only status, time and cause are written; the contacts from
    // an earlier run stay.
    if (!m.fieldsMined) {
        return simpleStatement("[数据库更新失败] ",
                               QStringLiteral("UPDATE shangjiainfo SET isdo=IFNULL(@isdo, isdo), "
                                              "updatedon=@updatedon, failcause=@failcause "
                                              "WHERE id=@id"),
                               bindStatus);
    }
    // The contacts, status and cause go into one statement, so a reader cannot see the new status
    // with the old contacts.
    return simpleStatement(
        "[数据库更新失败] ",
        QStringLiteral("UPDATE shangjiainfo SET email=@email, facebook=@facebook, tiktok=@tiktok, "
                       "instagram=@instagram, linkedin=@linkedin, whatsapp=@whatsapp, phone2=@phone2, "
                       "twitter=@twitter, isdo=IFNULL(@isdo, isdo), updatedon=@updatedon, "
                       "failcause=@failcause WHERE id=@id"),
        [&m, &bindStatus](SqlCipherStatement& st) {
            return st.bind("@email", orEmpty(m.email)) && st.bind("@facebook", orEmpty(m.facebook)) &&
                   st.bind("@tiktok", orEmpty(m.tiktok)) && st.bind("@instagram", orEmpty(m.instagram)) &&
                   st.bind("@linkedin", orEmpty(m.linkedin)) && st.bind("@whatsapp", orEmpty(m.whatsapp)) &&
                   st.bind("@phone2", orEmpty(m.phone2)) && st.bind("@twitter", orEmpty(m.twitter)) &&
                   bindStatus(st);
        });
}

StoreResult LeadStore::SetLeadsStatus(const QList<int>& ids, LeadStatus status)
{
    if (const auto b = Backend())
        return b->SetLeadsStatus(ids, status);
    const char* prefix = "[更新指定idmerchant失败:] ";
    const QString code = StatusCodes::Code(status);
    // Refused up front: an unknown status has no code, and the isdo column does not take NULL.
    if (code.isNull())
        return fail(prefix, QStringLiteral("no code for an unknown status"));
    // Clears the update time and the fail cause too, as they belong to the state being replaced.
    // The head ends with "IN (" as runForIds expects.
    return idListOperation(
        prefix,
        QStringLiteral("UPDATE  shangjiainfo SET isdo=@isdo , updatedon='', failcause=NULL WHERE id IN ("),
        ids, [&code](SqlCipherStatement& st) { return st.bind("@isdo", code); });
}

StoreResult LeadStore::DeleteLeads(const QList<int>& ids)
{
    if (const auto b = Backend())
        return b->DeleteLeads(ids);
    // Long lists are still deleted as a whole or not at all.
    return idListOperation("[删除指定idmerchant失败:] ",
                           QStringLiteral("DELETE FROM shangjiainfo WHERE id IN ("), ids);
}

StoreResult LeadStore::DeleteAllLeads()
{
    if (const auto b = Backend())
        return b->DeleteAllLeads();
    // Keyword tasks and their cells stay. New leads continue after the highest id used so far,
    // because of AUTOINCREMENT.
    return simpleStatement("[数据库清空失败] ", QStringLiteral("DELETE FROM shangjiainfo;"));
}

// Adds all tasks in one transaction, so after a failure none of them is stored. Unlike InsertLeads
// it does not look for duplicates and does not set the new ids on the items.
StoreResult LeadStore::AddKeywordTasks(const KeywordTaskList& itemlist)
{
    if (const auto b = Backend())
        return b->AddKeywordTasks(itemlist);
    const char* prefix = "[AddToKeyWordList] ";
    SqlCipherConnection db;
    if (!openLead(db))
        return fail(prefix, db.lastError());
    const std::lock_guard lock(writeLock());
    if (!db.exec(QStringLiteral("BEGIN IMMEDIATE;")))
        return fail(prefix, db.lastError());
    // Taken once, so all tasks of a batch carry the same creation time.
    const QString createdon = OrnUtils::GetLocalTimeString();
    // A new row has no code to keep: an unknown status is stored as pending.
    const QString pending = StatusCodes::Code(TaskStatus::Pending);
    QString error;
    {
        // The inner scope finishes the statement before the COMMIT or ROLLBACK.
        SqlCipherStatement st = db.prepare(QStringLiteral(
            "INSERT INTO keywordlist (keyword, city, state, country, uniqueid, isdo, errcount, createdon) "
            "VALUES (@keyword, @city, @state, @country, @uniqueid, @isdo, @errcount, @createdon)"));
        if (!st.isValid())
            error = db.lastError();
        // Null entries are skipped. A task that cannot be inserted ends the loop and drops the
        // whole batch.
        for (const KeywordTaskPtr& item : itemlist) {
            if (!error.isEmpty())
                break;
            if (!item)
                continue;
            // Makes the statement ready for the next task without values left over from the last.
            st.reset();
            st.clearBindings();
            // The status column has text affinity, so the code is stored as the same text either way.
            const bool bound =
                st.bind("@keyword", item->Keyword()) && st.bind("@city", orEmpty(item->City())) &&
                st.bind("@state", orEmpty(item->State())) && st.bind("@country", item->Country()) &&
                st.bind("@uniqueid", item->Uniqueid()) &&
                st.bind("@isdo", orDefault(StatusCodes::Code(item->status()), pending)) &&
                st.bind("@errcount", std::int64_t{0}) && st.bind("@createdon", createdon);
            if (!bound || st.step() == Step::Error)
                error = st.lastError();
        }
    }
    if (error.isEmpty() && db.exec(QStringLiteral("COMMIT;")))
        return {};
    // Logs and keeps the message before the rollback can replace it on the connection.
    const StoreResult failed = fail(prefix, error.isEmpty() ? db.lastError() : error);
    db.exec(QStringLiteral("ROLLBACK;"));
    return failed;
}

// Drops the error, so an empty answer may also be a failed read; SearchKeywordTasks tells which.
KeywordTaskList LeadStore::SearchKeywordTaskRows(const std::optional<QDateTime>& start,
                                                 const std::optional<QDateTime>& end, const QString& keyword,
                                                 const QString& country,
                                                 const std::optional<TaskStatus>& status)
{
    return SearchKeywordTasks(start, end, keyword, country, status).rows;
}

StoreRead<KeywordTaskList> LeadStore::SearchKeywordTasks(const std::optional<QDateTime>& start,
                                                         const std::optional<QDateTime>& end,
                                                         const QString& keyword, const QString& country,
                                                         const std::optional<TaskStatus>& status)
{
    if (const auto b = Backend())
        return b->SearchKeywordTasks(start, end, keyword, country, status);
    KeywordTaskList rows;
    // With the counts of the task's map cells (settled, all), for a split search; a file that was
    // never opened by a version with area split has no cell table, and no cells.
    const QString sql =
        QStringLiteral("SELECT id, keyword, city,state,country,uniqueid,isdo, createdon, updatedon, ") +
        (hasTable(QStringLiteral("keywordcells"))
             ? QStringLiteral("(SELECT COUNT(*) FROM keywordcells c WHERE c.taskid = keywordlist.id "
                              "AND c.isdo <> '0'), "
                              "(SELECT COUNT(*) FROM keywordcells c WHERE c.taskid = keywordlist.id) ")
             : QStringLiteral("0, 0 ")) +
        QStringLiteral("FROM keywordlist WHERE 1=1 ");
    // An empty keyword or country adds no condition, and an Unknown status finds the tasks whose
    // code is none of TaskCodes().
    const auto conds = searchConditions(start, end,
                                        {{"AND keyword LIKE @keyword ", "@keyword", keyword},
                                         {"AND country LIKE @country ", "@country", country}},
                                        status, StatusCodes::TaskCodes());
    // The row reader takes columns by position. The two cell counts are columns 9 and 10, and the
    // "0, 0" variant of the query keeps those positions filled.
    const StoreResult r =
        runSearch("[GetAllData_keyword_by_search:] ", sql, conds, [&rows](SqlCipherStatement& st) {
            auto item = std::make_shared<KeywordTask>();
            item->setId(st.columnInt(0));
            item->setKeyword(st.columnText(1));
            item->setCity(st.columnText(2));
            item->setState(st.columnText(3));
            item->setCountry(st.columnText(4));
            item->setUniqueid(st.columnText(5));
            item->setStatus(StatusCodes::TaskStatusOf(st.columnText(6)));
            item->setCreatedon(st.columnText(7));
            item->setUpdatedon(st.columnText(8));
            item->setCellsDone(st.columnInt(9));
            item->setCellsTotal(st.columnInt(10));
            rows.append(std::move(item));
        });
    return {std::move(rows), r};
}

StoreResult LeadStore::ResetKeywordTasks(const QList<int>& ids)
{
    if (const auto b = Backend())
        return b->ResetKeywordTasks(ids);
    // Setting errcount back to 0 gives the task its full number of attempts again.
    const StoreResult r = idListOperation(
        "[更新指定idkeyword失败:] ",
        QStringLiteral("UPDATE  keywordlist SET isdo=@isdo , errcount=0 , updatedon='' WHERE id IN ("), ids,
        [](SqlCipherStatement& st) { return st.bind("@isdo", StatusCodes::Code(TaskStatus::Pending)); });
    // A task searched again starts over: its map cells go with the old search.
    return r ? KeywordCellStore::DeleteCellsOf(ids) : r;
}

StoreResult LeadStore::DeleteKeywordTasks(const QList<int>& ids)
{
    if (const auto b = Backend())
        return b->DeleteKeywordTasks(ids);
    // The cells go only after the tasks are deleted, in a separate step. If that second step
    // fails, the tasks are already gone and its error is answered.
    const StoreResult r = idListOperation("[删除指定idkeyword失败:] ",
                                          QStringLiteral("DELETE FROM keywordlist WHERE id IN ("), ids);
    return r ? KeywordCellStore::DeleteCellsOf(ids) : r;
}

StoreResult LeadStore::CountKeywordTaskError(int id)
{
    // The third counted failure marks the task failed: with errcount 2 stored, 2 + 1 >= 3 sets the
    // status and the update time. With NULL or 0 stored only the count changes, to 1.
    if (const auto b = Backend())
        return b->CountKeywordTaskError(id);
    // Every right-hand side sees the count before this attempt.
    return simpleStatement(
        "[更新指定id_errorcount失败:] ",
        QStringLiteral(
            "UPDATE keywordlist SET errcount = IFNULL(errcount, 0) + 1, "
            "isdo = CASE WHEN IFNULL(errcount, 0) + 1 >= 3 THEN @failed ELSE isdo END, "
            "updatedon = CASE WHEN IFNULL(errcount, 0) + 1 >= 3 THEN @updatedon ELSE updatedon END "
            "WHERE id = @id"),
        [id](SqlCipherStatement& st) {
            // Bound on every call, though the row takes the status and the time only when the
            // limit is reached.
            return st.bind("@failed", StatusCodes::Code(TaskStatus::Failed)) &&
                   st.bind("@updatedon", OrnUtils::GetLocalTimeString()) &&
                   st.bind("@id", static_cast<std::int64_t>(id));
        });
}

StoreResult LeadStore::SetKeywordTaskStatus(int id, TaskStatus status)
{
    if (const auto b = Backend())
        return b->SetKeywordTaskStatus(id, status);
    const char* prefix = "[更新指定id_isdo=2失败:] ";
    const QString code = StatusCodes::Code(status);
    // Without this check a NULL would reach a NOT NULL column.
    if (code.isNull())
        return fail(prefix, QStringLiteral("no code for an unknown status"));
    // The update time is set for every status, pending included; only ResetKeywordTasks empties
    // it.
    return simpleStatement(
        prefix, QStringLiteral("UPDATE keywordlist SET isdo=@isdo,updatedon=@updatedon WHERE id = @id"),
        [id, &code](SqlCipherStatement& st) {
            return st.bind("@isdo", code) && st.bind("@updatedon", OrnUtils::GetLocalTimeString()) &&
                   st.bind("@id", static_cast<std::int64_t>(id));
        });
}

// Gives code outside this unit a connection with the same key, busy time-out and journal mode as
// the ones used here.
bool LeadStore::OpenConnection(SqlCipherConnection& db)
{
    return openLead(db);
}

// Other writers to this database in the process have to hold this same mutex, or they compete in
// SQLite's busy handler instead of queuing.
std::mutex& LeadStore::WriteLock()
{
    return writeLock();
}

StoreResult LeadStore::FlushAndClose()
{
    if (const auto b = Backend())
        return b->FlushAndClose();
    const char* prefix = "[数据库 FlushAndClose 失败] ";
    // The threads' cached page connections are not closed here; each thread replaces its own at
    // its next read.
    ++pageConnectionEpoch;
    SqlCipherConnection db;
    if (!openLead(db))
        return fail(prefix, db.lastError());
    // Keeps this process's queued writers out while the log is copied back.
    const std::lock_guard lock(writeLock());
    // The checkpoint moves the content of the write-ahead log into the main database file.
    if (!db.exec(QStringLiteral("PRAGMA wal_checkpoint(FULL);")) ||
        !db.exec(QStringLiteral("PRAGMA synchronous=FULL;")))
        return fail(prefix, db.lastError());
    Diag::Line(QStringLiteral("缓存合并完成"));
    return {};
}
