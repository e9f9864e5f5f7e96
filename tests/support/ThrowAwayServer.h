#pragma once

#include "storage/pg/PgLeadStore.h"

#include <atomic>
#include <QDateTime>
#include <QStandardPaths>
#include <QTest>

// The throw-away PostgreSQL server that ctest starts around the team store's tests
// (pg_virtualenv): where it listens, and a clock the tests move by hand.
namespace ThrowAwayServer {

inline PgTarget target()
{
    return {QStringLiteral("host=127.0.0.1"), QStringLiteral("prefer")};
}

// Read by several stores at once.
struct HandClock
{
    std::atomic<qint64> ms{QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch()};
    PgLeadStore::Clock clock()
    {
        return [this] { return QDateTime::fromMSecsSinceEpoch(ms.load(), Qt::UTC); };
    }
    void advance(int seconds) { ms += qint64{seconds} * 1000; }
};

} // namespace ThrowAwayServer

// In initTestCase: skips without the server binaries, fails when started outside pg_virtualenv, so
// that CI cannot skip the tests by accident.
#define TREVASKO_REQUIRE_THROWAWAY_SERVER()                                                                  \
    do {                                                                                                     \
        if (qEnvironmentVariableIsEmpty("PGPORT")) {                                                         \
            if (QStandardPaths::findExecutable(QStringLiteral("pg_virtualenv")).isEmpty())                   \
                QSKIP("no PostgreSQL server binaries: install postgresql and postgresql-common "             \
                      "(scripts/install-deps.sh) to run the shared store's tests");                          \
            QFAIL("run under pg_virtualenv, as ctest does: it starts the throw-away server");                \
        }                                                                                                    \
    } while (false)
