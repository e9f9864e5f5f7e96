// Shared store figures: how long one claim takes, for a keyword task and for a batch of merchants
// to mine, with one machine and with four claiming at once. Needs a PostgreSQL server: without
// PGPORT the program runs itself under pg_virtualenv, which starts a throw-away cluster.
#include "storage/pg/PgLeadStore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

PgTarget server()
{
    return {QStringLiteral("host=127.0.0.1"), QStringLiteral("prefer")};
}

// The result of one run: micros holds one entry for each successful claim from all machines
// together, while seconds is the wall time of the run, settling included.
struct Figures
{
    std::vector<double> micros;
    double seconds = 0;
};

// Takes the figures by value because it sorts them. At least one claim is needed, since the mean
// divides by their number and the percentiles index into them.
void print(const char* what, int machines, Figures f, int itemsPerClaim)
{
    std::sort(f.micros.begin(), f.micros.end());
    // Picks the sorted entry at the truncated position: with 2000 claims the median is entry 999
    // (0.5 * 1999) and p99 is entry 1979.
    const auto at = [&f](double q) { return f.micros[static_cast<std::size_t>(q * (f.micros.size() - 1))]; };
    double sum = 0;
    for (double m : f.micros)
        sum += m;
    // The items rate counts every claim as full, which fits as long as the merchants divide evenly
    // by the batch: 20000 in batches of 10 are 2000 claims.
    std::printf(
        "%-22s machines %d  claims %6zu  mean %7.0f us  median %7.0f us  p99 %7.0f us  %8.0f items/s\n", what,
        machines, f.micros.size(), sum / f.micros.size(), at(0.5), at(0.99),
        f.micros.size() * itemsPerClaim / f.seconds);
}

// Each machine claims until nothing is left and settles what it claimed; the claim alone is timed.
template <typename ClaimAndSettle> Figures run(int machines, ClaimAndSettle claimAndSettle)
{
    // One list per thread, all created before the first thread starts, so the threads can append
    // without a lock and no list moves under them.
    std::vector<std::vector<double>> perMachine(static_cast<std::size_t>(machines));
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run. The references
    // stay valid because run() joins every thread before it returns. Each thread builds its own
    // store under its own machine name, so no store is shared.
    for (int m = 0; m < machines; ++m)
        threads.emplace_back([m, &perMachine, &claimAndSettle] {
            PgLeadStore store(server(), QStringLiteral("bench-%1").arg(m));
            // The callable does all the work. It returns false when nothing is left and also on an
            // error, so either one ends this machine's loop.
            while (claimAndSettle(store, perMachine[static_cast<std::size_t>(m)])) {
            }
        });
    for (auto& t : threads)
        t.join();
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& list : perMachine)
        f.micros.insert(f.micros.end(), list.begin(), list.end());
    return f;
}

double microsSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

// Makes a full set of open tasks and merchants from empty tables. It has to run before each round,
// because a round settles what it claims. The number in each unique id keeps the rows distinct.
bool fill(PgLeadStore& admin, int tasks, int leads)
{
    PgConnection db;
    if (!db.open(server()) ||
        !db.run(QStringLiteral("DROP TABLE IF EXISTS shangjiainfo, keywordlist, trevasko_schema")))
        return false;
    if (!admin.InitializeDatabase())
        return false;
    KeywordTaskList list;
    for (int i = 0; i < tasks; ++i) {
        auto t = std::make_shared<KeywordTask>();
        t->setKeyword(QStringLiteral("keyword %1").arg(i));
        t->setCountry(QStringLiteral("Greece"));
        t->setUniqueid(t->Keyword());
        list << t;
    }
    LeadList merchants;
    for (int i = 0; i < leads; ++i) {
        auto l = std::make_shared<Lead>();
        l->setCompany(QStringLiteral("Merchant %1").arg(i));
        l->setWebsite(QStringLiteral("https://m%1.example/").arg(i));
        l->setUniqueId(l->Company());
        l->setCreatedon(QStringLiteral("2026-01-01 00:00:00"));
        merchants << l;
    }
    return admin.AddKeywordTasks(list).ok && admin.InsertLeads(merchants).ok();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Under pg_virtualenv PGPORT is set, so the inner run goes past this block. The outer one only
    // forwards its output and exit code.
    if (qEnvironmentVariableIsEmpty("PGPORT")) {
        const QString env = QStandardPaths::findExecutable(QStringLiteral("pg_virtualenv"));
        if (env.isEmpty()) {
            std::puts(
                "bench_teamstore: no PostgreSQL server binaries (postgresql, postgresql-common); skipped");
            return 0;
        }
        QProcess self;
        self.setProcessChannelMode(QProcess::ForwardedChannels);
        self.start(env, {QStringLiteral("-t"), QCoreApplication::applicationFilePath()});
        self.waitForFinished(-1);
        return self.exitCode();
    }
    constexpr int Tasks = 2000;
    constexpr int Leads = 20000;
    constexpr int Batch = 10;
    PgLeadStore admin(server());
    for (const int machines : {1, 4}) {
        if (!fill(admin, Tasks, Leads)) {
            std::puts("bench_teamstore: the server could not be prepared");
            return 1;
        }
        print("keyword task claim", machines,
              run(machines,
                  [](PgLeadStore& s, std::vector<double>& out) {
                      const auto t = Clock::now();
                      const auto claim = s.ClaimKeywordTask();
                      // A claim that fails or comes back empty is not recorded, so the final
                      // attempt of each machine stays out of the mean and percentiles.
                      if (!claim.ok() || claim.rows.isEmpty())
                          return false;
                      // Taken before the status is written, so the sample covers the claim alone;
                      // the write still counts in the run's seconds and thus in items/s.
                      out.push_back(microsSince(t));
                      return s.SetKeywordTaskStatus(claim.rows[0]->Id(), TaskStatus::Done).ok;
                  }),
              1);
        print("mining batch claim", machines,
              run(machines,
                  [](PgLeadStore& s, std::vector<double>& out) {
                      const auto t = Clock::now();
                      const auto batch = s.ClaimMiningBatch(Batch);
                      if (!batch.ok() || batch.rows.isEmpty())
                          return false;
                      out.push_back(microsSince(t));
                      QList<int> ids;
                      for (const MiningTask& m : batch.rows)
                          ids << m.id;
                      // Settles the whole batch in one call; a failed write returns false and
                      // stops this machine.
                      return s.SetLeadsStatus(ids, LeadStatus::Done).ok;
                  }),
              Batch);
    }
    return 0;
}
