#pragma once

#include <QString>

// The installation's own database key: 32 random bytes made at first start and kept, as 64 hex
// digits, in the key file of the data folder, readable by the user alone. Both databases use it as a
// raw key. The key is never logged, shown or written to settings.ini.
class DatabaseKey
{
public:
    // Loads the key (see hex()), making the key file when neither it nor the lead
    // database exists yet. Call after DataPaths::Init(). On a damaged or unreadable key file, or
    // a missing one beside an existing database, it reports on the diagnostic output, leaves
    // hex() empty (every database operation then fails with its line) and returns false: a new
    // key would lock the stored data away for good.
    static bool EnsureLoaded();

    // Why the last EnsureLoaded() returned false; Kind::None after a success or before any call.
    // detail is the reason from the system or the file's content check, never key material.
    struct Problem
    {
        enum class Kind
        {
            None,
            NoDataFolder,
            Damaged,               // unreadable, not a regular file, or not 64 hex digits
            MissingBesideDatabase, // the lead database exists, its key file does not
            CannotCreate,
        };
        Kind kind = Kind::None;
        QString detail;
    };
    static Problem LastProblem();

    static QString KeyFilePath();

    // The loaded key as 64 hex digits; empty before EnsureLoaded() or after it failed. Set on the UI
    // thread before any worker opens a database (tests put a wrong key here).
    static QString hex();
    static void setHex(const QString& hex);
};
