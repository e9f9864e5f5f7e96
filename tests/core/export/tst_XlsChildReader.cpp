// The .xls reader process: FreeXL's faults, a reader that hangs or eats memory, and an answer that
// breaks the frame rules all end in a refusal of the file, never in a fault of this process.
#include "common/Lang.h"
#include "export/XlsFrames.h"
#include "export/XlsSheetReader.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>
#include <unistd.h>

namespace {

QString sheets(const QString& name)
{
    return TestSupport::fixture(QStringLiteral("spreadsheets/") + name);
}

// Keeps the rows as they were delivered, with their indexes and cells, so tests can also check
// order, gaps and rows without cells.
struct Read
{
    bool ok = false;
    QString error;
    QList<SheetRow> rows;
};

// A negative stopAfter reads to the end. With 3 the sink agrees to go on after rows one and two
// and declines at the third, which is still kept.
Read read(const QString& path, int stopAfter = -1)
{
    Read r;
    r.ok = XlsSheetReader::ReadFirstSheet(
        path,
        [&](const SheetRow& row) {
            r.rows.append(row);
            return stopAfter < 0 || r.rows.size() < stopAfter;
        },
        &r.error);
    return r;
}

// Processes this test started that are still there (running or not reaped).
int childProcesses()
{
    int n = 0;
    // The line break at the end belongs to the pattern: without it, parent 12 would also match a
    // process whose parent is 123.
    const QByteArray parent = "PPid:\t" + QByteArray::number(getpid()) + '\n';
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/status").arg(pid));
        // Entries of /proc that are no process have no status file, and a process may end between
        // the listing and this line; in both cases the open fails and nothing is counted. A
        // process that has ended but was not reaped still has its entry.
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(parent))
            ++n;
    }
    return n;
}

// Numbers in the stream are 4 bytes in little-endian order, whatever the host uses.
QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A frame is one kind byte, the payload's length and the payload. The length leaves out the five
// bytes before the payload, so an end frame with one number says 4.
QByteArray frame(char kind, const QByteArray& payload)
{
    return kind + u32(quint32(payload.size())) + payload;
}

// The payload holds the row index and the number of cells, then for each cell its column, its
// length in bytes and its text. One cell with two bytes of text makes 4 + 4 + 4 + 4 + 2 = 18
// bytes. Nothing is checked here, so tests can build rows that break the rules.
QByteArray rowFrame(quint32 index, const QList<std::pair<quint32, QByteArray>>& cells)
{
    QByteArray p = u32(index) + u32(quint32(cells.size()));
    for (const auto& [column, text] : cells)
        p += u32(column) + u32(quint32(text.size())) + text;
    return frame('R', p);
}

SheetRow row(int index, const QList<std::pair<int, QString>>& cells)
{
    SheetRow r;
    r.index = index;
    r.cells = cells;
    return r;
}

// The size is passed along, so the header is taken whole without relying on a closing zero byte.
const QByteArray Magic(XlsFrames::Magic, XlsFrames::MagicSize);

} // namespace

class tst_XlsChildReader : public QObject
{
    Q_OBJECT

private slots:
    void init() { XlsSheetReader::SetOptions({}); }
    void cleanup()
    {
        // This is done here and not in the tests, since a failed check leaves a slot before its
        // last lines. A sleep setting left behind would slow down each reader started later.
        XlsSheetReader::SetOptions({});
        qunsetenv("TREVASKO_XLS_READER_SLEEP_MS");
        // Runs after each test, and so also covers readers that crashed, were stopped at a limit
        // or were left early by the sink: each must have been ended and reaped by then.
        QCOMPARE(childProcesses(), 0);
    }

    void genuineWorkbookReadsOnlyThroughTheReader()
    {
        const Read r = read(sheets("readxl/mtcars.xls"));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.rows.size(), 7);
        QCOMPARE(r.rows.at(0).text(0), QString("mpg"));
        QCOMPARE(r.rows.at(3).text(0), QString("22.8"));

        // No reader, no reading: the program never falls back to FreeXL in its own process.
        XlsSheetReader::SetOptions({QStringLiteral("/nonexistent/trevasko-xls-reader")});
        const Read none = read(sheets("readxl/mtcars.xls"));
        QVERIFY(!none.ok);
        QVERIFY2(none.error.startsWith("The workbook could not be read: the reader program /nonexistent"),
                 qPrintable(none.error));
        QVERIFY(none.rows.isEmpty());
    }

    // Crash reproducers of FreeXL 1.0.6 found by fuzzing: they pass the checks of the declared
    // ranges, and FreeXL then reads out of bounds until the reader dies of a segmentation fault.
    void freexlCrashesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("c3f7408") << "freexl/crash_c3f7408.xls";
        QTest::newRow("6a4a134") << "freexl/crash_6a4a134.xls";
    }
    void freexlCrashesAreRefused()
    {
        QFETCH(QString, name);
        const Read r = read(sheets(name));
        QVERIFY(!r.ok);
        // The full text is compared, so that a crash of the reader is reported as a fault in the
        // file and not as some other failure.
        QCOMPARE(
            r.error,
            QString("The workbook could not be read: the reader stopped on a fault in the file, which may be "
                    "damaged or crafted."));
        QVERIFY(r.rows.isEmpty());
    }

    void refusalInChinese()
    {
        QVERIFY(Lang::Load(QStringLiteral("zh-CN")).isEmpty());
        const Read r = read(sheets("freexl/crash_c3f7408.xls"));
        // Unloaded before the checks, because a failing one would return and leave the Chinese
        // texts loaded for the tests that follow.
        Lang::Unload();
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith(QStringLiteral("无法读取工作簿：读取程序因文件中的错误而中止")),
                 qPrintable(r.error));
    }

    void hangingReaderHitsTheTimeLimit()
    {
        qputenv("TREVASKO_XLS_READER_SLEEP_MS", "60000");
        // The empty path keeps the standard reader and 500 is the time limit in milliseconds,
        // shown as 0.5 seconds in the error. The reader is told to sleep for 60 seconds, so it
        // cannot finish before the limit.
        XlsSheetReader::SetOptions({QString(), 500});
        QElapsedTimer t;
        t.start();
        const Read r = read(sheets("readxl/mtcars.xls"));
        QVERIFY(!r.ok);
        QCOMPARE(r.error,
                 QString("The workbook could not be read: reading it took longer than 0.5 seconds."));
        QVERIFY2(t.elapsed() < 5000, "the reader is stopped at its limit");
        // cleanup() checks that the reader was ended and reaped.
    }

    void memoryLimit()
    {
        // 16,384 x 256 declared cells pass the check of the ranges; FreeXL sets aside 64 MB for them.
        QByteArray d = TestSupport::readFixture("spreadsheets/readxl/mtcars.xls");
        const QByteArray mark("\x00\x02\x0e\x00", 4);
        for (qsizetype i = d.indexOf(mark); i >= 0; i = d.indexOf(mark, i + 1)) {
            qToLittleEndian<quint32>(16384, d.data() + i + 8);
            qToLittleEndian<quint16>(256, d.data() + i + 14);
        }
        QTemporaryDir dir;
        const QString big = dir.filePath("big.xls");
        TestSupport::writeFile(big, d);
        // Reads under the default limits, so the refusal further down is due to the lower limit
        // alone.
        QVERIFY(read(big).ok);

        // 96 MB is enough for the reader with a small workbook, as the next read shows, but not
        // with 64 MB more for the declared cells.
        XlsSheetReader::SetOptions({QString(), 30000, 96LL << 20});
        const Read small = read(sheets("readxl/mtcars.xls"));
        QVERIFY2(small.ok, qPrintable(small.error));
        const Read r = read(big);
        QVERIFY(!r.ok);
        QCOMPARE(r.error,
                 QString("The workbook could not be read: reading it needs more than 96 MB of memory."));
        // For 256 MB the computed limit must still lie below 2 GB.
        QVERIFY(XlsSheetReader::MemoryLimitFor(256LL << 20) < (2LL << 30));
    }

    void sinkCanStopTheReader()
    {
        const Read r = read(sheets("readxl/mtcars.xls"), 3);
        // Stopping early is a success and not an error, although the reader may still have rows to
        // send. cleanup() then checks that its process is gone.
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.rows.size(), 3);
    }

    // A stand-in reader (cat) hands the parent a stream made here.
    void framesAreChecked_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("refusal"); // empty: the stream reads
        // Rows may skip indexes, here from 0 to 4, and cells may skip columns. The end frame
        // carries the number of rows sent, 2, and not the last index.
        const QByteArray two =
            rowFrame(0, {{0, "Company"}, {2, "Website"}}) + rowFrame(4, {{2, "https://a.example/"}});
        QTest::newRow("good") << Magic + two + frame('E', u32(2)) << QString();
        QTest::newRow("another program's output") << QByteArray("hello world") << "no reader header";
        QTest::newRow("empty") << QByteArray() << "cut off";
        QTest::newRow("no end frame") << Magic + two << "cut off";
        QTest::newRow("cut off in a frame") << Magic + two.left(two.size() - 3) << "cut off";
        QTest::newRow("unknown frame") << Magic + frame('Q', u32(0)) << "unknown frame";
        // No payload follows, so the refusal has to come from the length alone, before anything of
        // that size is waited for or set aside.
        QTest::newRow("length past any cap") << Magic + 'R' + u32(0xFFFFFFFF) << "frame too long";
        QTest::newRow("end frame too long") << Magic + frame('E', u32(0) + u32(0)) << "frame too long";
        // Indexes must rise strictly: the same row twice is refused just like a step back.
        QTest::newRow("rows out of order")
            << Magic + rowFrame(3, {}) + rowFrame(3, {}) + frame('E', u32(2)) << "row order";
        // Two cells are announced but the bytes of only one are there; the case after it announces
        // 9 bytes of text where there is 1. Counts and lengths inside a row must be held against
        // the size of its frame.
        QTest::newRow("cells out of order")
            << Magic + rowFrame(0, {{2, "a"}, {1, "b"}}) + frame('E', u32(1)) << "cell order";
        QTest::newRow("cell count past the frame")
            << Magic + frame('R', u32(0) + u32(2) + u32(0) + u32(1) + "a") + frame('E', u32(1))
            << "row frame";
        QTest::newRow("text length past the frame")
            << Magic + frame('R', u32(0) + u32(1) + u32(0) + u32(9) + "a") << "row frame";
        QTest::newRow("bytes left in a row") << Magic + frame('R', u32(0) + u32(0) + "zz") << "row frame";
        // The byte C3 opens a two-byte sequence in UTF-8, but 28 cannot continue it.
        QTest::newRow("text not UTF-8")
            << Magic + rowFrame(0, {{0, "\xC3\x28"}}) + frame('E', u32(1)) << "not UTF-8";
        QTest::newRow("cell at the limit")
            << Magic + rowFrame(0, {{0, QByteArray(32767, 'x')}}) + frame('E', u32(1)) << QString();
        QTest::newRow("cell too long")
            << Magic + rowFrame(0, {{0, QByteArray(32768, 'x')}}) + frame('E', u32(1))
            << "more than 32,767 characters";
        // Indexes count from zero, so 1048575 is the last valid row and 16383 the last valid
        // column; both cases are one past the end.
        QTest::newRow("row past the last")
            << Magic + rowFrame(1048576, {}) + frame('E', u32(1)) << "more than 1,048,576 rows";
        QTest::newRow("column past the last")
            << Magic + rowFrame(0, {{16384, "a"}}) + frame('E', u32(1)) << "more than 16,384 cells";
        // Two rows arrived but the end frame claims three, so a lost row does not go unnoticed.
        QTest::newRow("row count that does not match") << Magic + two + frame('E', u32(3)) << "row count";
        QTest::newRow("bytes after the end") << Magic + two + frame('E', u32(2)) + "x"
                                             << "bytes after the last frame";
        QTest::newRow("unknown failure code")
            << Magic + frame('X', u32(77) + QByteArray(16, '\0')) << "failure code";
        // The reader's own refusal is worded here, in the user's language.
        QTest::newRow("reader's refusal")
            << Magic + XlsFrames::EncodeFailure(XlsFrames::Code::RangeTooLarge, 16777216, 4194304, QString())
            << "declare 16,777,216 cells, more than the 4,194,304";
    }
    void framesAreChecked()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, refusal);
        const QString cat = QStandardPaths::findExecutable(QStringLiteral("cat"));
        QVERIFY(!cat.isEmpty());
        QTemporaryDir dir;
        const QString path = dir.filePath("answer.xls");
        TestSupport::writeFile(path, stream);
        // cat writes the file it is given to its output, so the prepared stream reaches the parent
        // as if a reader had sent it.
        XlsSheetReader::SetOptions({cat});
        const Read r = read(path);
        if (refusal.isEmpty()) {
            QVERIFY2(r.ok, qPrintable(r.error));
            QVERIFY(!r.rows.isEmpty());
            return;
        }
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(refusal), qPrintable(r.error));
    }

    // The stream arrives in pieces of any size; the events are the same.
    void decoderTakesAnySplit()
    {
        // Chosen for the places where a split could do harm: characters of several bytes, a row
        // without cells, and a text of 300 characters, whose length fills more than one byte.
        const QList<SheetRow> rows = {row(0, {{0, "Firma"}, {1, QString::fromUtf8("网站 ✓")}}), row(2, {}),
                                      row(7, {{255, QString(300, 'w')}})};
        QByteArray stream = Magic;
        for (const SheetRow& r : rows)
            stream += XlsFrames::EncodeRow(r);
        stream += XlsFrames::EncodeEnd(3);
        XlsFrames::Decoder d;
        QList<SheetRow> got;
        bool ended = false;
        // One byte at a time is the finest split there is, so each number, text and header is cut
        // at each possible place.
        for (char c : stream) {
            d.Feed(&c, 1);
            // Events are drawn until the decoder asks for more, and a row is taken before the next
            // call of Next. Any event other than a row or the end fails the test.
            for (auto e = d.Next(); e != XlsFrames::Decoder::Event::NeedMore; e = d.Next()) {
                QVERIFY(e == XlsFrames::Decoder::Event::Row || e == XlsFrames::Decoder::Event::End);
                if (e == XlsFrames::Decoder::Event::End)
                    ended = true;
                else
                    got.append(d.Row());
            }
        }
        // Finish must agree that the stream was complete, which needs the end frame to have been
        // seen and nothing to be left over.
        QVERIFY(ended && d.Finish());
        QCOMPARE(got.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(got.at(i).index, rows.at(i).index);
            QCOMPARE(got.at(i).cells, rows.at(i).cells);
        }
    }
};

QTEST_GUILESS_MAIN(tst_XlsChildReader)
#include "tst_XlsChildReader.moc"
