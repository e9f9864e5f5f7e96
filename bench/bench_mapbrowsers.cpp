// Figures of several map browsers at once: places stored per minute with 1, 2 and 4 browsers on
// the local map site (its crowded city, split into map cells, plus three plain searches), at a
// quarter of the real pacing, and the resident memory each browser adds (the program and the
// engine's helper processes). Each browser count runs in a child process of its own, with a
// fresh data folder, so every run stores every place once.
#include "config/DataPaths.h"
#include "config/MapSite.h"
#include "config/Settings.h"
#include "mapsearch/ResponseQueue.h"
#include "storage/CatalogueBuilder.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#if __has_include("BrowserManager.h")
// Set when the browser header can be found. Without it, main prints that the benchmark is skipped
// and returns 0.
#define TREVASKO_BENCH_BROWSER 1
#include "BrowserManager.h"
#include "MapBrowser.h"
#include "mapsearch/AreaSplitSetup.h"
#include "mapsearch/KeywordTaskStore.h"
#include "mapsearch/MapSearchTeam.h"
#include "WebEngineSetup.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#endif

namespace {

// Resident kilobytes of a process and all its descendants (Linux /proc).
[[maybe_unused]] qint64 residentKb(qint64 root)
{
    // A process entry names its parent but not its children, so one walk over /proc first turns
    // the relation round; the tree below root is then followed through this map.
    QMap<qint64, QList<qint64>> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        // A process can end between the listing and this open; it is then left out.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The program name stands in parentheses and may itself contain spaces and parentheses, so
        // the split starts after the last one. "812 (my (app)) S 640 ..." leaves "S 640 ...",
        // where field 1 is the parent, 640.
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1)
            children[fields.at(1).toLongLong()] << pid;
    }
    // Starts with root itself and adds each process's children to the list until it is empty.
    // Memory shared between processes is counted in each of them.
    qint64 total = 0;
    QList<qint64> todo{root};
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeLast();
        todo << children.value(pid);
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                total += line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return total;
}

#ifdef TREVASKO_BENCH_BROWSER
KeywordTaskPtr task(const char* keyword, const char* city, const char* state, const char* country)
{
    auto t = std::make_shared<KeywordTask>();
    t->setKeyword(QString::fromLatin1(keyword));
    t->setCity(QString::fromLatin1(city));
    t->setState(QString::fromLatin1(state));
    t->setCountry(QString::fromLatin1(country));
    // Built from the four values just set, so it has to come after the setters.
    t->setUniqueid(KeywordTask::MakeUniqueid(t->Keyword(), t->City(), t->State(), t->Country()));
    return t;
}

// Runs an event loop instead of sleeping, so the browser's signals and timers are still handled
// during the wait.
void waitMs(int ms)
{
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

// One run with `count` browsers; prints one line "RESULT count places seconds kbBase kbAfter unique".
int childRun(int count, const QString& base)
{
    MapSite::SetBase(base);
    QString error;
    if (CatalogueBuilder::EnsureCatalogue(&error) == CatalogueBuilder::Outcome::Failed) {
        std::printf("catalogue: %s\n", qPrintable(error));
        return 1;
    }
    LeadStore::AddKeywordTasks({task("cafe", "Austin", "Texas", "United States"),
                                task("pizza", "Springfield", "", ""), task("coffee", "Springfield", "", ""),
                                task("bakery", "Springfield", "", "")});
    // Together with the scale of 0.25 below, the 3 to 5 seconds become 0.75 to 1.25 seconds.
    Settings::setSearchDelayMinSeconds(3);
    Settings::setSearchDelayMaxSeconds(5);
    Settings::setAreaSplit(true);
    // The engine is started and given a second to settle before the first measurement, so its own
    // memory falls into kbBase and is not charged to the browsers.
    WebEngineSetup::StartWebEngineIfNeeded();
    const qint64 self = QCoreApplication::applicationPid();
    waitMs(1000);
    const qint64 kbBase = residentKb(self);

    QWidget panel;
    panel.resize(900, 700);
    // Held by pointer, so a MapBrowser keeps its place when the vector grows; pages stores the
    // addresses of their pages.
    std::vector<std::unique_ptr<MapBrowser>> browsers;
    QList<IMapPage*> pages;
    for (int b = 0; b < count; ++b) {
        browsers.push_back(std::make_unique<MapBrowser>());
        BrowserManager::CreateBrowser(*browsers.back(), &panel, b);
        pages << &browsers.back()->Page();
    }
    panel.show();
    for (auto& holder : browsers) {
        QEventLoop wait;
        // Connected before IsInitOK is tested, so a browser that is ready by then skips the wait
        // and a later signal still ends it. The timer limits the wait to 20 seconds per browser.
        QObject::connect(holder.get(), &MapBrowser::initialized, &wait, &QEventLoop::quit);
        QTimer::singleShot(20000, &wait, &QEventLoop::quit);
        if (!holder->IsInitOK)
            wait.exec();
    }
    waitMs(1000);
    // Taken before the search starts, so the memory per browser is that of an opened browser, not
    // of one that has worked through results.
    const qint64 kbAfter = residentKb(self);

    KeywordTaskStore store;
    KeywordSearchDriver::Options options;
    options.delayScale = 0.25;
    MapSearchTeam team(pages, store, options);
    // The index b links three things: the number given to CreateBrowser, the capture channel set
    // below and the totals read here. They have to agree, or a driver would be credited with
    // another browser's answers.
    team.setBrowserTally([](int b) { return ResponseQueue::Totals(b); });
    for (int b = 0; b < count; ++b)
        team.driver(b).setCaptureChannel(b);
    QEventLoop done;
    QObject::connect(&team, &MapSearchTeam::runFinished, &done, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    team.Start(AreaSplitSetup::FromSettings());
    done.exec();
    // When the team reports its end, captured answers may still be queued. They are waited for up
    // to 10 seconds, and this wait is part of the measured time.
    ResponseQueue::WaitUntilIdle(10000, {});
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    const LeadList stored = LeadStore::SearchLeadRows();
    // Compares places by company name: if a place was stored twice, there are fewer names than
    // rows and the parent reports stored_once as 0.
    QSet<QString> names;
    for (const auto& r : stored)
        names.insert(r->Company());
    // BM_MapBrowsers splits this line at single spaces and expects seven parts, with places at 2,
    // seconds at 3, the two memory figures at 4 and 5 and the distinct names at 6.
    std::printf("RESULT %d %lld %.1f %lld %lld %lld\n", count, static_cast<long long>(stored.size()), seconds,
                static_cast<long long>(kbBase), static_cast<long long>(kbAfter),
                static_cast<long long>(names.size()));
    std::fflush(stdout);
    // The queue is stopped first, then the browsers are disposed of and deleted while the panel
    // they were created in still exists.
    ResponseQueue::Shutdown();
    for (auto& holder : browsers)
        BrowserManager::Dispose(*holder);
    browsers.clear();
    return 0;
}

QString g_base;
// Filled by the run with one browser, which therefore has to come first. If a filter leaves that
// run out, it stays 0 and the ratio is given as 0.
double g_onePerMinute = 0;

// One child run per browser count; its figures as counters.
void BM_MapBrowsers(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QProcess child;
        // Errors go straight to the terminal, while standard output is kept for reading the result
        // line.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), QString::number(count), g_base});
        child.waitForFinished(15 * 60 * 1000);
        QByteArray result;
        // Other output of the child is passed over, and the last RESULT line counts. A child that
        // failed or ran past 15 minutes leaves none, which ends in the error below.
        for (const QByteArray& out : child.readAllStandardOutput().split('\n'))
            if (out.startsWith("RESULT "))
                result = out;
        const QList<QByteArray> f = result.split(' ');
        if (f.size() != 7) {
            state.SkipWithError("the child run gave no result");
            return;
        }
        const double places = f[2].toDouble(), seconds = f[3].toDouble();
        // 300 places in 120 seconds give 150 per minute.
        const double perMinute = places * 60.0 / seconds;
        if (count == 1)
            g_onePerMinute = perMinute;
        state.counters["places"] = places;
        state.counters["places_per_min"] = perMinute;
        state.counters["x_one"] = g_onePerMinute > 0 ? perMinute / g_onePerMinute : 0.0;
        state.counters["stored_once"] = f[6].toDouble() == places ? 1 : 0;
        state.counters["rss_base_MB"] = f[4].toDouble() / 1024.0;
        // With 400,000 KB before and 1,424,000 KB after for two browsers, the growth is 1,000 MB,
        // or 500 MB each.
        state.counters["rss_MB_per_browser"] = (f[5].toDouble() - f[4].toDouble()) / 1024.0 / count;
        std::printf("%d browser(s): %.0f places in %.1f s = %.1f places/min (x%.2f of one), %s; resident "
                    "memory %.0f MB before the browsers, %.0f MB per browser\n",
                    count, places, seconds, perMinute, g_onePerMinute > 0 ? perMinute / g_onePerMinute : 0.0,
                    f[6].toDouble() == places ? "every place stored once" : "NOT every place stored once",
                    f[4].toDouble() / 1024.0, (f[5].toDouble() - f[4].toDouble()) / 1024.0 / count);
    }
}
// One iteration is a whole child run. Real time is needed because the work happens in another
// process, so this one's processor time says little.
BENCHMARK(BM_MapBrowsers)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
#endif

} // namespace

int main(int argc, char** argv)
{
#ifndef TREVASKO_BENCH_BROWSER
    (void)argc;
    (void)argv;
    std::printf("map browsers: skipped, the browser layer is not linked into this build\n");
    return 0;
#else
    if (argc == 4 && QByteArray(argv[1]) == "--child") {
        // Declared before the application object, so the data folder is removed after the
        // application has gone.
        QTemporaryDir dir;
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        WebEngineSetup::PrepareEngineEnvironment();
        // Qt sees the program name alone and not the "--child" arguments. QApplication keeps a
        // reference to this count, so it must live as long as app.
        int childArgc = 1;
        QApplication app(childArgc, argv);
        DataPaths::Init();
        if (!DatabaseKey::EnsureLoaded())
            return 1;
        LeadStore::InitializeDatabase();
        const int code = childRun(QByteArray(argv[2]).toInt(), QString::fromLatin1(argv[3]));
        WebEngineSetup::Shutdown();
        return code;
    }

    QCoreApplication app(argc, argv);
    QProcess site;
    site.start(QStandardPaths::findExecutable(QStringLiteral("python3")),
               {QStringLiteral(TREVASKO_FIXTURES) + QStringLiteral("/mapsite/mapsite.py")});
    QByteArray line;
    // Up to 100 waits of 100 ms, about 10 seconds, for one complete line; a line that arrives in
    // pieces is put together. From "PORT 40123" the number after the first five characters is
    // taken.
    for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
        site.waitForReadyRead(100);
        line += site.readAllStandardOutput();
    }
    if (!line.startsWith("PORT ")) {
        std::printf("map browsers: the local map site did not start\n");
        return 1;
    }
    g_base = QStringLiteral("http://127.0.0.1:%1").arg(line.mid(5).trimmed().toInt());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("pacing: delays x0.25 of the real search delay (3..5 s) and countdowns\n");
    // The site runs until it is stopped, so it is ended here after the last child run.
    site.kill();
    site.waitForFinished(3000);
    return 0;
#endif
}
