// Website list import: 50,000 rows read from an .xlsx into records, and the whole import into a
// fresh encrypted database.
#include "config/MyGlobal.h"
#include "export/XlsxTableWriter.h"
#include "storage/DBUtils.h"
#include "storage/DatabaseKey.h"
#include "webmine/WebsiteListImporter.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int Rows = 50000;

QString makeWorkbook(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("list.xlsx"));
    QString error;
    XlsxTableWriter::Write(
        path, {QStringLiteral("Company"), QStringLiteral("Phone"), QStringLiteral("Website"), QStringLiteral("Notes")}, Rows,
        [](qsizetype r, QStringList& cells) {
            cells << QStringLiteral("Company %1 GmbH").arg(r) << QStringLiteral("+49 30 %1").arg(r)
                  << QStringLiteral("https://www.company%1.example/").arg(r) << QStringLiteral("imported from a fair");
        },
        &error);
    return path;
}

void BM_ReadRecords(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = makeWorkbook(dir);
    qsizetype n = 0;
    for (auto _ : state) {
        const auto r = WebsiteListImporter::ReadRecords(path);
        n = r.records.size();
    }
    state.counters["rows"] = static_cast<double>(n);
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ImportIntoDatabase(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = makeWorkbook(dir);
    qsizetype inserted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        MyGlobal::InitPaths();
        DatabaseKey::EnsureLoaded();
        DBUtils::InitializeDatabase();
        state.ResumeTiming();
        const auto r = WebsiteListImporter::Import(path);
        inserted = r.inserted.size();
    }
    state.counters["inserted"] = static_cast<double>(inserted);
    std::printf("import of %d rows: %lld new merchants stored\n", Rows, static_cast<long long>(inserted));
}

} // namespace

BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ImportIntoDatabase)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
