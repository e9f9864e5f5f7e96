#pragma once

#include "storage/SqlCipherStatement.h"

#include <QString>

struct sqlite3;

// One connection to an encrypted database file, closed when it goes out of scope. open() supplies
// the raw key before any other statement, so nothing reads the file unkeyed. Error texts come from
// the library and never carry the key.
class SqlCipherConnection
{
public:
    enum class Mode
    {
        ReadWriteCreate,
        ReadWrite,
        ReadOnly
    };

    SqlCipherConnection() = default;
    ~SqlCipherConnection();
    SqlCipherConnection(const SqlCipherConnection&) = delete;
    SqlCipherConnection& operator=(const SqlCipherConnection&) = delete;
    SqlCipherConnection(SqlCipherConnection&& other) noexcept;
    SqlCipherConnection& operator=(SqlCipherConnection&& other) noexcept;

    // hexKey: the 32-byte raw key as 64 hex digits; anything else is refused before the file is opened.
    // The key is only checked against the file by the first statement that reads it.
    bool open(const QString& path, const QString& hexKey, Mode mode = Mode::ReadWriteCreate);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Runs one or more statements, discarding any rows they return.
    bool exec(const QString& sql);
    // An invalid statement on failure; lastError() says why.
    SqlCipherStatement prepare(const QString& sql);

    // Rows changed by the most recent INSERT, UPDATE or DELETE of this connection.
    int changes() const;
    // Row id of the last row this connection inserted; 0 before any.
    qint64 lastInsertRowId() const;
    QString lastError() const { return m_error; }

    static bool isValidHexKey(const QString& hexKey);

    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    QString m_error;
};
