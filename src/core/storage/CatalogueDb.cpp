/*
 * Opens one keyed SQLite connection and runs SQL on it, either directly through exec or as
 * prepared statements through prepare and Statement. The constructor checks the key's form, opens
 * the file, supplies the key and reads the schema; if any of this fails m_db stays null, and exec
 * and prepare then do nothing. Failures in opening, executing, preparing and stepping leave their
 * text in m_error, which later successes do not clear. A Statement reports through a raw pointer
 * to its connection, so it must be gone before the CatalogueDb is destroyed or moved out of reach.
 */
#include "CatalogueDb.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QFile>

#include <utility>

// The source is left without a statement, so only one object finalises it.
CatalogueDb::Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_failed(other.m_failed)
{
}

CatalogueDb::Statement& CatalogueDb::Statement::operator=(Statement&& other) noexcept
{
    // Without this test a self-move would finalise the very statement it is meant to keep.
    if (this != &other) {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_failed = other.m_failed;
    }
    return *this;
}

CatalogueDb::Statement::~Statement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

bool CatalogueDb::Statement::step()
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        m_failed = true;
        m_db->fail(QStringLiteral("step"));
    }
    return false;
}

// sqlite3_reset repeats the error of the last step, so false can mean that the previous run failed
// rather than that the reset did. Bindings are cleared as well, and each parameter must be bound
// again.
bool CatalogueDb::Statement::reset()
{
    if (!m_stmt)
        return false;
    sqlite3_clear_bindings(m_stmt);
    return sqlite3_reset(m_stmt) == SQLITE_OK;
}

// Parameter indexes start at 1, while the column indexes of columnInt and columnText start at 0.
void CatalogueDb::Statement::bindInt(int index, int value)
{
    sqlite3_bind_int(m_stmt, index, value);
}

void CatalogueDb::Statement::bindText(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is destroyed on return.
    // The length is in bytes, not characters.
    sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

int CatalogueDb::Statement::columnInt(int column) const
{
    return sqlite3_column_int(m_stmt, column);
}

QString CatalogueDb::Statement::columnText(int column) const
{
    // The text is fetched before its length, because sqlite3_column_text may convert the value and
    // so change the byte count.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!text)
        return QString(QLatin1String(""));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
}

bool CatalogueDb::IsValidKey(const QString& keyHex)
{
    if (keyHex.size() != 64)
        return false;
    for (const QChar c : keyHex) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return false;
    }
    return true;
}

CatalogueDb::CatalogueDb(const QString& path, const QString& keyHex, Mode mode)
{
    // The key is spliced into a pragma, so only a well-formed raw key may get there.
    if (!IsValidKey(keyHex)) {
        m_error = QStringLiteral("the database key is not a 64-digit hexadecimal key");
        return;
    }
    if (mode == Mode::ReadOnly && !QFile::exists(path)) {
        m_error = QStringLiteral("catalogue file not found: ") + path;
        return;
    }
    const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const QByteArray file = QFile::encodeName(path);
    // SQLite usually hands back a handle even when opening fails. It carries the message, so fail
    // must read it before the handle is closed.
    if (sqlite3_open_v2(file.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        fail(QStringLiteral("open"));
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    // The x'...' form passes the 32 bytes as the key itself, without deriving one from a
    // passphrase.
    const QByteArray pragma = "PRAGMA key = \"x'" + keyHex.toLatin1() + "'\";";
    // Nothing is read before a statement touches the file: check the key at once.
    if (!exec(pragma.constData()) || !exec("SELECT count(*) FROM sqlite_master;")) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

CatalogueDb::~CatalogueDb()
{
    if (m_db)
        sqlite3_close(m_db);
}

// A null handle here means that SQLite could not even allocate the connection.
void CatalogueDb::fail(const QString& what)
{
    m_error = what + QStringLiteral(": ") +
              (m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory"));
}

bool CatalogueDb::exec(const char* sql)
{
    if (!m_db)
        return false;
    char* msg = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        m_error = QString::fromUtf8(msg ? msg : "exec failed");
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// Compiles only the first statement in sql. On failure the result is an invalid Statement, whose
// step answers false.
CatalogueDb::Statement CatalogueDb::prepare(const char* sql)
{
    if (!m_db)
        return {};
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        fail(QStringLiteral("prepare"));
        return {};
    }
    return Statement(this, stmt);
}
