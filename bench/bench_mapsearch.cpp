// Figures of the map search:
//  - a captured 20-result body to its records in queue (parse plus insert), directly and
//    through the consumer's queue;
//  - with the browser layer linked: a search run against the local map site, split into the
//    run's prescribed waits, the engine's answers and the program's own work.
#include "config/DataPaths.h"
#include "config/MapSite.h"
#include "mapsearch/NewLeadQueue.h"
#include "mapsearch/ResponseQueue.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#if __has_include("BrowserManager.h")
// Switches on the run against the local map site and the full QApplication in main; without it the
// two queue benchmarks remain.
#define TREVASKO_BENCH_BROWSER 1
#include "BrowserManager.h"
#include "MapBrowser.h"
#include "mapsearch/KeywordSearchDriver.h"
#include "mapsearch/KeywordTaskStore.h"
#include "WebEngineSetup.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#endif

namespace {

// Runs on through all bodies of the process, so a place is never repeated. With repeated places,
// the count of 20 new records that the benchmarks wait for might not be reached.
std::atomic<int> g_serial{0};

// A result page shaped like the site's: 20 places with every field the parser reads.
QString makeBody(int results)
{
    QJsonArray items;
    for (int i = 0; i < results; ++i) {
        const int n = ++g_serial;
        QJsonArray p;
        // Fills positions 0 to 178 first, because the fields below are then assigned by position,
        // the highest being 178.
        for (int k = 0; k < 179; ++k)
            p.append(QJsonValue::Null);
        const QString host = QStringLiteral("shop-%1.example").arg(n);
        p[7] = QJsonArray{QStringLiteral("https://") + host + QLatin1Char('/'), host};
        p[9] = QJsonArray{QJsonValue::Null, QJsonValue::Null, 39.78 + n * 1e-5, -89.65 - n * 1e-5};
        // The number is written in hexadecimal: place 1 gives 1001, which is 3e9.
        p[10] = QStringLiteral("0x89f0:0x%1").arg(1000 + n, 0, 16);
        p[11] = QStringLiteral("Shop number %1").arg(n);
        p[13] = QJsonArray{QStringLiteral("Pizza restaurant"), QStringLiteral("Italian restaurant")};
        p[39] = QStringLiteral("%1 Main St, Springfield, IL 62701").arg(n);
        p[49] = QJsonArray{QStringLiteral("https://maps.example/?cid=%1&hl=en").arg(n)};
        // The last four digits are padded with zeros, so place 7 gets "+1 555-0007"; the numbers
        // start again after 10,000 places.
        p[178] =
            QJsonArray{QJsonArray{QStringLiteral("+1 555-%1").arg(n % 10000, 4, 10, QLatin1Char('0')), 1}};
        items.append(QJsonArray{QJsonValue::Null, p});
    }
    QJsonArray root;
    // Puts the list of places at position 64, with 20 empty positions behind it.
    for (int k = 0; k < 64; ++k)
        root.append(QJsonValue::Null);
    root.append(items);
    for (int k = 0; k < 20; ++k)
        root.append(QJsonValue::Null);
    const QString payload =
        QStringLiteral(")]}'\n") + QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
    // The payload is itself JSON text and goes into the outer object as a string, so it is escaped
    // a second time and the parser has two layers to undo, besides the prefix and the trailing
    // characters.
    return QString::fromUtf8(
               QJsonDocument(QJsonObject{{QStringLiteral("c"), 0}, {QStringLiteral("d"), payload}})
                   .toJson(QJsonDocument::Compact)) +
           QStringLiteral("/*\"\"*/");
}

// Empties the queue without waiting and returns how many records it held; with the consumer at
// work that may be part of a body.
int drain()
{
    int n = 0;
    while (NewLeadQueue::queue.TryDequeue())
        ++n;
    return n;
}

// Parse and insert of one new 20-result body, on the calling thread as the consumer does it.
void BM_BodyToRecords(benchmark::State& state)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        // Building the body, measuring it and emptying the queue stay off the clock, so the time
        // covers ProcessBody alone.
        state.PauseTiming();
        const QString body = makeBody(20);
        bytes += body.toUtf8().size();
        state.ResumeTiming();
        ResponseQueue::ProcessBody(body);
        state.PauseTiming();
        // Also clears the queue for the next pass. A count other than 20 ends the benchmark with
        // an error instead of reporting a time for incomplete work.
        if (drain() != 20)
            state.SkipWithError("records missing");
        state.ResumeTiming();
    }
    // An item is one record: 50 iterations count as 1,000 items.
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_BodyToRecords)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Through the queue: from Enqueue until the 20 records are in queue, with the
// consumer's 200 ms poll between bodies.
void BM_EnqueueToRecords(benchmark::State& state)
{
    ResponseQueue::StartConsumer();
    for (auto _ : state) {
        state.PauseTiming();
        const QString body = makeBody(20);
        state.ResumeTiming();
        ResponseQueue::Enqueue(body);
        int got = 0;
        // Records can arrive in parts, so the counts are added up until 20 are there. The 0.2 ms
        // sleep between looks bounds the error of the measurement roughly to that length and
        // leaves the processor to the consumer.
        while (got < 20) {
            got += drain();
            if (got < 20)
                QThread::usleep(200);
        }
    }
    ResponseQueue::StopConsumer();
}
// The work is done on the consumer's thread, so real time is measured; the calling thread mostly
// sleeps.
BENCHMARK(BM_EnqueueToRecords)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

#ifdef TREVASKO_BENCH_BROWSER
// The page as the driver sees it, timing what the engine takes to answer.
class TimedPage : public IMapPage
{
public:
    // Keeps a reference, so the wrapped page has to outlive this object.
    explicit TimedPage(IMapPage& inner) : m_inner(inner) {}
    void LoadUrl(const QString& url) override
    {
        QElapsedTimer t;
        t.start();
        m_inner.LoadUrl(url);
        loadMs += t.elapsed();
    }
    void SetAddressText(const QString& url) override { m_inner.SetAddressText(url); }
    ScriptResult Evaluate(const QString& script, int timeoutMs, const std::stop_token& stop) override
    {
        QElapsedTimer t;
        t.start();
        ScriptResult r = m_inner.Evaluate(script, timeoutMs, stop);
        evalMs += t.elapsed();
        ++evals;
        return r;
    }
    PageLoad LastLoad() override { return m_inner.LastLoad(); }
    // Atomic, so the sums can be read from a different thread than the one that calls the page.
    std::atomic<qint64> loadMs{0}, evalMs{0}, evals{0};

private:
    IMapPage& m_inner;
};

KeywordTaskPtr task(const QString& keyword)
{
    auto t = std::make_shared<KeywordTask>();
    t->setKeyword(keyword);
    t->setCity(QStringLiteral("Springfield"));
    t->setState(QString());
    t->setCountry(QString());
    // Must be made from the same keyword and city as set above, with state and country empty.
    t->setUniqueid(KeywordTask::MakeUniqueid(keyword, QStringLiteral("Springfield"), {}, {}));
    t->setStatus(TaskStatus::Pending);
    t->setCreatedon(QStringLiteral("2026-01-01 00:00:00"));
    return t;
}

void fixtureRun()
{
    QProcess site;
    site.start(QStandardPaths::findExecutable(QStringLiteral("python3")),
               {QStringLiteral(TREVASKO_FIXTURES) + QStringLiteral("/mapsite/mapsite.py")});
    QByteArray line;
    // Waits about 10 seconds at most for the line with the port, which may come in pieces.
    for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
        site.waitForReadyRead(100);
        line += site.readAllStandardOutput();
    }
    if (!line.startsWith("PORT ")) {
        std::printf("fixture run: the local map site did not start\n");
        return;
    }
    MapSite::SetBase(QStringLiteral("http://127.0.0.1:%1").arg(line.mid(5).trimmed().toInt()));
    LeadStore::AddKeywordTasks(
        {task(QStringLiteral("pizza")), task(QStringLiteral("coffee")), task(QStringLiteral("bakery"))});

    // A hidden page renders no frames and fires no scroll events, so the feed would never grow.
    QWidget panel;
    panel.resize(900, 700);
    MapBrowser holder;
    BrowserManager::CreateBrowser(holder, &panel);
    panel.show();
    {
        // Lets the browser start up, for 20 seconds at most, before the driver gets its page.
        QEventLoop wait;
        QObject::connect(&holder, &MapBrowser::initialized, &wait, &QEventLoop::quit);
        QTimer::singleShot(20000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    // The driver is handed this wrapper instead of the browser's page, so all its loads and
    // scripts are timed.
    TimedPage page(holder.Page());
    KeywordTaskStore store;
    KeywordSearchDriver::Options options;
    options.delayScale = 0.25;
    std::atomic<qint64> consumerMs{0};
    // The insert is timed on its own because it runs beside the search on the consumer's thread.
    // The function refers to the local consumerMs, which is why the pipeline is reset before this
    // function returns.
    ResponseQueue::SetPipeline({}, [&consumerMs](const LeadList& l) {
        QElapsedTimer t;
        t.start();
        auto r = LeadStore::InsertLeads(l);
        consumerMs += t.elapsed();
        return r;
    });
    KeywordSearchDriver driver(page, store, options);
    QEventLoop done;
    // Connected before the start, so that the end of a short run is not missed.
    QObject::connect(&driver, &KeywordSearchDriver::runFinished, &done, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    driver.StartSearch();
    done.exec();
    const double wallMs = static_cast<double>(wall.elapsed());
    const double waits = static_cast<double>(driver.clock().SleptMs());
    const double engine = static_cast<double>(page.evalMs + page.loadMs); // load includes the 300 ms pauses
    // What remains of the wall time after the waits and the engine's answers is taken as the
    // program's own work.
    const double own = wallMs - waits - engine;
    // Undoes the scaling: 30,000 ms of waits at 0.25 stand for 120,000 ms at real pacing.
    const double realWaits = waits / options.delayScale;
    std::printf(
        "fixture run (3 tasks, delays x%.2f): wall %.0f ms = waits %.0f ms + engine answers and load pauses "
        "%.0f ms (%lld scripts) + own work %.0f ms\n",
        options.delayScale, wallMs, waits, engine, static_cast<long long>(page.evals.load()), own);
    // With 50,000 ms of wall time, 30,000 ms of waits and 18,000 ms of engine time, own work is
    // 2,000 ms: 4.00 % of this run, and 1.43 % of the 140,000 ms at real pacing.
    std::printf("own work share: %.2f %% of this run; %.2f %% at real pacing (waits %.0f ms)\n",
                100.0 * own / wallMs, 100.0 * own / (wallMs - waits + realWaits), realWaits);
    QThread::msleep(2 * ResponseQueue::PollIntervalMs); // bodies of the last page may still be in the queue
    std::printf("records stored: %d; insert time on the consumer thread: %lld ms\n", drain(),
                static_cast<long long>(consumerMs.load()));
    // The queue is shut down before its pipeline is replaced, so the consumer no longer uses the
    // function that refers to this call's variables.
    ResponseQueue::Shutdown();
    ResponseQueue::SetPipeline({}, {});
    site.kill();
    site.waitForFinished(3000);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // Points the data folder to a temporary one before the paths, the key and the database are set
    // up, so the figures start from an empty database.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
#ifdef TREVASKO_BENCH_BROWSER
    // A platform chosen by the caller is kept. This and the engine's environment have to be in
    // place before QApplication is created.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    WebEngineSetup::PrepareEngineEnvironment();
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    DataPaths::Init();
    if (!DatabaseKey::EnsureLoaded())
        return 1;
    LeadStore::InitializeDatabase();
    std::printf("20-result body: %lld bytes\n", static_cast<long long>(makeBody(20).toUtf8().size()));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef TREVASKO_BENCH_BROWSER
    // Comes after the benchmarks, which have taken their own records out of the queue, so the
    // stored count it prints is that of its own search.
    fixtureRun();
    WebEngineSetup::Shutdown();
#else
    std::printf("fixture run: skipped, the browser layer is not linked into this build\n");
#endif
    // Also covers the ways here on which fixtureRun did not shut the queue down: a build without
    // the browser layer, or a map site that did not start.
    ResponseQueue::Shutdown();
    return 0;
}
