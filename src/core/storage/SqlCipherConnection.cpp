/*
 * Owns one SQLite handle and the way it is opened: path and key are checked, the file is opened,
 * and the key is sent before the handle can be used for anything else. After that, exec runs SQL
 * directly and prepare gives a statement to step through. Failures are reported by the return
 * value, with the text in m_error. Only open() clears that text, so read it just after a failure.
 */
#include "SqlCipherConnection.h"

#include <cstring>
#include <sqlcipher/sqlite3.h>
#include <utility>

SqlCipherConnection::~SqlCipherConnection()
{
    close();
}

// Leaves the source without a handle, so its destructor closes nothing. Statements already
// prepared stay usable, because they hold the SQLite handle and not the address of this object.
SqlCipherConnection::SqlCipherConnection(SqlCipherConnection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_error(std::move(other.m_error))
{
}

SqlCipherConnection& SqlCipherConnection::operator=(SqlCipherConnection&& other) noexcept
{
    // Without this test, self-assignment would close the very handle it is about to take.
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_error = std::move(other.m_error);
    }
    return *this;
}

bool SqlCipherConnection::isValidHexKey(const QString& hexKey)
{
    if (hexKey.size() != 64)
        return false;
    for (const QChar c : hexKey) {
        const char16_t u = c.unicode();
        // Spelled out as ASCII ranges because QChar's own digit test also accepts digits of other
        // scripts. open() relies on this when it converts the key to Latin-1 and puts it into SQL
        // text.
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

bool SqlCipherConnection::open(const QString& path, const QString& hexKey, Mode mode)
{
    // An earlier connection is given up first, even if the checks below then refuse the new one.
    close();
    m_error.clear();
    if (path.isEmpty()) {
        // SQLite would open a private temporary database instead.
        m_error = QStringLiteral("no database file");
        return false;
    }
    if (!isValidHexKey(hexKey)) {
        m_error = QStringLiteral("database key not available");
        return false;
    }
    // SQLite does no locking on this connection, so it and its statements must not be used by two
    // threads at the same time.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    const QByteArray file = path.toUtf8();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails; it carries the message and must
        // still be closed. It is null only when memory ran out, and closing null does nothing.
        m_error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return false;
    }
    m_db = db;

    // The hex digits were checked above, so the pragma text cannot carry anything else.
    QByteArray pragma = "PRAGMA key = \"x'" + hexKey.toLatin1() + "'\";";
    char* err = nullptr;
    const int krc = sqlite3_exec(m_db, pragma.constData(), nullptr, nullptr, &err);
    // Overwrites the key text in this buffer before the result is examined, so both outcomes pass
    // through it.
    std::memset(pragma.data(), 0, static_cast<size_t>(pragma.size()));
    if (krc != SQLITE_OK) {
        m_error = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(krc));
        sqlite3_free(err);
        close();
        return false;
    }
    return true;
}

// May be called repeatedly. It leaves m_error alone, which lets open() record a failure first and
// close afterwards.
void SqlCipherConnection::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool SqlCipherConnection::exec(const QString& sql)
{
    if (!m_db) {
        m_error = QStringLiteral("database not open");
        return false;
    }
    const QByteArray utf8 = sql.toUtf8();
    // The library allocates this message, hence sqlite3_free. Execution stops at the first failing
    // statement; earlier ones in the same text keep their effect unless a transaction is rolled
    // back.
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, utf8.constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        m_error = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(err);
        return false;
    }
    return true;
}

SqlCipherStatement SqlCipherConnection::prepare(const QString& sql)
{
    if (!m_db) {
        m_error = QStringLiteral("database not open");
        return {};
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    // Compiles only the first statement: of "SELECT 1; SELECT 2" the second is ignored. Blank text
    // or a lone comment succeeds with a null statement, which is why stmt is tested too.
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), static_cast<int>(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK || !stmt) {
        m_error =
            rc != SQLITE_OK ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("empty statement");
        sqlite3_finalize(stmt);
        return {};
    }
    return SqlCipherStatement(m_db, stmt);
}

int SqlCipherConnection::changes() const
{
    // A closed connection also answers 0, just like a statement that changed no row; isOpen()
    // tells them apart.
    return m_db ? sqlite3_changes(m_db) : 0;
}

qint64 SqlCipherConnection::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}
