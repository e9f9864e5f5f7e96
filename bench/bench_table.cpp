// 100,000 stored merchants: time from the main window's creation until the table shows them,
// resident memory, and a scroll through the whole table. And a header click's sort over 380,000
// shown records, by a text and by a date column.
#include "config/DataPaths.h"
#include "Dialogs.h"
#include "LeadTableModel.h"
#include "MainWindow.h"
#include "model/ShownLeads.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr int kMerchants = 100000;

double statusMb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').value(0).toDouble() /
                   1024.0;
    return -1;
}

// Runs in a child process, so the records built for the insert do not count in the window's memory.
void storeMerchantsHere()
{
    LeadList list;
    list.reserve(kMerchants);
    for (int i = 0; i < kMerchants; ++i) {
        auto r = std::make_shared<Lead>();
        r->setCompany(QStringLiteral("Merchant number %1").arg(i));
        r->setWebsite(QStringLiteral("https://merchant%1.example.test/").arg(i));
        r->setPhone(QStringLiteral("+30210%1").arg(i, 7, 10, QLatin1Char('0')));
        r->setAddress(QStringLiteral("Street %1, Athens").arg(i));
        r->setCategories(QStringLiteral("Coffee shop , Bakery"));
        r->setLongitude(QStringLiteral("23.7%1").arg(i));
        r->setLatitude(QStringLiteral("37.9%1").arg(i));
        r->setUniqueId(r->Company() + QLatin1Char('-') + r->Website());
        r->setStatus(LeadStatus::Pending);
        r->setCreatedon(QStringLiteral("2026-03-01 10:00:00"));
        list.append(r);
    }
    LeadStore::InitializeDatabase();
    LeadStore::InsertNewLeads(list);
}

void storeMerchants()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--store-only")});
    if (!child.waitForFinished(300000) || child.exitCode() != 0)
        qFatal("storing the merchants failed");
}

std::unique_ptr<MainWindow> openWindow()
{
    auto w = std::make_unique<MainWindow>();
    w->show();
    QElapsedTimer waited;
    waited.start();
    while (!w->isLoaded() && waited.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!w->isLoaded())
            QThread::msleep(1);
    }
    return w;
}

void BM_WindowShowsStoredMerchants(benchmark::State& state)
{
    storeMerchants();
    const double rssBefore = statusMb("VmRSS:");
    double rssAfter = 0, firstRss = 0, firstPeak = 0;
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto w = openWindow();
        rows = w->tableModel()->rowCount();
        w->findChild<QTableView*>("table_shangjiainfo")->viewport()->repaint();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        rssAfter = statusMb("VmRSS:");
        if (firstRss == 0) {
            firstRss = rssAfter;
            firstPeak = statusMb("VmHWM:");
        }
        w->close();
    }
    state.counters["rows"] = rows;
    // The first window is the program's start; later ones load while the previous list is still held.
    state.counters["first_rss_MB"] = firstRss;
    state.counters["first_peak_rss_MB"] = firstPeak;
    state.counters["rss_MB"] = rssAfter;
    state.counters["rss_before_window_MB"] = rssBefore;
    state.counters["peak_rss_MB"] = statusMb("VmHWM:");
}

void BM_ScrollTopToBottom(benchmark::State& state)
{
    storeMerchants();
    auto w = openWindow();
    QScrollBar* bar = w->findChild<QTableView*>("table_shangjiainfo")->verticalScrollBar();
    const int pageStep = qMax(1, bar->pageStep());
    int pages = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        pages = 0;
        for (int v = 0; v <= bar->maximum(); v += pageStep) {
            bar->setValue(v);
            w->findChild<QTableView*>("table_shangjiainfo")->viewport()->repaint();
            ++pages;
        }
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.counters["pages"] = pages;
    state.counters["us_per_page"] = benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
    w->close();
}

// The sort runs on the UI thread, so its time is how long a header click holds the window.
void BM_SortByHeader(benchmark::State& state)
{
    constexpr int kShown = 380000;
    LeadList list;
    list.reserve(kShown);
    for (int i = 0; i < kShown; ++i) {
        auto r = std::make_shared<Lead>();
        // Names and days in an order unlike the stored one.
        const int k = int((qint64(i) * 7919) % kShown);
        r->setCompany(QStringLiteral("Merchant %1").arg(k));
        r->setCreatedon(
            QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(k * 37).toString("yyyy-MM-dd HH:mm:ss"));
        list.append(r);
    }
    LeadTableModel model;
    model.Bind(std::make_shared<ShownLeads::List>(list));
    LeadSortProxy proxy;
    proxy.setSourceModel(&model);
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        proxy.sort(column, Qt::AscendingOrder);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        proxy.sort(-1);
    }
    state.counters["rows"] = kShown;
}

BENCHMARK(BM_SortByHeader)
    ->Arg(LeadTableModel::columnIndex(LeadTableModel::Column::Company))
    ->Arg(LeadTableModel::columnIndex(LeadTableModel::Column::Createdon))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_WindowShowsStoredMerchants)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollTopToBottom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--store-only") == 0) {
        QCoreApplication core(argc, argv);
        DataPaths::Init();
        DatabaseKey::EnsureLoaded();
        storeMerchantsHere();
        return 0;
    }
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DataPaths::Init();
    DatabaseKey::EnsureLoaded();
    // Nothing may wait for a user here.
    Dialogs::SetTestHook([](const DialogRequest&) { return DialogAnswer{}; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
