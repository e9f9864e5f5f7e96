// Mining throughput over a local farm: every site has a home page and ten linked pages, and every
// response waits 50 ms. With W workers a site costs two round trips (home, then its pages in
// parallel), so latency alone bounds the rate at W / (2 x 50 ms).
#include "../tests/support/FixtureSiteServer.cpp"
#include "../tests/support/QuietStdout.h"
#include "common/RunLog.h"
#include "config/Settings.h"
#include "model/ShownLeads.h"
#include "webmine/EmailFilter.h"
#include "webmine/WebsiteMiner.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <QCoreApplication>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int LatencyMs = 50;
// Sizes both the link list in farm() and the miner's second-level link limit, so a home page links
// to exactly as many pages as the miner is set to follow.
constexpr int PagesPerSite = 10;

// User plus system time of the whole process over all its threads, so the difference of two
// readings can be larger than the wall time between them.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Reads one "name: value kB" line. The field must include its colon: for "VmRSS:" n is 6, n + 1
// steps over the tab, and atof skips the padding and stops at " kB", so 51200 kB gives 50. An
// unreadable file or an absent field gives 0.
double rssMb(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kb = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0)
            kb = std::atof(line + n + 1);
    std::fclose(f);
    return kb / 1024.0;
}

// The repeat count takes the line as about 80 bytes: filler(30) makes 30 * 1024 / 80 = 384 copies,
// a little under 30 KB.
QByteArray filler(int kb)
{
    return QByteArray("<p>Quality walking boots and outdoor gear for every season, made to last.</p>\n")
        .repeated(kb * 1024 / 80);
}

// Built on the first call and shared by all later runs. It is never deleted, so it goes on serving
// until the process ends.
FixtureSiteServer& farm()
{
    static FixtureSiteServer* server = [] {
        auto* s = new FixtureSiteServer();
        FixtureSiteServer::Response home;
        home.body = "<html><body><nav>";
        const char* names[PagesPerSite] = {"contact",  "about",    "team",    "service",   "privacy",
                                           "shipping", "products", "company", "impressum", "faq"};
        for (const char* n : names)
            home.body += "<a href='/" + QByteArray(n) + "'>" + n + "</a>";
        // The home page has a phone number but no email address. The address stands only on the
        // linked pages, so finding it proves that the second round trip took place.
        home.body += "</nav>" + filler(30) + "<p>Call +49 30 1234 5678</p></body></html>";
        FixtureSiteServer::Response page;
        page.body = "<html><body>" + filler(20) +
                    "<p>Write to info@farm-site.test</p>"
                    "<a href='https://www.facebook.com/farm'>fb</a></body></html>";
        // The host is ignored: every site name gets the same home page for "/" and the same linked
        // page for any other path.
        s->setHandler(
            [home, page](const QByteArray&, const QByteArray& path) { return path == "/" ? home : page; });
        s->setLatencyMs(LatencyMs);
        s->installAsCatchAll();
        return s;
    }();
    return *server;
}

void BM_MiningThroughput(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    const int sites = static_cast<int>(state.range(1));
    farm();
    EmailFilter::Init();
    Settings::setWorkerCount(workers);
    Settings::setSecondLevelLinkCount(PagesPerSite);
    Settings::setHttpTimeoutSeconds(10);
    Settings::setSmartMode(false);

    double seconds = 0;
    double cpu = 0;
    int mined = 0;
    for (auto _ : state) {
        LeadList records;
        for (int i = 0; i < sites; ++i) {
            auto r = std::make_shared<Lead>();
            r->setId(i + 1);
            r->setWebsite(QStringLiteral("site%1.farm.test").arg(i));
            r->setStatus(LeadStatus::Pending);
            records << r;
        }
        // The count after the pass reads the emails through this list's shared pointers, so it
        // relies on the miner filling these same records.
        ShownLeads::Load(records);
        WebsiteMiner miner;
        miner.setStore([](const MinedContacts&) {}, [] {});
        std::stop_source never;
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpuSeconds();
        {
            QuietStdout quiet;
            miner.HttpPass(never.get_token());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += cpuSeconds() - c0;
        for (const auto& r : records)
            if (r->Email() == QLatin1String("info@farm-site.test"))
                ++mined;
        RunLog::Clear();
        ShownLeads::Load({});
    }
    // Uses the sum of the timed passes, not the framework's time, which also covers building the
    // records. With 10 workers the bound is 10 / (2 * 50 / 1000) = 100 sites/s; 300 sites in 3.75
    // s give a rate of 80 and a ratio of 0.8.
    const double rate = sites * static_cast<double>(state.iterations()) / seconds;
    const double bound = workers / (2.0 * LatencyMs / 1000.0);
    state.counters["sites_per_s"] = rate;
    state.counters["bound"] = bound;
    state.counters["ratio"] = rate / bound;
    // Mean number of sites per iteration that got the expected address; it equals the sites
    // argument when every site was mined.
    state.counters["mined_ok"] = static_cast<double>(mined) / static_cast<double>(state.iterations());
    // CPU of the whole process (miner and the farm server) per site: shows whether latency or CPU bounds the
    // run.
    state.counters["cpu_ms_per_site"] = 1000.0 * cpu / (sites * static_cast<double>(state.iterations()));
    state.counters["rss_MB"] = rssMb("VmRSS:");
    state.counters["peak_rss_MB"] = rssMb("VmHWM:");
}

} // namespace

BENCHMARK(BM_MiningThroughput)
    ->ArgNames({"workers", "sites"})
    ->Args({1, 30})
    ->Args({5, 300})
    ->Args({10, 300})
    ->Args({10, 300})
    ->Args({10, 600})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
