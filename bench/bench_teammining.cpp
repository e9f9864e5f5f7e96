// Shared store figures: sites mined per second by one and by four `trevasko-cli mine` machines
// (one fetch worker each) sharing a server, over the local farm answering after 50 ms; the aim is
// at least 3.2 times the rate with four. Without PGPORT the program runs itself under
// pg_virtualenv, which starts a throw-away cluster.
#include "FixtureSiteServer.h"
#include "storage/pg/PgLeadStore.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <vector>

namespace {
#ifdef TREVASKO_CLI

// Names no port. main() goes on to the measurement only when PGPORT is set, and libpq takes the
// port from there when the connection text has none.
PgTarget server()
{
    return {QStringLiteral("host=127.0.0.1"), QStringLiteral("prefer")};
}

// Drops the tables and creates them again, so each round starts with the same unmined sites and
// nothing settled by the round before. Rows already in these tables on that server are lost.
bool prepare(int sites)
{
    PgConnection db;
    if (!db.open(server()) ||
        !db.run(QStringLiteral("DROP TABLE IF EXISTS shangjiainfo, keywordlist, trevasko_schema")))
        return false;
    PgLeadStore store(server());
    if (!store.InitializeDatabase())
        return false;
    LeadList leads;
    for (int i = 0; i < sites; ++i) {
        auto l = std::make_shared<Lead>();
        l->setCompany(QStringLiteral("Shop %1").arg(i));
        // The host must begin with "shop", because the farm's handler in main() gives a page to no
        // other host.
        l->setWebsite(QStringLiteral("http://shop%1.test/").arg(i));
        l->setUniqueId(l->Company());
        l->setCreatedon(QStringLiteral("2026-01-01 00:00:00"));
        leads << l;
    }
    return store.InsertLeads(leads).rows.size() == sites;
}

// Seconds for `machines` processes to mine every site, or a negative number on a failure.
double mine(int machines, quint16 farmPort, const QString& root)
{
    std::vector<std::unique_ptr<QProcess>> runs;
    const auto start = std::chrono::steady_clock::now();
    for (int m = 0; m < machines; ++m) {
        // Both the number of machines and the index are in the name, so the round with four
        // (machine4-0 to machine4-3) never picks up the folder of the round with one (machine1-0).
        const QString folder = root + QStringLiteral("/machine%1-%2").arg(machines).arg(m);
        QDir().mkpath(folder);
        QFile ini(folder + QStringLiteral("/settings.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return -1;
        ini.write("[FormSetting]\nstore_kind=postgresql\nstore_connection=host=127.0.0.1\n");
        ini.close();
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(TREVASKO_CLI),
                 {QStringLiteral("--data-dir"), folder, QStringLiteral("--connect-to"),
                  QStringLiteral("::127.0.0.1:%1").arg(farmPort), QStringLiteral("mine"),
                  QStringLiteral("--mode"), QStringLiteral("speed"), QStringLiteral("--workers"),
                  QStringLiteral("1")});
        runs.push_back(std::move(p));
    }
    // All machines are already running here, so waiting in turn still measures up to the slowest.
    // An early return destroys the QProcess objects, which kills those still running. The wait
    // runs no event loop on this thread, so the farm has to answer from another one.
    for (auto& p : runs)
        if (!p->waitForFinished(600000) || p->exitCode() != 0) {
            std::fprintf(stderr, "%s\n", p->readAllStandardError().constData());
            return -1;
        }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
#endif

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
#ifndef TREVASKO_CLI
    std::puts("bench_teammining: this build has no trevasko-cli; skipped");
    return 0;
#else
    // pg_virtualenv sets PGPORT for the program it runs, so the second start passes this check and
    // does not launch itself again.
    if (qEnvironmentVariableIsEmpty("PGPORT")) {
        const QString env = QStandardPaths::findExecutable(QStringLiteral("pg_virtualenv"));
        if (env.isEmpty()) {
            std::puts(
                "bench_teammining: no PostgreSQL server binaries (postgresql, postgresql-common); skipped");
            return 0;
        }
        QProcess self;
        self.setProcessChannelMode(QProcess::ForwardedChannels);
        self.start(env, {QStringLiteral("-t"), QCoreApplication::applicationFilePath()});
        self.waitForFinished(-1);
        return self.exitCode();
    }
    FixtureSiteServer farm;
    farm.setHandler([](const QByteArray& host,
                       const QByteArray&) -> std::optional<FixtureSiteServer::Response> {
        if (!host.startsWith("shop"))
            return std::nullopt;
        FixtureSiteServer::Response r;
        r.body = "<html><body><p>Write to sales@" + host.left(host.indexOf('.')) + ".test</p></body></html>";
        return r;
    });
    farm.setLatencyMs(50);
    QTemporaryDir root;
    constexpr int Sites = 200;
    double rate1 = 0;
    // One machine must come first: its rate is the divisor for the printed factor of the later
    // round.
    for (const int machines : {1, 4}) {
        if (!prepare(Sites)) {
            std::puts("bench_teammining: the server could not be prepared");
            return 1;
        }
        // The farm's counter runs on over both rounds, so the requests of one round are the
        // difference from this reading.
        const int before = farm.requestCount();
        const double seconds = mine(machines, farm.port(), root.path());
        if (seconds < 0) {
            std::puts("bench_teammining: a mining run failed");
            return 1;
        }
        // Process start-up is part of the seconds. If one machine needs 50 s for 200 sites (4 per
        // second), four reach the factor 3.2 by finishing within 15.6 s.
        const double rate = Sites / seconds;
        if (machines == 1)
            rate1 = rate;
        std::printf("mining machines %d  sites %d  requests %d  %.2f s  %.1f sites/s  x%.2f\n", machines,
                    Sites, farm.requestCount() - before, seconds, rate, rate / rate1);
    }
    return 0;
#endif
}
