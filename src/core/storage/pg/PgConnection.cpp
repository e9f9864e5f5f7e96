/*
 * Wraps libpq: PgTarget says where to connect, PgConnection opens and runs statements, PgResult
 * owns what came back, and PgConnectionPool lends connections out. A store calls take(), works
 * through the Lease, and the Lease's end puts the connection back if it is still open. Failures
 * are reported as values with a message, not as exceptions.
 */
#include "PgConnection.h"

#include "common/Lang.h"
#include "PgPassword.h"

#include <libpq-fe.h>
#include <vector>

// Lets libpq parse the text, so key=value strings and URIs are judged by the same rules as at
// connect time. An empty password value counts as none.
bool PgTarget::namesPassword() const
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (error)
        PQfreemem(error);
    if (!options)
        return false; // not a connection string at all: libpq reports that when connecting
    bool named = false;
    // The array lists the options libpq knows, set or not, and ends with a null keyword.
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            named = true;
    PQconninfoFree(options);
    return named;
}

// The shared pointer lets copies of a PgResult use one pg_result, which is cleared with the last
// of them.
PgResult::PgResult(pg_result* result, const QString& connectionError)
    : m_result(result, [](pg_result* r) { PQclear(r); })
{
    // libpq gives no result at all when, for instance, it could not send the statement; then only
    // the connection can tell why.
    if (!result) {
        m_error = connectionError;
        return;
    }
    const ExecStatusType status = PQresultStatus(result);
    // A query that finds no rows is still a success, so callers have to look at rows() themselves.
    m_ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!m_ok) {
        m_error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        m_sqlState = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    }
}

int PgResult::rows() const
{
    return m_result ? PQntuples(m_result.get()) : 0;
}

int PgResult::affected() const
{
    // libpq reports the count as text, and as an empty text for commands such as BEGIN, which
    // reads as 0 here.
    return m_result ? QByteArray(PQcmdTuples(m_result.get())).toInt() : 0;
}

bool PgResult::isNull(int row, int column) const
{
    return !m_result || PQgetisnull(m_result.get(), row, column) == 1;
}

QString PgResult::text(int row, int column) const
{
    if (isNull(row, column))
        return {};
    return QString::fromUtf8(PQgetvalue(m_result.get(), row, column),
                             PQgetlength(m_result.get(), row, column));
}

PgConnection::~PgConnection()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool PgConnection::open(const PgTarget& target)
{
    if (m_conn)
        PQfinish(m_conn);
    // dbname is expanded as the whole connection string; the keys after it override its values.
    const QByteArray conninfo = target.conninfo.toUtf8();
    // These byte arrays must live until PQconnectdbParams returns, because the value list below
    // holds pointers into them.
    const QByteArray tls = target.tlsMode.toUtf8();
    const QByteArray password =
        (target.password.isEmpty() ? PgPassword::forTarget(target) : target.password).toUtf8();
    std::vector<const char*> keys{"dbname", "sslmode", "connect_timeout", "application_name"};
    // libpq skips a null value. An empty connection string thus leaves libpq's defaults, and an
    // empty TLS mode leaves the one the string names.
    std::vector<const char*> values{conninfo.isEmpty() ? nullptr : conninfo.constData(),
                                    tls.isEmpty() ? nullptr : tls.constData(), "10", "trevasko"};
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    // libpq takes no length; the null entries mark where both lists end.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    m_conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!m_conn) {
        m_error = QStringLiteral("out of memory");
        return false;
    }
    // A failed attempt still yields an object that has to be finished, and its message must be
    // copied before that.
    if (PQstatus(m_conn) != CONNECTION_OK) {
        m_error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQfinish(m_conn);
        m_conn = nullptr;
        return false;
    }
    // Notices (an existing table on CREATE ... IF NOT EXISTS) are not failures; keep them off stderr.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    return true;
}

bool PgConnection::isOpen() const
{
    // Gives the state libpq last noticed, without asking the server; a link that broke while idle
    // shows only at the next use.
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

PgResult PgConnection::exec(const QString& sql, const PgParams& params)
{
    if (!m_conn) {
        m_error = QStringLiteral("not connected");
        return PgResult(nullptr, m_error);
    }
    // Owns the UTF-8 bytes that `pointers` refers to, so it has to outlive the call to
    // PQexecParams.
    std::vector<QByteArray> values;
    values.reserve(static_cast<std::size_t>(params.size()));
    std::vector<const char*> pointers;
    for (const QString& p : params) {
        values.push_back(p.toUtf8());
        // Keeps NULL apart from an empty text: a null QString becomes a null pointer, an empty one
        // a pointer to an empty string.
        pointers.push_back(p.isNull() ? nullptr : values.back().constData());
    }
    // No parameter types are given, so the server infers them; that is why the stores write casts
    // such as $1::integer. The last 0 asks for results as text.
    PgResult r(PQexecParams(m_conn, sql.toUtf8().constData(), static_cast<int>(params.size()), nullptr,
                            pointers.data(), nullptr, nullptr, 0),
               QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
    if (!r.ok())
        m_error = r.error();
    return r;
}

// PQexecParams accepts a single command per call, so several statements cannot be joined in one
// text.
bool PgConnection::run(const QString& sql)
{
    return exec(sql).ok();
}

int PgConnection::socket() const
{
    return m_conn ? PQsocket(m_conn) : -1;
}

bool PgConnection::readNotifications(QList<Notification>& out)
{
    // Reads what has arrived without waiting for more.
    if (!m_conn || PQconsumeInput(m_conn) == 0) {
        m_error =
            m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QStringLiteral("not connected");
        return false;
    }
    // Drains the queue in one go: messages already read from the socket would not make it readable
    // again.
    while (PGnotify* n = PQnotifies(m_conn)) {
        out.append({QString::fromUtf8(n->relname), QString::fromUtf8(n->extra)});
        PQfreemem(n);
    }
    return true;
}

PgConnectionPool::Lease::Lease(PgConnectionPool* owner, std::unique_ptr<PgConnection> conn)
    : m_owner(owner), m_conn(std::move(conn))
{
}

// A moved-from lease has no connection and does nothing here. A broken connection is closed by its
// unique_ptr instead of going back. The pool has to outlive its leases, since they reach it
// through a plain pointer.
PgConnectionPool::Lease::~Lease()
{
    if (!m_owner || !m_conn || !m_conn->isOpen())
        return;
    const std::lock_guard lock(m_owner->m_lock);
    m_owner->m_idle.push_back(std::move(m_conn));
}

PgConnectionPool::Lease PgConnectionPool::take(QString& error)
{
    if (m_target.fromSettings && m_target.namesPassword()) {
        error =
            Lang::T(QStringLiteral("Store_password_in_settings"),
                    QStringLiteral("the shared store's connection in settings.ini holds a password; keep it "
                                   "in libpq's password file (~/.pgpass) instead"));
        return {};
    }
    {
        // The lock covers only the idle list. Opening a connection can take seconds and happens
        // after it, so other threads are not held up. Idle connections found broken are closed on
        // the way.
        const std::lock_guard lock(m_lock);
        while (!m_idle.empty()) {
            std::unique_ptr<PgConnection> conn = std::move(m_idle.back());
            m_idle.pop_back();
            if (conn->isOpen())
                return Lease(this, std::move(conn));
        }
    }
    auto conn = std::make_unique<PgConnection>();
    if (!conn->open(m_target)) {
        error = conn->lastError();
        return {};
    }
    return Lease(this, std::move(conn));
}

void PgConnectionPool::clear()
{
    const std::lock_guard lock(m_lock);
    m_idle.clear();
}
