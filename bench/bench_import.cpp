// Website list import. First, one child process per workbook, each printing its peak resident
// memory and time: hostile files that must be refused (aim: within 5 s and 300 MB each) and a
// genuine 1,048,576-row two-column workbook (aim: read within 1 GB). Then 50,000 rows read from an
// .xlsx into records, and the whole import into a fresh encrypted database.
#include "config/DataPaths.h"
#include "export/WorkbookLimits.h"
#include "export/XlsxTableWriter.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "webmine/WebsiteListImporter.h"
#include "WorkbookFixture.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int Rows = 50000;

// The file lies in the caller's temporary folder and vanishes with it, so dir has to live as long
// as the path is used.
QString makeWorkbook(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("list.xlsx"));
    QString error;
    XlsxTableWriter::Write(
        path,
        {QStringLiteral("Company"), QStringLiteral("Phone"), QStringLiteral("Website"),
         QStringLiteral("Notes")},
        Rows,
        [](qsizetype r, QStringList& cells) {
            cells << QStringLiteral("Company %1 GmbH").arg(r) << QStringLiteral("+49 30 %1").arg(r)
                  << QStringLiteral("https://www.company%1.example/").arg(r)
                  << QStringLiteral("imported from a fair");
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
    // An iteration-invariant rate multiplies n by the number of iterations before dividing by the
    // time: 50,000 rows at 0.5 s a pass show as 100,000 rows per second.
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ImportIntoDatabase(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = makeWorkbook(dir);
    qsizetype inserted = 0;
    for (auto _ : state) {
        // Each iteration needs an empty database, since a second import into the same one would
        // meet merchants that are already stored. The set-up is kept off the clock.
        state.PauseTiming();
        QTemporaryDir data;
        // The variable has to be set before the three calls below, which set up paths, key and
        // database in that order for the new folder.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        DataPaths::Init();
        DatabaseKey::EnsureLoaded();
        LeadStore::InitializeDatabase();
        state.ResumeTiming();
        const auto r = WebsiteListImporter::Import(path);
        inserted = r.inserted.size();
    }
    state.counters["inserted"] = static_cast<double>(inserted);
    std::printf("import of %d rows: %lld new merchants stored\n", Rows, static_cast<long long>(inserted));
}

// This process's peak, or the .xls reader process's when that was larger.
long peakResidentKb()
{
    // For RUSAGE_CHILDREN, ru_maxrss is the peak of the largest child that has ended and been
    // waited for, not a sum over children. On Linux it is in kilobytes, the unit of VmHWM below.
    rusage children{};
    const long reader = getrusage(RUSAGE_CHILDREN, &children) == 0 ? children.ru_maxrss : -1;
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // VmHWM is the highest resident size so far, so memory already released still counts. From
    // "VmHWM:  123456 kB" the six characters of the name are cut off and the first word, 123456,
    // is taken.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return std::max(reader, line.mid(6).trimmed().split(' ').value(0).toLong());
    return reader;
}

// In the child: one import read, then its figures on one line.
int readOne(const char* label, const char* path)
{
    QElapsedTimer t;
    t.start();
    // Decodes what runFiles encoded with toLocal8Bit for the command line; the two must stay a
    // pair.
    const auto r = WebsiteListImporter::ReadRecords(QString::fromLocal8Bit(path));
    const double seconds = t.nsecsElapsed() / 1e9;
    const char* outcome = r.outcome == WebsiteListImporter::Outcome::Imported      ? "imported"
                          : r.outcome == WebsiteListImporter::Outcome::ColumnError ? "column error"
                                                                                   : "refused";
    // The widths match the heading in runFiles: 9 plus " s" and 8 plus " MB" both make 11, and 8
    // plus " rows" makes 13. The peak is read after the import, while its records are still held.
    std::printf("%-34s %9.2f s %8.1f MB  %-12s %8lld rows  %s\n", label, seconds, peakResidentKb() / 1024.0,
                outcome, static_cast<long long>(r.records.size()), qPrintable(r.message.left(110)));
    std::fflush(stdout);
    return 0;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Reserves the full size first, so the large bodies are not copied again and again while they
// grow: 2 Mi row elements of 12 bytes take 24 MiB.
QByteArray repeated(const QByteArray& unit, qsizetype times)
{
    QByteArray out;
    out.reserve(unit.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        out += unit;
    return out;
}

const QByteArray Header = "<row>" + WorkbookFixture::inlineCell("A1", "Company") +
                          WorkbookFixture::inlineCell("B1", "Website") + "</row>";

// A legacy fixture whose DIMENSIONS records declare 65,536 x 256 cells.
QByteArray hugeDeclaredRange(const QString& fixture)
{
    QFile f(QStringLiteral(TREVASKO_FIXTURES) + QStringLiteral("/spreadsheets/") + fixture);
    QByteArray d = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    // Record type 0x0200 and body length 14, both little-endian. The explicit length 4 is needed
    // because the bytes include zeros, at which a plain string would end.
    const QByteArray mark("\x00\x02\x0e\x00", 4);
    for (qsizetype i = d.indexOf(mark); i >= 0; i = d.indexOf(mark, i + 1)) {
        // Counted from the mark, 4 header bytes and the 4-byte first row come before the row bound
        // at offset 8; the 2-byte first column at 12 comes before the column bound at 14. The
        // search then goes on, so that every sheet's record is patched.
        qToLittleEndian<quint32>(65536, d.data() + i + 8);
        qToLittleEndian<quint16>(256, d.data() + i + 14);
    }
    return d;
}

void runFiles(const char* self)
{
    using namespace WorkbookFixture;
    QTemporaryDir dir;
    QList<std::pair<QString, QString>> files; // label, path
    auto add = [&](const char* label, const char* name, const QByteArray& bytes) {
        write(dir.filePath(QString::fromLatin1(name)), bytes);
        files.append({QString::fromLatin1(label), dir.filePath(QString::fromLatin1(name))});
    };
    // One row that points to the shared strings 0 and 1, so the sheet really uses the oversized
    // table.
    const QByteArray useShared = "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row>";
    add("shared strings: 4 Mi + 1", "shared_count.xlsx",
        xlsx(Header + useShared, repeated("<si><t>a</t></si>", WorkbookLimits::MaxSharedStrings + 1)));
    // 2049 strings of 32,767 characters make 67,139,583, just above 64 Mi (67,108,864), while 2048
    // would stay below. It is the total that goes too far here, not the length of a single string.
    add("shared strings: 64 Mi + chars", "shared_text.xlsx",
        xlsx(Header + useShared, repeated("<si><t>" + QByteArray(32767, 's') + "</t></si>", 2049)));
    add("cell of 32,768 characters", "cell_32768.xlsx",
        xlsx(Header + "<row>" + inlineCell("A2", "x") + inlineCell("B2", QByteArray(32768, 'w')) + "</row>"));
    add("cell of 9 Mi characters", "cell_9mi.xlsx",
        xlsx(Header + "<row>" + inlineCell("A2", "x") + inlineCell("B2", QByteArray(9 << 20, 'w')) +
             "</row>"));
    // The header row comes on top of MaxRows rows, which makes the sheet exactly one row too long.
    add("rows: 1,048,577", "rows.xlsx",
        xlsx(Header +
             repeated("<row><c t=\"inlineStr\"><is><t>a</t></is></c></row>", WorkbookLimits::MaxRows)));
    // The row number stays at 2, so a check of row numbers alone would not notice the 2,097,152
    // elements.
    add("one row number repeated 2 Mi times", "row_repeat.xlsx",
        xlsx(Header + repeated("<row r=\"2\"/>", 2 << 20)));
    add("sheet unpacking to 520 MB", "zip_bomb.xlsx", xlsx(Header + QByteArray(520 << 20, ' ')));
    add(".xls declaring 65,536 x 256", "range_1.xls", hugeDeclaredRange(QStringLiteral("readxl/mtcars.xls")));
    add(".xls, 3 sheets of 65,536 x 256", "range_3.xls",
        hugeDeclaredRange(QStringLiteral("readxl/skipping.xls")));

    // The genuine workbook: the header and 1,048,575 rows of a company and its website.
    const QString genuine = dir.filePath(QStringLiteral("genuine_1048576.xlsx"));
    QString error;
    // One row less than the limit, because the heading takes the first: this workbook is full but
    // still allowed.
    XlsxTableWriter::Write(
        genuine, {QStringLiteral("Company"), QStringLiteral("Website")}, WorkbookLimits::MaxRows - 1,
        [](qsizetype r, QStringList& cells) {
            cells << QStringLiteral("Company %1 GmbH").arg(r)
                  << QStringLiteral("https://www.company%1.example/").arg(r);
        },
        &error);
    files.append({QStringLiteral("genuine 1,048,576 rows x 2"), genuine});

    std::printf("%-34s %11s %11s  %-12s %13s  %s\n", "file", "time", "peak RSS", "outcome", "records",
                "message");
    for (const auto& [label, path] : files) {
        std::printf("%-34s (%.1f MB on disk)\n", "", QFileInfo(path).size() / 1048576.0);
        // The child writes to the same output itself, so the text buffered here has to go out
        // first or the lines could appear in the wrong order.
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            const QByteArray l = label.toUtf8(), p = path.toLocal8Bit();
            // These arguments give the new process an argc of 4 with "--one" in second place,
            // which is what main tests for before it calls readOne.
            execl(self, self, "--one", l.constData(), p.constData(), static_cast<char*>(nullptr));
            // Reached when exec fails. _exit skips the destructors; a normal exit path through
            // this function would let the child's copy of dir delete the folder the parent still
            // needs.
            _exit(127);
        }
        int status = 0;
        // Waiting here keeps the files one after another, so the timings do not disturb each
        // other.
        waitpid(pid, &status, 0);
    }
}

} // namespace

BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
// The iteration count is fixed because each pass sets up a database of its own.
BENCHMARK(BM_ImportIntoDatabase)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // A path already set by the caller wins. The setting comes before the "--one" branch, so it
    // holds in both modes.
    if (qEnvironmentVariableIsEmpty("TREVASKO_XLS_READER"))
        qputenv("TREVASKO_XLS_READER", TREVASKO_XLS_READER);
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0)
        return readOne(argv[2], argv[3]);
    // A fresh process per file (exec, not a copy of this one), so each peak is that file's own.
    runFiles("/proc/self/exe");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
