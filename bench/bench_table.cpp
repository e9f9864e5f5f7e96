// 100,000 and 1,000,000 stored merchants, each size in a process of its own so that its memory is
// its own: time from the main window's creation until the table shows the rows, resident memory,
// a filter by company text, a scroll through the whole table and the memory an export of every row
// adds, and a header click's sort over the stored rows. And a header click's sort over 380,000
// records held in memory, by a text and by a date column.
#include "BenchMemory.h"
#include "config/DataPaths.h"
#include "Dialogs.h"
#include "export/LeadTextExport.h"
#include "LeadTableModel.h"
#include "LeadTableView.h"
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
#include <QTextStream>
#include <QThread>

using BenchMemory::resetPeak;
using BenchMemory::statusMb;

namespace {

// Runs in a child process, so the records built for the insert do not count in the window's memory.
void storeMerchantsHere(int count)
{
    LeadStore::InitializeDatabase();
    constexpr int kPerInsert = 100000;
    for (int from = 0; from < count; from += kPerInsert) {
        LeadList list;
        list.reserve(kPerInsert);
        for (int i = from; i < std::min(count, from + kPerInsert); ++i) {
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
        if (LeadStore::InsertNewLeads(list).size() != list.size())
            qFatal("storing the merchants failed");
    }
}

void waitFor(const bool& flag)
{
    while (!flag) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!flag)
            QThread::msleep(1);
    }
}

// The figures of one size, printed as "name value" lines; runs in a process of its own.
int measureHere(int count)
{
    QTextStream out(stdout);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--store-only"), QString::number(count)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        qFatal("storing the merchants failed");
    out << "rss_before_window_MB " << statusMb("VmRSS:") << '\n';

    QElapsedTimer t;
    t.start();
    auto w = std::make_unique<MainWindow>();
    w->show();
    auto* table = w->findChild<LeadTableView*>();
    // First rows: the table holds rows and no loading panel covers them.
    while (!w->isLoaded() && (w->tableModel()->rowCount() == 0 || w->isLoadingShown())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    table->viewport()->repaint();
    out << "first_rows_ms " << t.elapsed() << '\n';
    while (!w->isLoaded()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    out << "all_rows_ms " << t.elapsed() << '\n';
    out << "rows " << w->tableModel()->rowCount() << '\n';
    out << "rss_MB " << statusMb("VmRSS:") << '\n';
    out << "peak_rss_MB " << statusMb("VmHWM:") << '\n';
    out.flush();

    // A company text that a few hundred rows hold, in the store's filter.
    LeadStore::LeadQuery query;
    query.company = QStringLiteral("number 12");
    bool filtered = false;
    qsizetype shown = 0;
    t.restart();
    table->runFilter([query](JobProgress* job) { return LeadTableView::ReadShown(query, job); }, nullptr,
                     [&](const LeadTableView::FilterEnd& end) {
                         shown = end.count;
                         filtered = true;
                     });
    waitFor(filtered);
    table->viewport()->repaint();
    out << "filter_ms " << t.elapsed() << '\n';
    out << "filter_rows " << shown << '\n';
    bool reloaded = false;
    t.restart();
    table->reload([&](bool) { reloaded = true; });
    waitFor(reloaded);
    out << "reload_ms " << t.elapsed() << '\n';
    out.flush();

    QScrollBar* bar = table->verticalScrollBar();
    const int pageStep = qMax(1, bar->pageStep());
    int pages = 0;
    t.restart();
    for (int v = 0; v <= bar->maximum(); v += pageStep) {
        bar->setValue(v);
        table->viewport()->repaint();
        ++pages;
    }
    out << "scroll_us_per_page " << double(t.nsecsElapsed()) / 1e3 / qMax(1, pages) << '\n';
    out.flush();

    QTemporaryDir exportDir;
    const double rssBeforeExport = statusMb("VmRSS:");
    resetPeak();
    QString error;
    t.restart();
    // As the window exports: the ids and pinned records copied, the others streamed from the store.
    const LeadRows::Sequence rows = ShownLeads::Current()->TakeSequence();
    if (!LeadTextExport::ExportRowsWithVisibleColumns(LeadRowSource{rows.count(), rows.Cursor()},
                                                      exportDir.filePath(QStringLiteral("leads.csv")),
                                                      &error))
        qFatal("export failed: %s", qPrintable(error));
    out << "export_ms " << t.elapsed() << '\n';
    out << "export_growth_MB " << statusMb("VmHWM:") - rssBeforeExport << '\n';
    out.flush();

    // A mining run's start on the UI thread: the waiting rows' websites read from the store.
    {
        t.restart();
        const MiningSnapshot snapshot = ShownLeads::TakeSnapshot();
        out << "mining_snapshot_ms " << t.elapsed() << '\n';
        out << "mining_snapshot_tasks " << snapshot.tasks.size() << '\n';
        out.flush();
    }

    // A header click over the stored rows: every key is made from pages read in row order.
    t.restart();
    table->sortByColumn(LeadTableModel::columnIndex(LeadTableModel::Column::Company), Qt::AscendingOrder);
    table->viewport()->repaint();
    out << "sort_by_company_ms " << t.elapsed() << '\n';
    out << "rss_sorted_MB " << statusMb("VmRSS:") << '\n';
    w->close();
    return 0;
}

void BM_StoredMerchants(benchmark::State& state)
{
    QMap<QString, double> figures;
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--measure"), QString::number(state.range(0))});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            qFatal("measuring failed");
        for (const QString& line :
             QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() == 2)
                figures[parts[0]] = parts[1].toDouble();
        }
        state.SetIterationTime(figures.value(QStringLiteral("first_rows_ms")) / 1e3);
    }
    for (auto it = figures.cbegin(); it != figures.cend(); ++it)
        state.counters[it.key().toStdString()] = it.value();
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
BENCHMARK(BM_StoredMerchants)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--store-only") == 0) {
        QCoreApplication core(argc, argv);
        DataPaths::Init();
        DatabaseKey::EnsureLoaded();
        storeMerchantsHere(QByteArray(argv[2]).toInt());
        return 0;
    }
    const bool measure = argc == 3 && qstrcmp(argv[1], "--measure") == 0;
    // Each measuring process has a database of its own.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DataPaths::Init();
    DatabaseKey::EnsureLoaded();
    // Nothing may wait for a user here.
    Dialogs::SetTestHook([](const DialogRequest&) { return DialogAnswer{}; });
    if (measure)
        return measureHere(QByteArray(argv[2]).toInt());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
