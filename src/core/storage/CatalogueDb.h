#pragma once

#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// One connection to the location catalogue, keyed with the installation's raw key and closed when
// the object goes. Errors are reported through error(); nothing throws.
class CatalogueDb
{
public:
    enum class Mode
    {
        ReadOnly,
        Create, // read-write, the file created when missing
    };

    // A prepared statement; finalised when it goes.
    class Statement
    {
    public:
        Statement() = default;
        Statement(Statement&& other) noexcept;
        Statement& operator=(Statement&& other) noexcept;
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        ~Statement();

        bool isValid() const { return m_stmt != nullptr; }
        // True while a row is there; false at the end or on an error (see CatalogueDb::error()).
        bool step();
        bool reset();
        void bindInt(int index, int value);
        void bindText(int index, const QString& value);
        int columnInt(int column) const;
        // A NULL column reads as the empty text.
        QString columnText(int column) const;

    private:
        friend class CatalogueDb;
        Statement(CatalogueDb* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
        CatalogueDb* m_db = nullptr;
        sqlite3_stmt* m_stmt = nullptr;
        bool m_failed = false;
    };

    // Opens the file and supplies the key. keyHex must be 64 hexadecimal digits.
    CatalogueDb(const QString& path, const QString& keyHex, Mode mode);
    CatalogueDb(const CatalogueDb&) = delete;
    CatalogueDb& operator=(const CatalogueDb&) = delete;
    ~CatalogueDb();

    bool isOpen() const { return m_db != nullptr; }
    const QString& error() const { return m_error; }

    bool exec(const char* sql);
    Statement prepare(const char* sql);

    // True when the text is a raw key the catalogue accepts.
    static bool IsValidKey(const QString& keyHex);

private:
    void fail(const QString& what);

    sqlite3* m_db = nullptr;
    QString m_error;
};
