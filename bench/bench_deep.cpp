// The browser pass on a local farm of script-built sites: pages per minute through the real
// browsers, and the resident memory of the browsers (this process and the engine's processes)
// over many page loads. Set TREVASKO_BENCH_DEEP_LOADS to change the 500 loads.
#include "../tests/support/FixtureSiteServer.cpp"
#include "BrowserPageLoader.h"
#include "BrowserPool.h"
#include "common/RunLog.h"
#include "config/DataPaths.h"
#include "config/Settings.h"
#include "model/ShownLeads.h"
#include "SiteBrowser.h"
#include "WebBrowserManager.h"
#include "WebEngineSetup.h"
#include "webmine/DeepSearchPass.h"
#include "webmine/EmailFilter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <thread>
#include <unistd.h>

namespace {

// Serves script-built pages for made-up hosts from a local server, which the application uses as
// its HTTP proxy, and drives two embedded browsers over them. The work runs on a second thread
// while the main thread keeps processing events, since the browsers live there. One benchmark
// counts pages per minute of a browser pass over the sites, the other samples the memory of the
// whole process tree during many loads. Both share one pair of browsers, created on first use and
// deleted by main before the engine shuts down.
constexpr int Sites = 15;

QByteArray sitePage(const QByteArray& host, bool home)
{
    // The text is written by the page's script, as on the sites the browser pass is for.
    QByteArray text = home ? "Welcome to " + host + ", family workshop for hand-made furniture since 1974."
                           : "Contact the workshop at " + host + " any weekday between nine and five.";
    // The mail address is put together by the script, with character code 64 as the @ sign, so the
    // raw HTML never contains it whole and only a page whose script has run shows it. The text and
    // the host stand inside a single-quoted script string, so neither may contain a single quote
    // or a backslash. Only the home page links to the contact page.
    return "<!DOCTYPE html><html><head><meta charset=utf-8><title>" + host +
           "</title></head><body>"
           "<div id=app></div>" +
           (home ? QByteArray("<nav><a href='/contact'>Contact</a></nav>") : QByteArray()) +
           "<script>document.getElementById('app').textContent = '" + text +
           "' + ' Mail: ' + 'hello'"
           " + String.fromCharCode(64) + '" +
           host +
           "';</script>"
           "<p style='display:none'>" +
           QByteArray(400, 'x') + "</p></body></html>";
}

FixtureSiteServer& farm()
{
    // Created on the first call and kept until the process ends, so the port handed to the proxy
    // stays served while the browsers are being torn down.
    static FixtureSiteServer* server = [] {
        auto* s = new FixtureSiteServer();
        s->setHandler(
            [](const QByteArray& host, const QByteArray& path) -> std::optional<FixtureSiteServer::Response> {
                // Hosts outside the farm get no page from this handler.
                if (!host.endsWith(".farm"))
                    return std::nullopt;
                FixtureSiteServer::Response r;
                // Any path other than "/" gives the contact page.
                r.body = sitePage(host, path == "/");
                return r;
            });
        return s;
    }();
    return *server;
}

// Resident memory of this process and every process it started (the engine's helpers).
double treeRssMb()
{
    // Two tables keyed by process ID are collected first and joined afterwards, because /proc may
    // list a child before its parent.
    QHash<int, int> parent;
    QHash<int, double> rss;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int p = pid.toInt(&ok);
        // /proc also holds folders that are not processes; only names that are numbers count.
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/status").arg(p));
        // A process may end between the listing and this read; it is then left out.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("PPid:"))
                parent.insert(p, line.mid(5).trimmed().toInt());
            else if (line.startsWith("VmRSS:"))
                rss.insert(p, line.mid(6).trimmed().split(' ').value(0).toDouble());
        }
    }
    const int self = static_cast<int>(getpid());
    double kb = 0;
    for (auto it = rss.cbegin(); it != rss.cend(); ++it) {
        // Follows the parents upwards until this process is met, or until the chain reaches
        // process 1 or an unknown parent. With self = 100, 120 started by 100 and 130 started by
        // 120, the path 130, 120, 100 counts 130 as well; a process whose parent is 1 is not
        // counted. This process matches at its first step. Memory shared between processes is
        // counted once for each of them.
        for (int p = it.key(); p > 1; p = parent.value(p, 0)) {
            if (p == self) {
                kb += it.value();
                break;
            }
        }
    }
    return kb / 1024.0;
}

struct Browsers
{
    // Members are destroyed in reverse order, so the pool reference and the browsers go before the
    // window that holds their host widgets.
    QWidget window;
    std::unique_ptr<SiteBrowser> first, second;
    std::shared_ptr<BrowserPool> pool;

    Browsers()
    {
        auto* row = new QHBoxLayout(&window);
        // The layout hands both widgets to the window as children, so the window deletes them.
        auto* a = new QWidget;
        auto* b = new QWidget;
        row->addWidget(a);
        row->addWidget(b);
        first = WebBrowserManager::CreateBrowser(a);
        second = WebBrowserManager::CreateBrowser(b);
        QElapsedTimer t;
        t.start();
        // Initialisation needs the event loop, so events are processed while waiting. After 10
        // seconds the code goes on whether or not both browsers are ready.
        while (!(first->IsInitOK && second->IsInitOK) && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The pool gets plain pointers; the browsers stay owned by first and second and must
        // outlive its use of them.
        pool = std::make_shared<BrowserPool>(&window, QList<SiteBrowser*>{first.get(), second.get()});
    }
};

// A plain pointer and not a static object, so that main decides when the browsers are deleted. It
// stays null when no benchmark needed them, and deleting null does nothing.
Browsers* s_browsers = nullptr;

Browsers& browsers()
{
    // Has to be called on the main thread once QApplication exists, because it creates widgets.
    if (!s_browsers)
        s_browsers = new Browsers();
    return *s_browsers;
}

// Runs work on a thread of its own while this (the UI) thread serves the browsers.
template <typename F> void offThread(F work)
{
    std::atomic<bool> done{false};
    // The thread uses work and done by reference, which holds because the function does not return
    // before the join. An exception leaving work would end the process.
    std::thread t([&] {
        work();
        done = true;
    });
    QTimer wake; // so the wait below notices the end of the work
    wake.start(10);
    // WaitForMoreEvents sleeps until something happens, and the timer makes that at most about 10
    // ms, so the end of the work is seen soon even when the browsers are idle.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    t.join();
}

void BM_DeepPassPagesPerMinute(benchmark::State& state)
{
    Browsers& b = browsers();
    Settings::setSmartMode(true);
    Settings::setSecondLevelLinkCount(10);
    Settings::setHttpTimeoutSeconds(15);
    int pages = 0;
    double seconds = 0;
    for (auto _ : state) {
        LeadList records;
        for (int i = 0; i < Sites; ++i) {
            auto r = std::make_shared<Lead>();
            r->setId(i + 1);
            r->setWebsite(QStringLiteral("site%1.farm").arg(i));
            r->setStatus(LeadStatus::DeepAnalysis);
            records << r;
        }
        ShownLeads::Load(records);
        DeepSearchPass pass(b.pool);
        // The contacts found are dropped here, so no database write is part of the measured time.
        pass.setStore([](const MinedContacts&) {});
        const MiningSnapshot snapshot = ShownLeads::TakeSnapshot();
        // The workers count jobs from their creation on, so the pages of this pass are the
        // difference between the totals before and after it.
        const int before = b.pool->worker(0)->jobsExecuted() + b.pool->worker(1)->jobsExecuted();
        QElapsedTimer t;
        t.start();
        // No stop is ever requested: the token's source is a temporary that nobody keeps.
        offThread([&] { pass.BrowserPass(snapshot, std::stop_source().get_token()); });
        seconds += t.elapsed() / 1000.0;
        QCoreApplication::processEvents(); // the last values reach the records
        pages += b.pool->worker(0)->jobsExecuted() + b.pool->worker(1)->jobsExecuted() - before;
        int withMail = 0;
        for (const auto& r : records)
            withMail += r->Email().isEmpty() ? 0 : 1;
        state.counters["sites_with_email"] = withMail;
        // Empties the run log, so the messages of one pass do not pile up.
        while (RunLog::TryTake()) {
        }
    }
    state.counters["pages"] = pages;
    // 30 pages in 12 s give 150 per minute; the test avoids a division by zero.
    state.counters["pages_per_min"] = seconds > 0 ? pages * 60.0 / seconds : 0;
    std::printf("browser pass: %d pages in %.1f s = %.1f pages per minute\n", pages, seconds,
                seconds > 0 ? pages * 60.0 / seconds : 0.0);
}
BENCHMARK(BM_DeepPassPagesPerMinute)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_BrowserMemoryOverLoads(benchmark::State& state)
{
    Browsers& b = browsers();
    // A value that is not a number reads as 0, which makes no loads at all.
    const int loads = qEnvironmentVariableIsSet("TREVASKO_BENCH_DEEP_LOADS")
                          ? qEnvironmentVariableIntValue("TREVASKO_BENCH_DEEP_LOADS")
                          : 500;
    // The first tenth counts as warm-up, 50 of 500 loads, and at least one load, so growth is
    // measured from a browser that has already filled its caches.
    const int warmUp = std::max(1, loads / 10);
    double startMb = 0, warmMb = 0, peakAfterWarm = 0, endMb = 0;
    for (auto _ : state) {
        startMb = treeRssMb();
        offThread([&] {
            std::stop_source run;
            for (int i = 0; i < loads; ++i) {
                // Site and page kind change with each load. As 15 is odd, all 30 combinations come
                // up before one repeats: load 0 is the home page of site0, load 15 its contact
                // page.
                const QString url =
                    QStringLiteral("http://site%1.farm/%2").arg(i % Sites).arg(i % 2 ? "contact" : "");
                // Waits for each load before asking for the next, so the loads never overlap and
                // the samples fall between them.
                b.pool->Enqueue(url, 15000, run.get_token()).get();
                if (i + 1 == warmUp)
                    warmMb = treeRssMb();
                // Samples after every 50th load past the warm-up: with 500 loads at 100, 150 and
                // so on to 500, nine in all.
                if (i + 1 > warmUp && (i + 1) % 50 == 0) {
                    const double now = treeRssMb();
                    peakAfterWarm = std::max(peakAfterWarm, now);
                    std::printf("  after %d loads: %.1f MB\n", i + 1, now);
                    std::fflush(stdout);
                }
            }
        });
        // Read after offThread has joined its thread, so the values written there can be used here
        // without a lock.
        endMb = treeRssMb();
    }
    state.counters["loads"] = loads;
    state.counters["rss_start_MB"] = startMb;
    state.counters["rss_warm_MB"] = warmMb;
    state.counters["rss_peak_after_warm_MB"] = peakAfterWarm;
    state.counters["rss_end_MB"] = endMb;
    std::printf("browser memory over %d loads: start %.1f MB, after %d loads %.1f MB, end %.1f MB "
                "(growth after warm-up %+.1f MB)\n",
                loads, startMb, warmUp, warmMb, endMb, endMb - warmMb);
}
BENCHMARK(BM_BrowserMemoryOverLoads)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The platform, the data folder and the engine's environment are set before QApplication is
    // constructed, since what is read at start-up would not see a later change.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    WebEngineSetup::PrepareEngineEnvironment();
    QApplication app(argc, argv);
    EmailFilter::Init();
    // Every farm host through the local farm; nothing leaves 127.0.0.1.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), farm().port()));
    DataPaths::Init();
    WebEngineSetup::StartWebEngineIfNeeded();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete s_browsers; // pages before the profile they live in
    WebEngineSetup::Shutdown();
    return 0;
}
