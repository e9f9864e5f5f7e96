/*
 * Runs one compiled SQL statement: values are bound by parameter name, step() moves from row to
 * row, and the column readers return values of the current row. To run it again, call reset()
 * before binding new values. An object without a statement, default-constructed or moved from, is
 * tolerated throughout: binding and stepping fail, and the readers return empty values. m_error
 * keeps the last failure and is not cleared by later successes.
 */
#include "SqlCipherStatement.h"

#include <sqlcipher/sqlite3.h>
#include <utility>

// Takes over stmt and finalizes it later; db is only borrowed, for its error texts.
SqlCipherStatement::SqlCipherStatement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt)
{
}

SqlCipherStatement::~SqlCipherStatement()
{
    finalize();
}

SqlCipherStatement::SqlCipherStatement(SqlCipherStatement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_error(std::move(other.m_error))
{
}

SqlCipherStatement& SqlCipherStatement::operator=(SqlCipherStatement&& other) noexcept
{
    if (this != &other) {
        // Releases the statement held so far, which would otherwise leak when the pointer is
        // overwritten.
        finalize();
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_error = std::move(other.m_error);
    }
    return *this;
}

void SqlCipherStatement::finalize()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
}

int SqlCipherStatement::indexOf(const char* name)
{
    if (!m_stmt) {
        m_error = QStringLiteral("statement not prepared");
        return 0;
    }
    // SQLite numbers parameters from 1, which leaves 0 free to mean failure. The prefix is part of
    // the name: "@company" can match where "company" does not.
    const int index = sqlite3_bind_parameter_index(m_stmt, name);
    if (index == 0)
        m_error = QStringLiteral("no parameter named %1").arg(QString::fromUtf8(name));
    return index;
}

bool SqlCipherStatement::check(int rc)
{
    if (rc == SQLITE_OK)
        return true;
    // Read at once, because the message belongs to the connection and its next call may replace
    // it. Binding to a statement that was stepped but not reset also ends up here.
    m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

bool SqlCipherStatement::bind(const char* name, const QString& value)
{
    const int index = indexOf(name);
    if (index == 0)
        return false;
    // Null and empty differ: QString() stores NULL, while an empty but non-null string stores
    // empty text.
    if (value.isNull())
        return check(sqlite3_bind_null(m_stmt, index));
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 is gone once this returns. The length
    // is in bytes, not characters: "é" counts as 2.
    return check(
        sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
}

bool SqlCipherStatement::bind(const char* name, std::int64_t value)
{
    const int index = indexOf(name);
    if (index == 0)
        return false;
    return check(sqlite3_bind_int64(m_stmt, index, static_cast<sqlite3_int64>(value)));
}

bool SqlCipherStatement::bindDouble(const char* name, double value)
{
    const int index = indexOf(name);
    if (index == 0)
        return false;
    return check(sqlite3_bind_double(m_stmt, index, value));
}

SqlCipherStatement::StepResult SqlCipherStatement::step()
{
    if (!m_stmt) {
        m_error = QStringLiteral("statement not prepared");
        return StepResult::Error;
    }
    // Values of a row must be read before the next step() or reset(), which move the statement on.
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return StepResult::Row;
    if (rc == SQLITE_DONE)
        return StepResult::Done;
    m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    // With the v2 interface the statement error is already in errmsg; reset releases its locks.
    sqlite3_reset(m_stmt);
    return StepResult::Error;
}

// A query left before Done keeps its read lock until it is reset or finalized. The result code is
// ignored because it only repeats the failure of the last step.
void SqlCipherStatement::reset()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);
}

void SqlCipherStatement::clearBindings()
{
    // Every parameter reads as NULL afterwards until it is bound again.
    if (m_stmt)
        sqlite3_clear_bindings(m_stmt);
}

int SqlCipherStatement::columnCount() const
{
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

bool SqlCipherStatement::columnIsNull(int column) const
{
    // Ask this before reading the column: SQLite leaves the type undefined once a reader has
    // converted the value.
    return !m_stmt || sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString SqlCipherStatement::columnText(int column) const
{
    if (!m_stmt)
        return QStringLiteral("");
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!text)
        return QStringLiteral("");
    // The byte count is taken after the text call, so it is the length of the UTF-8 form. Passing
    // it keeps text that contains a zero character whole.
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
}

int SqlCipherStatement::columnInt(int column) const
{
    // Yields the low 32 bits of a larger value: 4294967297 reads as 1, so wide numbers need
    // columnInt64. NULL reads as 0.
    return m_stmt ? sqlite3_column_int(m_stmt, column) : 0;
}

std::int64_t SqlCipherStatement::columnInt64(int column) const
{
    return m_stmt ? static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, column)) : 0;
}

double SqlCipherStatement::columnDouble(int column) const
{
    // NULL reads as 0.0, which is also a valid coordinate; the queries in PlaceCentres therefore
    // filter out NULL centres themselves.
    return m_stmt ? sqlite3_column_double(m_stmt, column) : 0.0;
}
