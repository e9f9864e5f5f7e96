/*
 * Keeps leads and keyword tasks on a PostgreSQL server that several machines share, and creates
 * its tables step by step. Work is handed out by claims: a claim writes the machine's name and a
 * lease end on pending rows, renewing moves the end, and storing a result or releasing clears
 * both. Code that wants work goes through claim, renew, then result or release; a row whose lease
 * ran out can be claimed again. Single writes go through runWrite, while batches hold one
 * connection for a whole transaction. InitializeDatabase must have succeeded before the other
 * calls find their tables.
 */
#include "PgLeadStore.h"

#include "common/Diag.h"
#include "common/JobProgress.h"
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "storage/LeadColumns.h"
#include "storage/StatusCodes.h"

#include <cmath>
#include <QCoreApplication>
#include <QSysInfo>
#include <QUuid>

namespace {

// Marks a missing value in the map columns; it is also what the website, email and phone filters
// in SearchLeads treat as missing.
const QString NoValue = QString::fromLatin1(Lead::NoValue);

// Logs and returns the same reason, so a caller can pass it on without logging it a second time.
StoreResult fail(const char* prefix, const QString& error)
{
    Diag::Line(QString::fromUtf8(prefix) + error);
    return StoreResult::Failed(error);
}

// Replaces null only; a text that is empty but not null is stored as it is.
QString orNoValue(const QString& v)
{
    return v.isNull() ? NoValue : v;
}

// Turns null into an empty text that is not null, since a null QString would be bound as SQL NULL.
QString orEmpty(const QString& v)
{
    return v.isNull() ? QStringLiteral("") : v;
}

// A numeric column takes a number or nothing: text that is not one would fail the whole batch.
QString realOrNull(const QString& v)
{
    // "4.5" passes, while "n/a" becomes NULL. "nan" and "inf" parse as numbers, so they need the
    // extra test for a finite value.
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? v.trimmed() : QString();
}

// "120" passes; "12.5" or an empty text becomes NULL, and the refresh then keeps the count already
// stored.
QString integerOrNull(const QString& v)
{
    bool ok = false;
    v.trimmed().toLongLong(&ok);
    return ok ? v.trimmed() : QString();
}

// Ids 4 and 9 give "{4,9}", bound as a single value, so one statement fits a list of any length
// without a placeholder per id.
QString idArray(const QList<int>& ids)
{
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += QString::number(ids[i]);
    }
    return out + QLatin1Char('}');
}

QString textArray(const QStringList& codes)
{
    // Status codes are digits: nothing to quote.
    return QLatin1Char('{') + codes.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString dateText(const QDateTime& t)
{
    // Fixed width with the largest unit first, so that comparing as text, which is what the
    // createdon filters do, gives the order in time.
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool given(const std::optional<QDateTime>& t)
{
    // An optional that holds an invalid date sets no limit, just like an empty one.
    return t.has_value() && t->isValid();
}

QString likeText(const QString& text)
{
    return QLatin1Char('%') + text + QLatin1Char('%');
}

// Deadlocks and serialization failures between machines are retried: the other side has won.
bool retryable(const PgResult& r)
{
    return r.sqlState() == QLatin1String("40P01") || r.sqlState() == QLatin1String("40001");
}

// The number of tries in InsertLeads, the first one included.
constexpr int Attempts = 4;

// Schema steps, one per version; a server runs those above the version its version table holds.
// Never edit a step that has shipped. Names are the local file's, so records copy one to one.
struct Migration
{
    // Must rise from step to step: SchemaVersion takes the last entry as the newest, and
    // InitializeDatabase compares each one with the server's.
    int version;
    // One SQL command per entry, because run() sends each on its own. Neighbouring literals
    // without a comma between them form one command.
    QList<const char*> statements;
};

const QList<Migration>& migrations()
{
    // Not all of the commands can be repeated: CREATE TRIGGER in step 2 fails if the trigger
    // exists. What keeps a step from running twice is the version stored in the same transaction.
    static const QList<Migration> steps = {
        {1,
         {"CREATE TABLE IF NOT EXISTS shangjiainfo ("
          "id SERIAL PRIMARY KEY, company TEXT DEFAULT '-', website TEXT DEFAULT '-', "
          "phone TEXT DEFAULT '-', address TEXT DEFAULT '-', categories TEXT DEFAULT '-', "
          "longitude TEXT DEFAULT '-', latitude TEXT DEFAULT '-', googlemapsurl TEXT DEFAULT '-', "
          "uniqueid TEXT NOT NULL UNIQUE, isdo TEXT NOT NULL DEFAULT '0', createdon TEXT NOT NULL, "
          "updatedon TEXT, email TEXT, phone2 TEXT, whatsapp TEXT, facebook TEXT, linkedin TEXT, "
          "twitter TEXT, tiktok TEXT, instagram TEXT, custom1 TEXT, custom2 TEXT, custom3 TEXT, "
          "custom4 TEXT, custom5 TEXT, rating DOUBLE PRECISION, reviewcount BIGINT, pricelevel TEXT, "
          "reviewsurl TEXT, openinghours TEXT, statusline TEXT, closed INTEGER, timezone TEXT, "
          "placeid TEXT UNIQUE, kgid TEXT, street TEXT, city TEXT, postalcode TEXT, state TEXT, "
          "countrycode TEXT, intlphone TEXT, unclaimed INTEGER, maincategory TEXT, task_keyword TEXT, "
          "task_country TEXT, task_state TEXT, task_city TEXT, failcause TEXT, "
          "claimed_by TEXT, lease_until TIMESTAMPTZ)",
          "CREATE INDEX IF NOT EXISTS shangjiainfo_waiting ON shangjiainfo (isdo, id)",
          "CREATE TABLE IF NOT EXISTS keywordlist ("
          "id SERIAL PRIMARY KEY, keyword TEXT NOT NULL, city TEXT, state TEXT, country TEXT, "
          "uniqueid TEXT, isdo TEXT NOT NULL DEFAULT '0', remark TEXT, errcount INTEGER, "
          "custom1 TEXT, custom2 TEXT, custom3 TEXT, custom4 TEXT, custom5 TEXT, "
          "createdon TEXT NOT NULL, updatedon TEXT, claimed_by TEXT, lease_until TIMESTAMPTZ)",
          "CREATE INDEX IF NOT EXISTS keywordlist_waiting ON keywordlist (isdo, id)",
          "CREATE INDEX IF NOT EXISTS keywordlist_uniqueid ON keywordlist (uniqueid)"}},
        {2,
         {// Every new or changed record is announced on channel shangjiainfo with its id, at commit
          // (PgListener).
          "CREATE OR REPLACE FUNCTION trevasko_lead_changed() RETURNS trigger AS $$ BEGIN "
          "PERFORM pg_notify('shangjiainfo', NEW.id::text); RETURN NULL; END $$ LANGUAGE plpgsql",
          // A claim is no change of the record: only the columns a window shows count.
          "CREATE TRIGGER shangjiainfo_changed AFTER INSERT OR UPDATE OF isdo, email, phone2, whatsapp, "
          "facebook, linkedin, twitter, tiktok, instagram, rating, reviewcount, statusline, openinghours, "
          "closed, updatedon, failcause ON shangjiainfo "
          "FOR EACH ROW EXECUTE FUNCTION trevasko_lead_changed()"}},
        {3,
         {// The map cells of split tasks, claimed one at a time like the tasks (PgCellStore). A cell
          // is kept once per task, depth and centre (to a tenth of a metre), so two machines adding
          // the same cells store them once.
          "CREATE TABLE IF NOT EXISTS keywordcells ("
          "id SERIAL PRIMARY KEY, taskid INTEGER NOT NULL, latitude DOUBLE PRECISION NOT NULL, "
          "longitude DOUBLE PRECISION NOT NULL, sidekm DOUBLE PRECISION NOT NULL, depth INTEGER NOT NULL, "
          "isdo TEXT NOT NULL DEFAULT '0', found INTEGER NOT NULL DEFAULT 0, "
          "newcount INTEGER NOT NULL DEFAULT 0, createdon TEXT NOT NULL, updatedon TEXT, "
          "claimed_by TEXT, lease_until TIMESTAMPTZ)",
          "CREATE INDEX IF NOT EXISTS keywordcells_taskid ON keywordcells (taskid, id)",
          "CREATE UNIQUE INDEX IF NOT EXISTS keywordcells_centre ON keywordcells "
          "(taskid, depth, round(latitude * 1000000), round(longitude * 1000000))"}},
    };
    return steps;
}

// Hands columns over by position, so the SELECT has to list LeadColumns::List first and in that
// order.
LeadPtr leadOf(const PgResult& r, int row)
{
    return LeadColumns::Read([&](int c) { return r.text(row, c); });
}

// Indices 0 to 8 follow TaskColumns; a change in one needs the same change in the other. NULL
// columns become empty texts.
KeywordTaskPtr taskOf(const PgResult& r, int row)
{
    auto item = std::make_shared<KeywordTask>();
    item->setId(r.number(row, 0));
    item->setKeyword(orEmpty(r.text(row, 1)));
    item->setCity(orEmpty(r.text(row, 2)));
    item->setState(orEmpty(r.text(row, 3)));
    item->setCountry(orEmpty(r.text(row, 4)));
    item->setUniqueid(orEmpty(r.text(row, 5)));
    item->setStatus(StatusCodes::TaskStatusOf(orEmpty(r.text(row, 6))));
    item->setCreatedon(orEmpty(r.text(row, 7)));
    item->setUpdatedon(orEmpty(r.text(row, 8)));
    return item;
}

// Also used after RETURNING in ClaimKeywordTask, so a claimed task and a searched one are read by
// the same function.
const char* const TaskColumns = "id, keyword, city, state, country, uniqueid, isdo, createdon, updatedon";

// The columns a new record from the map writes, $1 on; the place details are the local store's.
PgParams insertParams(const Lead& r, const QString& key)
{
    // The order here is the order of InsertHead and InsertValues. Index 9, bound to $10, is the
    // status that CopyLeads replaces. An empty place id is sent as NULL because placeid is UNIQUE:
    // two empty texts would collide, whereas NULLs do not.
    return {orNoValue(r.Company()),
            orNoValue(r.Website()),
            orNoValue(r.Phone()),
            orNoValue(r.Address()),
            orNoValue(r.Categories()),
            orNoValue(r.Longitude()),
            orNoValue(r.Latitude()),
            orNoValue(r.GoogleMapsUrl()),
            key,
            StatusCodes::Code(LeadStatus::Pending),
            orNoValue(r.Createdon()),
            realOrNull(r.Rating()),
            integerOrNull(r.ReviewCount()),
            r.PriceLevel(),
            r.ReviewsUrl(),
            r.OpeningHours(),
            r.StatusLine(),
            QString::number(static_cast<int>(r.closure())),
            r.TimeZone(),
            r.PlaceId().isEmpty() ? QString() : r.PlaceId(),
            r.KnowledgeGraphId(),
            r.Street(),
            r.City(),
            r.PostalCode(),
            r.State(),
            r.CountryCode(),
            r.InternationalPhone(),
            QString::number(r.unclaimed() ? 1 : 0),
            r.MainCategory(),
            r.SourceKeyword(),
            r.SourceCountry(),
            r.SourceState(),
            r.SourceCity()};
}

// The column list is left open on purpose: InsertLeads closes it directly, and CopyLeads first
// appends ten more columns.
const char* const InsertHead =
    "INSERT INTO shangjiainfo (company, website, phone, address, categories, longitude, latitude, "
    "googlemapsurl, uniqueid, isdo, createdon, rating, reviewcount, pricelevel, reviewsurl, openinghours, "
    "statusline, closed, timezone, placeid, kgid, street, city, postalcode, state, countrycode, intlphone, "
    "unclaimed, maincategory, task_keyword, task_country, task_state, task_city";
// 33 placeholders for the 33 columns above. Values travel as text, and the casts name the type of
// the numeric ones. A column added here shifts the numbers that CopyLeads starts from, which is
// $34 now.
const char* const InsertValues =
    "$1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12::double precision, $13::bigint, $14, $15, $16, $17, "
    "$18::integer, $19, $20, $21, $22, $23, $24, $25, $26, $27, $28::integer, $29, $30, $31, $32, $33";

// A place seen again gets its changing fields; a value the new record lacks keeps the stored one.
const char* const RefreshSql =
    "UPDATE shangjiainfo SET rating=COALESCE($1::double precision, rating), "
    "reviewcount=COALESCE($2::bigint, reviewcount), statusline=COALESCE($3, statusline), "
    "openinghours=COALESCE($4, openinghours), "
    "closed=CASE WHEN $5::integer=0 AND $3 IS NULL THEN closed ELSE $5::integer END "
    "WHERE ($6::text IS NOT NULL AND placeid=$6) OR uniqueid=$7";

} // namespace

// A pooled connection, given back when the operation ends; a broken one is dropped.
int PgLeadStore::SchemaVersion()
{
    return migrations().last().version;
}

QString PgLeadStore::DefaultMachineId()
{
    // For example "office:4120". The process id keeps two programs on one computer from taking
    // each other's claims for their own. A restarted program normally has another id, so its old
    // claims come back through the end of their leases.
    return QSysInfo::machineHostName() + QLatin1Char(':') +
           QString::number(QCoreApplication::applicationPid());
}

PgLeadStore::PgLeadStore(PgTarget target, QString machineId, Clock clock, int leaseSeconds)
    : m_pool(std::move(target)), m_machineId(std::move(machineId)), m_clock(std::move(clock)),
      m_leaseSeconds(leaseSeconds)
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
}

// An empty lease means that `failure` is filled and already logged; the caller returns it
// unchanged.
PgLeadStore::Lease PgLeadStore::connect(const char* prefix, StoreResult& failure)
{
    QString error;
    Lease db = m_pool.take(error);
    if (!db)
        failure = fail(prefix, error);
    return db;
}

// Comes from the machine's clock as UTC text with milliseconds, which the statements cast to
// timestamptz. As UTC it does not depend on the session's time zone. Leases written by one machine
// are judged by another's clock, so the clocks have to agree fairly well.
QString PgLeadStore::now() const
{
    return m_clock().toUTC().toString(Qt::ISODateWithMs);
}

// Each claim and each renewal counts the full lease from the present moment, not from the previous
// end.
QString PgLeadStore::leaseEnd() const
{
    return m_clock().toUTC().addSecs(m_leaseSeconds).toString(Qt::ISODateWithMs);
}

// For one statement that needs no explicit transaction. It does not report how many rows changed:
// an update that matches nothing is a success. Calls that depend on the count, such as
// RenewKeywordLease, use the connection themselves.
StoreResult PgLeadStore::runWrite(const char* prefix, const QString& sql, const PgParams& params)
{
    StoreResult failure;
    Lease db = connect(prefix, failure);
    if (!db)
        return failure;
    const PgResult r = db->exec(sql, params);
    if (!r.ok())
        return fail(prefix, r.error());
    return {};
}

StoreResult PgLeadStore::TestConnection()
{
    StoreResult failure;
    Lease db = connect("[PostgreSQL] ", failure);
    if (!db)
        return failure;
    // A connection from the idle list may have broken unnoticed, so only a real round trip shows
    // that the server answers.
    const PgResult r = db->exec(QStringLiteral("SELECT 1"));
    return r.ok() ? StoreResult{} : fail("[PostgreSQL] ", r.error());
}

// Each step has its own transaction, and PostgreSQL rolls back table changes like any other. If
// step 3 fails, steps 1 and 2 stay, and the next start goes on with step 3.
StoreResult PgLeadStore::InitializeDatabase()
{
    const char* prefix = "[数据库初始化,建表操作失败] ";
    StoreResult failure;
    Lease db = connect(prefix, failure);
    if (!db)
        return failure;
    // Two machines starting at once: the advisory lock makes the second wait, then see the version.
    for (const Migration& m : migrations()) {
        // The lock is taken before the version table is touched and lasts until the transaction
        // ends, so two machines cannot both read the old version.
        bool ok =
            db->run(QStringLiteral("BEGIN")) &&
            db->run(QStringLiteral("SELECT pg_advisory_xact_lock(7243001)")) &&
            db->run(QStringLiteral("CREATE TABLE IF NOT EXISTS trevasko_schema (version INTEGER NOT NULL)"));
        // COALESCE turns the NULL of an empty table into 0, so a new server runs all steps. A
        // server at version 2 skips steps 1 and 2 and runs only 3.
        const PgResult v =
            ok ? db->exec(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM trevasko_schema"))
               : PgResult();
        ok = ok && v.ok();
        if (ok && v.number(0, 0) >= m.version) {
            // Nothing needs keeping; ending the transaction also gives the advisory lock back.
            db->run(QStringLiteral("ROLLBACK"));
            continue;
        }
        // After a failure the remaining commands are skipped. They would only fail in the aborted
        // transaction and replace the first, telling message.
        for (const char* sql : m.statements)
            ok = ok && db->run(QString::fromUtf8(sql));
        // Deleting before inserting keeps the table at one row. Since this commits together with
        // the step's own commands, the stored version never runs ahead of the schema.
        ok = ok && db->run(QStringLiteral("DELETE FROM trevasko_schema")) &&
             db->exec(QStringLiteral("INSERT INTO trevasko_schema (version) VALUES ($1::integer)"),
                      {QString::number(m.version)})
                 .ok() &&
             db->run(QStringLiteral("COMMIT"));
        if (!ok) {
            // Copied before ROLLBACK, which would overwrite the message if it failed as well.
            const QString error = db->lastError();
            db->run(QStringLiteral("ROLLBACK"));
            return fail(prefix, error);
        }
    }
    return {};
}

// Returns only the leads that were new, with their ids set; places known already are refreshed and
// left out. The whole list is one transaction, so on failure nothing is stored and no lead is
// changed.
StoreRead<LeadList> PgLeadStore::InsertLeads(const LeadList& infolist)
{
    const char* prefix = "[数据库写入失败] ";
    StoreResult failure;
    Lease db = connect(prefix, failure);
    if (!db)
        return {{}, failure};
    // With DO NOTHING, RETURNING gives a row only for a real insert, and that is how the loop
    // tells new places from known ones.
    const QString insert = QString::fromUtf8(InsertHead) + QStringLiteral(") VALUES (") +
                           QString::fromUtf8(InsertValues) +
                           QStringLiteral(") ON CONFLICT DO NOTHING RETURNING id");
    const QString refresh = QString::fromUtf8(RefreshSql);
    QString error;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        LeadList inserted;
        // Ids are kept beside the leads until COMMIT succeeds, so that a rolled-back attempt
        // leaves no ids of rows that do not exist.
        QList<int> ids;
        error.clear();
        bool again = false;
        if (!db->run(QStringLiteral("BEGIN")))
            return {{}, fail(prefix, db->lastError())};
        for (const LeadPtr& info : infolist) {
            if (!info)
                continue;
            // The column is NOT NULL and UNIQUE, so a lead without a key gets a random one. It
            // goes to the database only and is not written back to the lead.
            const QString key = info->UniqueId().isEmpty()
                                    ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                    : info->UniqueId();
            // Two machines that find the same place: the one whose insert lost stores nothing new.
            PgResult r = db->exec(insert, insertParams(*info, key));
            if (r.ok() && r.rows() == 1) {
                inserted.append(info);
                ids.append(r.number(0, 0));
                continue;
            }
            // No row came back, so the place id or the unique id is already stored. The refresh
            // finds the row by either one. NULLs keep the stored values, and a closure of 0
            // without a status line leaves `closed` alone, as it carries no news. The row is
            // announced even if its values stay the same, because the trigger goes by the columns
            // named in the UPDATE.
            if (r.ok())
                r = db->exec(refresh, {realOrNull(info->Rating()), integerOrNull(info->ReviewCount()),
                                       info->StatusLine(), info->OpeningHours(),
                                       QString::number(static_cast<int>(info->closure())),
                                       info->PlaceId().isEmpty() ? QString() : info->PlaceId(), key});
            // The server refuses further statements in this transaction, so the rest of the list
            // waits for the next attempt, if there is one.
            if (!r.ok()) {
                error = r.error();
                again = retryable(r);
                break;
            }
        }
        if (error.isEmpty() && db->run(QStringLiteral("COMMIT"))) {
            // ids[i] belongs to inserted[i], since both lists grow together in the loop.
            for (qsizetype i = 0; i < inserted.size(); ++i)
                inserted[i]->setId(ids[i]);
            return {inserted, {}};
        }
        if (error.isEmpty())
            error = db->lastError();
        db->run(QStringLiteral("ROLLBACK"));
        // Only a deadlock or serialization failure of a statement sets `again`; repeating other
        // errors would give the same outcome.
        if (!again)
            break;
    }
    return {{}, fail(prefix, error)};
}

StoreRead<LeadList> PgLeadStore::SearchLeads(const LeadStore::LeadQuery& q, JobProgress* progress)
{
    const char* prefix = "GetAllData_main_by_search异常: ";
    // "1=1" lets each filter begin with AND, whichever of them comes first.
    QString sql = QStringLiteral("SELECT ") + QString::fromUtf8(LeadColumns::List) +
                  QStringLiteral(" FROM shangjiainfo WHERE 1=1 ");
    PgParams params;
    // Adds the value and returns its placeholder, so numbers and values cannot drift apart: with
    // only a start date and a company set, they become $1 and $2.
    const auto bound = [&params](const QString& v) {
        params.append(v);
        return QStringLiteral("$%1").arg(params.size());
    };
    if (given(q.start))
        sql += QStringLiteral("AND createdon >= %1 ").arg(bound(dateText(*q.start)));
    if (given(q.end))
        sql += QStringLiteral("AND createdon <= %1 ").arg(bound(dateText(*q.end)));
    // Column names come from these literals and only the values from the query, which is why the
    // names may be put into the SQL text.
    const std::pair<const char*, const QString*> likes[] = {{"company", &q.company},
                                                            {"website", &q.website},
                                                            {"phone", &q.phone},
                                                            {"phone2", &q.phone2},
                                                            {"email", &q.email}};
    // ILIKE: the local store's LIKE ignores the case of the letters as well.
    for (const auto& [column, value] : likes)
        if (!value->isEmpty())
            sql += QStringLiteral("AND %1 ILIKE %2 ").arg(QLatin1String(column), bound(likeText(*value)));
    // A status that is set but Unknown has no code. It selects the rows whose isdo is none of the
    // known ones, here with "<> ALL" of "{0,1,2,3}".
    if (q.status) {
        const QString code = StatusCodes::Code(*q.status);
        if (!code.isNull())
            sql += QStringLiteral("AND isdo = %1 ").arg(bound(code));
        else
            sql += QStringLiteral("AND isdo <> ALL(%1::text[]) ")
                       .arg(bound(textArray(StatusCodes::LeadCodes())));
    }
    // An infinite or undefined limit is ignored. Rows without a rating drop out once a limit is
    // set, because comparing NULL does not give true.
    if (q.minRating && std::isfinite(*q.minRating))
        sql += QStringLiteral("AND rating >= %1::double precision ")
                   .arg(bound(QString::number(*q.minRating, 'g', 17)));
    if (q.minReviewCount)
        sql +=
            QStringLiteral("AND reviewcount >= %1::bigint ").arg(bound(QString::number(*q.minReviewCount)));
    // An empty text, "-" and NULL all count as no website; the email and phone filters go by the
    // same rule.
    if (q.hasWebsite)
        sql += QStringLiteral("AND COALESCE(website, '') NOT IN ('', '-') ");
    if (q.hasEmail)
        sql += QStringLiteral("AND COALESCE(email, '') NOT IN ('', '-') ");
    if (q.hasPhone)
        sql += QStringLiteral(
            "AND (COALESCE(phone, '') NOT IN ('', '-') OR COALESCE(phone2, '') NOT IN ('', '-')) ");
    // Without COALESCE, rows with a NULL in `closed` would vanish too, as NULL = 0 is not true.
    if (q.hideClosed)
        sql += QStringLiteral("AND COALESCE(closed, 0) = 0 ");
    if (q.unclaimedOnly)
        sql += QStringLiteral("AND unclaimed = 1 ");
    sql += QStringLiteral("ORDER BY id");

    StoreResult failure;
    Lease db = connect(prefix, failure);
    if (!db)
        return {{}, failure};
    if (progress)
        progress->begin(JobProgress::Stage::Reading);
    // The whole result is in memory when this returns, so cancelling shortens the conversion below
    // but not the query.
    const PgResult r = db->exec(sql, params);
    if (!r.ok())
        return {{}, fail(prefix, r.error())};
    LeadList rows;
    rows.reserve(r.rows());
    for (int i = 0; i < r.rows(); ++i) {
        // Rows converted so far are returned as a success; the caller learns from its own
        // JobProgress that the list may be incomplete.
        if (progress && progress->isCancelled())
            break;
        rows.append(leadOf(r, i));
        if (progress)
            progress->setDone(i + 1);
    }
    return {std::move(rows), {}};
}

StoreResult PgLeadStore::UpdateLead(const Lead& info)
{
    // A lead without an id has no row yet, so there is nothing to update and this is no failure.
    if (info.Id() <= 0)
        return {};
    // Unknown is bound as NULL, and COALESCE then keeps the stored status. Contacts are
    // overwritten even when empty. The claim is left as it is, unlike in UpdateMined.
    return runWrite(
        "[数据库更新失败] ",
        QStringLiteral("UPDATE shangjiainfo SET email=$1, facebook=$2, tiktok=$3, instagram=$4, "
                       "linkedin=$5, whatsapp=$6, phone2=$7, twitter=$8, isdo=COALESCE($9, isdo), "
                       "updatedon=$10 WHERE id=$11::integer"),
        {orEmpty(info.Email()), orEmpty(info.Facebook()), orEmpty(info.Tiktok()), orEmpty(info.Instagram()),
         orEmpty(info.Linkedin()), orEmpty(info.Whatsapp()), orEmpty(info.Phone2()), orEmpty(info.Twitter()),
         StatusCodes::Code(info.status()), orEmpty(info.Updatedon()), QString::number(info.Id())});
}

StoreResult PgLeadStore::UpdateMined(const MinedContacts& m)
{
    // Here a missing id is a failure, since a mined result would be lost without anyone noticing.
    if (m.id <= 0)
        return StoreResult::Failed(QStringLiteral("no record id"));
    // A result ends the claim: the merchant is no longer anyone's work. One left for the browser
    // pass stays with this machine, whose browser pass comes next; its release gives it back.
    const QString status = m.status == LeadStatus::DeepAnalysis
                               ? QStringLiteral("isdo=COALESCE($1, isdo), updatedon=$2, failcause=$3 ")
                               : QStringLiteral("isdo=COALESCE($1, isdo), updatedon=$2, failcause=$3, "
                                                "claimed_by=NULL, lease_until=NULL ");
    // These four are used by both statements below. The id sits at $4 so that the contacts can
    // follow from $5 without renumbering.
    PgParams params{StatusCodes::Code(m.status), orEmpty(m.updatedOn), m.failCause, QString::number(m.id)};
    // Without mined fields only status, time and fail cause are written, and the contacts already
    // stored stay. The contact values must not be bound in this case, because the server rejects
    // values that have no placeholder.
    if (!m.fieldsMined)
        return runWrite("[数据库更新失败] ",
                        QStringLiteral("UPDATE shangjiainfo SET ") + status +
                            QStringLiteral("WHERE id=$4::integer"),
                        params);
    // The order must match $5 to $12 in the statement below.
    params << orEmpty(m.email) << orEmpty(m.facebook) << orEmpty(m.tiktok) << orEmpty(m.instagram)
           << orEmpty(m.linkedin) << orEmpty(m.whatsapp) << orEmpty(m.phone2) << orEmpty(m.twitter);
    return runWrite("[数据库更新失败] ",
                    QStringLiteral("UPDATE shangjiainfo SET ") + status +
                        QStringLiteral(", email=$5, facebook=$6, tiktok=$7, instagram=$8, linkedin=$9, "
                                       "whatsapp=$10, phone2=$11, twitter=$12 WHERE id=$4::integer"),
                    params);
}

StoreResult PgLeadStore::SetLeadsStatus(const QList<int>& ids, LeadStatus status)
{
    const char* prefix = "[更新指定idmerchant失败:] ";
    const QString code = StatusCodes::Code(status);
    // Stops before the server would reject a NULL in the NOT NULL column isdo.
    if (code.isNull())
        return fail(prefix, QStringLiteral("no code for an unknown status"));
    if (ids.isEmpty())
        return {};
    // Clears the update time, the fail cause and the claim, whichever machine holds it. A machine
    // that is still mining such a row no longer matches when it renews.
    return runWrite(prefix,
                    QStringLiteral("UPDATE shangjiainfo SET isdo=$1, updatedon='', failcause=NULL, "
                                   "claimed_by=NULL, lease_until=NULL WHERE id = ANY($2::integer[])"),
                    {code, idArray(ids)});
}

StoreResult PgLeadStore::DeleteLeads(const QList<int>& ids)
{
    // An empty list deletes nothing; clearing the table is a call of its own.
    if (ids.isEmpty())
        return {};
    return runWrite("[删除指定idmerchant失败:] ",
                    QStringLiteral("DELETE FROM shangjiainfo WHERE id = ANY($1::integer[])"), {idArray(ids)});
}

StoreResult PgLeadStore::DeleteAllLeads()
{
    // DELETE leaves the SERIAL counter running, so later leads do not reuse old ids. The trigger
    // covers inserts and updates only, so no notification is sent.
    return runWrite("[数据库清空失败] ", QStringLiteral("DELETE FROM shangjiainfo"), {});
}

// All tasks are added in one transaction: if one fails, none stays. The index on uniqueid is not a
// unique one, so adding the same task twice gives two rows; CopyKeywordTasks is the call that
// skips known ones.
StoreResult PgLeadStore::AddKeywordTasks(const KeywordTaskList& itemlist)
{
    const char* prefix = "[AddToKeyWordList] ";
    StoreResult failure;
    Lease db = connect(prefix, failure);
    if (!db)
        return failure;
    // One time for the whole list, so the tasks of one call can be found by the same createdon.
    const QString createdon = OrnUtils::GetLocalTimeString();
    const QString pending = StatusCodes::Code(TaskStatus::Pending);
    if (!db->run(QStringLiteral("BEGIN")))
        return fail(prefix, db->lastError());
    for (const KeywordTaskPtr& item : itemlist) {
        if (!item)
            continue;
        // A task whose status is Unknown is stored as pending, since isdo must have a code.
        const QString code = StatusCodes::Code(item->status());
        const PgResult r =
            db->exec(QStringLiteral(
                         "INSERT INTO keywordlist (keyword, city, state, country, uniqueid, isdo, errcount, "
                         "createdon) VALUES ($1, $2, $3, $4, $5, $6, 0, $7)"),
                     {orEmpty(item->Keyword()), orEmpty(item->City()), orEmpty(item->State()),
                      item->Country(), item->Uniqueid(), code.isNull() ? pending : code, createdon});
        if (!r.ok()) {
            // The reason is logged and kept before ROLLBACK runs on the same connection.
            const StoreResult failed = fail(prefix, r.error());
            db->run(QStringLiteral("ROLLBACK"));
            return failed;
        }
    }
    if (!db->run(QStringLiteral("COMMIT"))) {
        const StoreResult failed = fail(prefix, db->lastError());
        db->run(QStringLiteral("ROLLBACK"));
        return failed;
    }
    return {};
}

// Both dates are inclusive, and empty texts set no filter. The cell counts come from subqueries,
// so a task without cells is still listed, with 0 and 0.
StoreRead<KeywordTaskList> PgLeadStore::SearchKeywordTasks(const std::optional<QDateTime>& start,
                                                           const std::optional<QDateTime>& end,
                                                           const QString& keyword, const QString& country,
                                                           const std::optional<TaskStatus>& status)
{
    const char* prefix = "[GetAllData_keyword_by_search:] ";
    // With the counts of the task's map cells (settled, all), as the local store answers them.
    QString sql = QStringLiteral("SELECT ") + QString::fromUtf8(TaskColumns) +
                  QStringLiteral(", (SELECT COUNT(*) FROM keywordcells c WHERE c.taskid = keywordlist.id "
                                 "AND c.isdo <> '0'), (SELECT COUNT(*) FROM keywordcells c "
                                 "WHERE c.taskid = keywordlist.id) FROM keywordlist WHERE 1=1 ");
    PgParams params;
    const auto bound = [&params](const QString& v) {
        params.append(v);
        return QStringLiteral("$%1").arg(params.size());
    };
    if (given(start))
        sql += QStringLiteral("AND createdon >= %1 ").arg(bound(dateText(*start)));
    if (given(end))
        sql += QStringLiteral("AND createdon <= %1 ").arg(bound(dateText(*end)));
    if (!keyword.isEmpty())
        sql += QStringLiteral("AND keyword ILIKE %1 ").arg(bound(likeText(keyword)));
    if (!country.isEmpty())
        sql += QStringLiteral("AND country ILIKE %1 ").arg(bound(likeText(country)));
    if (status) {
        const QString code = StatusCodes::Code(*status);
        // As in SearchLeads, a set but Unknown status asks for rows whose code is none of the
        // known ones, here "{0,1,2}".
        if (!code.isNull())
            sql += QStringLiteral("AND isdo = %1 ").arg(bound(code));
        else
            sql += QStringLiteral("AND isdo <> ALL(%1::text[]) ")
                       .arg(bound(textArray(StatusCodes::TaskCodes())));
    }
    sql += QStringLiteral("ORDER BY id");
    StoreResult failure;
    Lease db = connect(prefix, failure);
    if (!db)
        return {{}, failure};
    const PgResult r = db->exec(sql, params);
    if (!r.ok())
        return {{}, fail(prefix, r.error())};
    KeywordTaskList rows;
    for (int i = 0; i < r.rows(); ++i) {
        rows.append(taskOf(r, i));
        // Indices 9 and 10 are the two counts that follow the nine TaskColumns; another column in
        // that list would move them.
        rows.last()->setCellsDone(r.number(i, 9));
        rows.last()->setCellsTotal(r.number(i, 10));
    }
    return {std::move(rows), {}};
}

StoreResult PgLeadStore::ResetKeywordTasks(const QList<int>& ids)
{
    if (ids.isEmpty())
        return {};
    // PostgreSQL runs a DELETE inside WITH even though the main statement does not read it. Being
    // one statement, the reset and the removal of cells happen together or not at all.
    return runWrite(
        "[更新指定idkeyword失败:] ",
        // A task searched again starts over: its map cells go with the old search.
        QStringLiteral("WITH cells AS (DELETE FROM keywordcells WHERE taskid = ANY($2::integer[])) "
                       "UPDATE keywordlist SET isdo=$1, errcount=0, updatedon='', claimed_by=NULL, "
                       "lease_until=NULL WHERE id = ANY($2::integer[])"),
        {StatusCodes::Code(TaskStatus::Pending), idArray(ids)});
}

StoreResult PgLeadStore::DeleteKeywordTasks(const QList<int>& ids)
{
    if (ids.isEmpty())
        return {};
    // Table keywordcells has no foreign key to the tasks, so the cells must be deleted here or
    // they would remain without a task.
    return runWrite(
        "[删除指定idkeyword失败:] ",
        QStringLiteral("WITH cells AS (DELETE FROM keywordcells WHERE taskid = ANY($1::integer[])) "
                       "DELETE FROM keywordlist WHERE id = ANY($1::integer[])"),
        {idArray(ids)});
}

StoreResult PgLeadStore::CountKeywordTaskError(int id)
{
    // The expressions see the row as it was before the update, hence the repeated "+ 1". A stored
    // errcount of 1 becomes 2 and the task stays as it is; a stored 2 becomes 3 and the task
    // fails. The claim ends either way, so a task that is still pending can be taken at once by
    // any machine.
    return runWrite(
        "[更新指定id_errorcount失败:] ",
        QStringLiteral("UPDATE keywordlist SET errcount = COALESCE(errcount, 0) + 1, "
                       "isdo = CASE WHEN COALESCE(errcount, 0) + 1 >= 3 THEN $1 ELSE isdo END, "
                       "updatedon = CASE WHEN COALESCE(errcount, 0) + 1 >= 3 THEN $2 "
                       "ELSE updatedon END, claimed_by=NULL, lease_until=NULL "
                       "WHERE id = $3::integer"),
        {StatusCodes::Code(TaskStatus::Failed), OrnUtils::GetLocalTimeString(), QString::number(id)});
}

StoreResult PgLeadStore::SetKeywordTaskStatus(int id, TaskStatus status)
{
    const char* prefix = "[更新指定id_isdo=2失败:] ";
    const QString code = StatusCodes::Code(status);
    if (code.isNull())
        return fail(prefix, QStringLiteral("no code for an unknown status"));
    // Setting a status ends the claim in the same statement, without asking who holds it. The
    // error count is not touched.
    return runWrite(prefix,
                    QStringLiteral("UPDATE keywordlist SET isdo=$1, updatedon=$2, claimed_by=NULL, "
                                   "lease_until=NULL WHERE id = $3::integer"),
                    {code, OrnUtils::GetLocalTimeString(), QString::number(id)});
}

StoreResult PgLeadStore::FlushAndClose()
{
    // The server keeps its own files: only this process's connections end.
    m_pool.clear();
    // The pool stays usable: the next operation opens a new connection.
    return {};
}

// The result holds one task or none; an empty list with an ok result means that nothing is free
// now. The claim does not change isdo, so the task stays pending and returns to the others by
// itself when the lease ends.
StoreRead<KeywordTaskList> PgLeadStore::ClaimKeywordTask()
{
    const char* prefix = "[PostgreSQL claim] ";
    StoreResult failure;
    Lease db = connect(prefix, failure);
    if (!db)
        return {{}, failure};
    // Picking and marking are one statement, so no other machine can step in between. The subquery
    // locks the row it picks, and SKIP LOCKED makes a second machine take the next one: with tasks
    // 7 and 8 free, one gets 7 and the other 8, and neither waits.
    const PgResult r = db->exec(
        QStringLiteral(
            "UPDATE keywordlist SET claimed_by=$1, lease_until=$2::timestamptz WHERE id = ("
            "SELECT id FROM keywordlist WHERE isdo=$3 AND (lease_until IS NULL OR "
            "lease_until < $4::timestamptz) ORDER BY id FOR UPDATE SKIP LOCKED LIMIT 1) RETURNING ") +
            QString::fromUtf8(TaskColumns),
        {m_machineId, leaseEnd(), StatusCodes::Code(TaskStatus::Pending), now()});
    if (!r.ok())
        return {{}, fail(prefix, r.error())};
    KeywordTaskList rows;
    for (int i = 0; i < r.rows(); ++i)
        rows.append(taskOf(r, i));
    return {rows, {}};
}

StoreResult PgLeadStore::RenewKeywordLease(int id)
{
    const char* prefix = "[PostgreSQL lease] ";
    StoreResult failure;
    Lease db = connect(prefix, failure);
    if (!db)
        return failure;
    // Renews only a task that bears this machine's name and is still pending; a lapsed lease that
    // nobody has taken up can still be extended.
    const PgResult r =
        db->exec(QStringLiteral("UPDATE keywordlist SET lease_until=$1::timestamptz "
                                "WHERE id=$2::integer AND claimed_by=$3 AND isdo=$4"),
                 {leaseEnd(), QString::number(id), m_machineId, StatusCodes::Code(TaskStatus::Pending)});
    if (!r.ok())
        return fail(prefix, r.error());
    // No changed row means that the task was taken, settled, reset or deleted meanwhile; the
    // caller should not go on as its holder.
    if (r.affected() != 1)
        return fail(prefix, QStringLiteral("task %1 is no longer held by %2").arg(id).arg(m_machineId));
    return {};
}

StoreResult PgLeadStore::ReleaseKeywordTask(int id)
{
    // The name test keeps a late release from ending another machine's claim. Releasing a task
    // that is no longer held changes nothing and is still ok.
    return runWrite("[PostgreSQL lease] ",
                    QStringLiteral("UPDATE keywordlist SET claimed_by=NULL, lease_until=NULL "
                                   "WHERE id=$1::integer AND claimed_by=$2"),
                    {QString::number(id), m_machineId});
}

// Claims up to `count` leads with the lowest ids. Fewer or none is no failure: the rest may be
// settled, under a running lease, or locked by another claim at this moment.
StoreRead<QList<MiningTask>> PgLeadStore::ClaimMiningBatch(int count, bool deepAnalysis)
{
    const char* prefix = "[PostgreSQL claim] ";
    StoreResult failure;
    Lease db = connect(prefix, failure);
    if (!db)
        return {{}, failure};
    // One equality per status walks the (isdo, id) index in id order; an array test would walk
    // every settled row before the first waiting one.
    const QString waiting =
        deepAnalysis ? QStringLiteral("(isdo = $3 OR isdo = $6)") : QStringLiteral("isdo = $3");
    // The order follows $1 to $5. A negative count becomes 0, because the server rejects a
    // negative LIMIT.
    PgParams params{m_machineId, leaseEnd(), StatusCodes::Code(LeadStatus::Pending), now(),
                    QString::number(std::max(count, 0))};
    // $6 exists only in the longer condition, so its value is bound only then; a value without a
    // placeholder would fail the statement.
    if (deepAnalysis)
        params << StatusCodes::Code(LeadStatus::DeepAnalysis);
    // ARRAY(...) gathers the ids once before the update starts, so the limit applies to the
    // statement as a whole and not to each row tested.
    const PgResult r = db->exec(
        QStringLiteral(
            "UPDATE shangjiainfo SET claimed_by=$1, lease_until=$2::timestamptz WHERE id = ANY(ARRAY("
            "SELECT id FROM shangjiainfo WHERE ") +
            waiting +
            QStringLiteral(" AND (lease_until IS NULL OR lease_until < $4::timestamptz) ORDER BY id "
                           "FOR UPDATE SKIP LOCKED LIMIT $5::integer)) RETURNING id, website, isdo"),
        params);
    if (!r.ok())
        return {{}, fail(prefix, r.error())};
    QList<MiningTask> tasks;
    // No region here: the claimer reads it from the records (their place or search country).
    for (int i = 0; i < r.rows(); ++i)
        tasks.append({r.number(i, 0), orEmpty(r.text(i, 1)), StatusCodes::LeadStatusOf(orEmpty(r.text(i, 2))),
                      QString()});
    // RETURNING promises no order, whatever the inner ORDER BY says, so the tasks are put in id
    // order here.
    std::sort(tasks.begin(), tasks.end(),
              [](const MiningTask& a, const MiningTask& b) { return a.id < b.id; });
    return {tasks, {}};
}

StoreResult PgLeadStore::RenewMiningLeases(const QList<int>& ids)
{
    if (ids.isEmpty())
        return {};
    // Rows that others have taken or that are already settled no longer bear this name and are
    // passed over. Unlike RenewKeywordLease, this does not report them.
    return runWrite("[PostgreSQL lease] ",
                    QStringLiteral("UPDATE shangjiainfo SET lease_until=$1::timestamptz "
                                   "WHERE id = ANY($2::integer[]) AND claimed_by=$3"),
                    {leaseEnd(), idArray(ids), m_machineId});
}

StoreResult PgLeadStore::ReleaseMiningBatch(const QList<int>& ids)
{
    if (ids.isEmpty())
        return {};
    // The full batch may be passed: leads whose result ended the claim do not match any more,
    // while those left for deep analysis are still held and are let go here.
    return runWrite("[PostgreSQL lease] ",
                    QStringLiteral("UPDATE shangjiainfo SET claimed_by=NULL, lease_until=NULL "
                                   "WHERE id = ANY($1::integer[]) AND claimed_by=$2"),
                    {idArray(ids), m_machineId});
}

StoreRead<LeadList> PgLeadStore::LeadsByIds(const QList<int>& ids)
{
    const char* prefix = "GetAllData_main_by_search异常: ";
    if (ids.isEmpty())
        return {};
    StoreResult failure;
    Lease db = connect(prefix, failure);
    if (!db)
        return {{}, failure};
    // Rows come in id order, not in the order of the list. An id without a row is left out, and
    // one listed twice gives one row.
    const PgResult r =
        db->exec(QStringLiteral("SELECT ") + QString::fromUtf8(LeadColumns::List) +
                     QStringLiteral(" FROM shangjiainfo WHERE id = ANY($1::integer[]) ORDER BY id"),
                 {idArray(ids)});
    if (!r.ok())
        return {{}, fail(prefix, r.error())};
    LeadList rows;
    for (int i = 0; i < r.rows(); ++i)
        rows.append(leadOf(r, i));
    return {rows, {}};
}

StoreRead<int> PgLeadStore::ReturnExpiredLeases()
{
    const char* prefix = "[PostgreSQL lease] ";
    StoreResult failure;
    Lease db = connect(prefix, failure);
    if (!db)
        return {0, failure};
    int returned = 0;
    // Rows without a lease have NULL there, which is not less than any time, so they stay
    // untouched. The table name is put into the text because a name cannot be a bound parameter;
    // these literals are its only source. Each table is its own statement, so a failure at the
    // second one leaves the first one's leases returned, and the count says how many.
    for (const char* table : {"keywordlist", "shangjiainfo", "keywordcells"}) {
        const PgResult r = db->exec(QStringLiteral("UPDATE %1 SET claimed_by=NULL, lease_until=NULL "
                                                   "WHERE lease_until < $1::timestamptz")
                                        .arg(QLatin1String(table)),
                                    {now()});
        if (!r.ok())
            return {returned, fail(prefix, r.error())};
        returned += r.affected();
    }
    return {returned, {}};
}

// Copies existing records with their status and contacts and returns how many were new. A record
// whose unique id or place id is stored already is left alone and not refreshed, so the copy can
// be repeated after a failure. One failure undoes the whole call.
StoreRead<int> PgLeadStore::CopyLeads(const LeadList& leads)
{
    const char* prefix = "[数据库写入失败] ";
    StoreResult failure;
    Lease db = connect(prefix, failure);
    if (!db)
        return {0, failure};
    // $34 to $43 are the ten columns added after the 33 shared ones, in the order in which the
    // values are appended in the loop.
    const QString sql =
        QString::fromUtf8(InsertHead) +
        QStringLiteral(", email, phone2, whatsapp, facebook, linkedin, twitter, tiktok, "
                       "instagram, updatedon, failcause) VALUES (") +
        QString::fromUtf8(InsertValues) +
        QStringLiteral(", $34, $35, $36, $37, $38, $39, $40, $41, $42, $43) ON CONFLICT DO NOTHING");
    if (!db->run(QStringLiteral("BEGIN")))
        return {0, fail(prefix, db->lastError())};
    int added = 0;
    for (const LeadPtr& info : leads) {
        // Without a unique id a second copy could not recognise the record and would add it again,
        // so it is skipped; InsertLeads invents an id instead.
        if (!info || info->UniqueId().isEmpty())
            continue;
        PgParams params = insertParams(*info, info->UniqueId());
        const QString code = StatusCodes::Code(info->status());
        // insertParams sets pending for new records. Index 9 is $10, isdo, and gets the record's
        // own status; Unknown falls back to pending.
        params[9] = code.isNull() ? StatusCodes::Code(LeadStatus::Pending) : code;
        // Null contacts stay NULL here and are not turned into empty texts as in UpdateLead.
        params << info->Email() << info->Phone2() << info->Whatsapp() << info->Facebook() << info->Linkedin()
               << info->Twitter() << info->Tiktok() << info->Instagram() << info->Updatedon()
               << (info->FailCause().isEmpty() ? QString() : info->FailCause());
        const PgResult r = db->exec(sql, params);
        if (!r.ok()) {
            const StoreResult failed = fail(prefix, r.error());
            db->run(QStringLiteral("ROLLBACK"));
            return {0, failed};
        }
        // Adds 1 for a stored row and 0 for one that met a conflict.
        added += r.affected();
    }
    if (!db->run(QStringLiteral("COMMIT"))) {
        const StoreResult failed = fail(prefix, db->lastError());
        db->run(QStringLiteral("ROLLBACK"));
        return {0, failed};
    }
    return {added, {}};
}

StoreRead<int> PgLeadStore::CopyKeywordTasks(const KeywordTaskList& tasks)
{
    const char* prefix = "[AddToKeyWordList] ";
    StoreResult failure;
    Lease db = connect(prefix, failure);
    if (!db)
        return {0, failure};
    // The uniqueid column has no unique index, so two machines copying at once could both find a
    // task missing and both add it. This lock mode makes the second copy and other writers wait
    // until this transaction ends, while plain reads go on.
    if (!db->run(QStringLiteral("BEGIN")) ||
        !db->run(QStringLiteral("LOCK TABLE keywordlist IN SHARE ROW EXCLUSIVE MODE")))
        return {0, fail(prefix, db->lastError())};
    int added = 0;
    for (const KeywordTaskPtr& t : tasks) {
        if (!t)
            continue;
        const QString code = StatusCodes::Code(t->status());
        // NOT EXISTS also sees rows added earlier in this transaction, so an id that occurs twice
        // in the list is stored once. A null uniqueid equals nothing and does not keep a task out.
        // createdon and updatedon come from the task, not from the present time.
        const PgResult r =
            db->exec(QStringLiteral(
                         "INSERT INTO keywordlist (keyword, city, state, country, uniqueid, isdo, errcount, "
                         "createdon, updatedon) SELECT $1, $2, $3, $4, $5, $6, 0, $7, $8 WHERE NOT EXISTS "
                         "(SELECT 1 FROM keywordlist WHERE uniqueid=$5)"),
                     {orEmpty(t->Keyword()), orEmpty(t->City()), orEmpty(t->State()), t->Country(),
                      t->Uniqueid(), code.isNull() ? StatusCodes::Code(TaskStatus::Pending) : code,
                      orEmpty(t->Createdon()), t->Updatedon()});
        if (!r.ok()) {
            const StoreResult failed = fail(prefix, r.error());
            db->run(QStringLiteral("ROLLBACK"));
            return {0, failed};
        }
        // A task that was there already changes no row and adds 0, so the sum is the number of new
        // tasks.
        added += r.affected();
    }
    if (!db->run(QStringLiteral("COMMIT"))) {
        const StoreResult failed = fail(prefix, db->lastError());
        // Without a commit no copied task stays, so the caller gets 0 and can run the whole copy
        // again.
        db->run(QStringLiteral("ROLLBACK"));
        return {0, failed};
    }
    return {added, {}};
}
