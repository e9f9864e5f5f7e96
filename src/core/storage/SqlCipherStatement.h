#pragma once

#include <cstdint>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement of a SqlCipherConnection; finalized when it goes out of scope. Must not
// outlive its connection. Parameters are bound by name ("@company"); an unknown name is a failure.
class SqlCipherStatement
{
public:
    enum class StepResult
    {
        Row,
        Done,
        Error
    };

    SqlCipherStatement() = default;
    SqlCipherStatement(sqlite3* db, sqlite3_stmt* stmt);
    ~SqlCipherStatement();
    SqlCipherStatement(const SqlCipherStatement&) = delete;
    SqlCipherStatement& operator=(const SqlCipherStatement&) = delete;
    SqlCipherStatement(SqlCipherStatement&& other) noexcept;
    SqlCipherStatement& operator=(SqlCipherStatement&& other) noexcept;

    bool isValid() const { return m_stmt != nullptr; }

    // A null QString binds SQL NULL.
    bool bind(const char* name, const QString& value);
    bool bind(const char* name, std::int64_t value);
    // Named apart from bind(): an int argument would fit both overloads.
    bool bindDouble(const char* name, double value);

    StepResult step();
    // Ready to run again; keeps the bindings unless clearBindings() is called too.
    void reset();
    void clearBindings();

    int columnCount() const;
    bool columnIsNull(int column) const;
    // NULL reads as the empty text.
    QString columnText(int column) const;
    int columnInt(int column) const;
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;

    // Message of the last failure of this statement.
    QString lastError() const { return m_error; }

private:
    int indexOf(const char* name);
    bool check(int rc);
    void finalize();

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_error;
};
