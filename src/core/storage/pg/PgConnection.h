#pragma once

#include <memory>
#include <mutex>
#include <QList>
#include <QString>
#include <vector>

struct pg_conn;
struct pg_result;

// One statement's result. Rows come back as text; a null QString is SQL NULL.
class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result* result, const QString& connectionError);

    bool ok() const { return m_ok; }
    const QString& error() const { return m_error; }
    // The five-character SQLSTATE of a failure ("40P01" deadlock), empty otherwise.
    const QString& sqlState() const { return m_sqlState; }
    int rows() const;
    // Rows changed by an UPDATE, INSERT or DELETE.
    int affected() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;
    int number(int row, int column) const { return text(row, column).toInt(); }

private:
    std::shared_ptr<pg_result> m_result;
    bool m_ok = false;
    QString m_error, m_sqlState;
};

// Where a store lives: a libpq connection string or postgresql:// URI, and the TLS mode, which
// wins over one the string names. The password is never part of either: libpq reads its password
// file (passfile=, PGPASSFILE), or PgPassword supplies the stored one for the connection alone.
struct PgTarget
{
    QString conninfo;
    // prefer, require, verify-full (also disable, allow, verify-ca)
    QString tlsMode = QStringLiteral("prefer");
    // Read from settings.ini, where a password must never be: such a target is refused.
    bool fromSettings = false;
    // Typed for one connection (the settings window's test), never stored; empty: PgPassword's.
    QString password = {};

    // Whether the connection string or URI names a password.
    bool namesPassword() const;
};

// Bound values of one statement, $1 first; a null QString is sent as SQL NULL.
using PgParams = QList<QString>;

// A libpq connection. Values only ever travel as bound parameters, never inside the SQL text.
class PgConnection
{
public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    bool open(const PgTarget& target);
    bool isOpen() const;
    PgResult exec(const QString& sql, const PgParams& params = {});
    // For BEGIN/COMMIT and statements without values.
    bool run(const QString& sql);
    const QString& lastError() const { return m_error; }
    pg_conn* handle() const { return m_conn; }

    // LISTEN/NOTIFY: the socket to watch, and the payloads that arrived on it, oldest first.
    int socket() const;
    struct Notification
    {
        QString channel, payload;
    };
    // False when the connection broke.
    bool readNotifications(QList<Notification>& out);

private:
    pg_conn* m_conn = nullptr;
    QString m_error;
};

// Open connections to one server, kept between calls of a store; a lease hands one out and takes it
// back when it ends, unless it broke.
class PgConnectionPool
{
public:
    class Lease
    {
    public:
        Lease() = default;
        Lease(PgConnectionPool* owner, std::unique_ptr<PgConnection> conn);
        Lease(Lease&&) = default;
        ~Lease();
        explicit operator bool() const { return m_conn != nullptr; }
        PgConnection* operator->() const { return m_conn.get(); }
        PgConnection& operator*() const { return *m_conn; }

    private:
        PgConnectionPool* m_owner = nullptr;
        std::unique_ptr<PgConnection> m_conn;
    };

    explicit PgConnectionPool(PgTarget target) : m_target(std::move(target)) {}

    const PgTarget& target() const { return m_target; }
    // An open connection; an empty lease with the reason in `error` when none can be had. A target
    // from settings.ini that names a password is refused.
    Lease take(QString& error);
    // Ends the idle connections; leases out keep theirs.
    void clear();

private:
    PgTarget m_target;
    std::mutex m_lock;
    std::vector<std::unique_ptr<PgConnection>> m_idle;
};
