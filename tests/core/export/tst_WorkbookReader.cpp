/*
 * Checks the readers of a workbook's first sheet against fixture files and against workbooks built
 * in memory: which texts come out, which files are refused and at what limits. Helpers collect the
 * rows that a reader passes to its sink into a Read, whose grid maps zero-based (row, column) to
 * non-empty text, so two workbooks can be compared whole. readFile goes by path through
 * WorkbookSheetReader, readBytes hands bytes straight to the XLSX reader with limits of the test's
 * choosing, and readLegacyBytes writes crafted bytes to a temporary .xls first. Table-driven tests
 * take their cases from the _data slot of the same name.
 */
#include "common/Lang.h"
#include "export/WorkbookLimits.h"
#include "export/WorkbookSheetReader.h"
#include "export/XlsDeclaredCells.h"
#include "export/XlsSheetReader.h"
#include "export/XlsxSheetReader.h"
#include "TestSupport.h"
#include "WorkbookFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Grid = QMap<std::pair<int, int>, QString>; // (row, column) -> text, empty texts left out

QString sheets(const QString& name)
{
    return TestSupport::fixture(QStringLiteral("spreadsheets/") + name);
}

// What one read gave: the result, the error text and the texts by place. The rows field counts
// calls of the sink, so a row without any text raises it although the grid shows nothing of that
// row.
struct Read
{
    bool ok = false;
    QString error;
    Grid grid;
    int rows = 0;
};

// A relative name is looked up among the spreadsheet fixtures; an absolute one is used as it
// stands, which lets crafted files in temporary directories take the same way in.
Read readFile(const QString& name)
{
    Read r;
    r.ok = WorkbookSheetReader::ReadFirstSheet(
        QFileInfo(name).isAbsolute() ? name : sheets(name),
        [&](const SheetRow& row) {
            ++r.rows;
            // Empty texts are dropped here, so a cell that is present but empty equals one that is
            // absent. Comparisons between formats and with CSV files rest on this. Inserting the
            // same place twice keeps the later text.
            for (const auto& [col, text] : row.cells)
                if (!text.isEmpty())
                    r.grid.insert({row.index, col}, text);
            return true;
        },
        &r.error);
    return r;
}

// Row and column count from zero, so (0, 2) is cell C1. An absent cell gives an empty string, the
// same as after a failed read, which is why a test that expects text at a place also notices a
// read that failed.
QString at(const Read& r, int row, int col)
{
    return r.grid.value({row, col});
}

// Skips the file and the choice of format, so a refusal seen here comes from the XLSX reader
// itself. Without a second argument the default limits apply.
Read readBytes(const QByteArray& data, const XlsxSheetReader::Limits& limits = XlsxSheetReader::Limits())
{
    Read r;
    r.ok = XlsxSheetReader::ReadFirstSheet(
        data,
        [&](const SheetRow& row) {
            ++r.rows;
            for (const auto& [col, text] : row.cells)
                if (!text.isEmpty())
                    r.grid.insert({row.index, col}, text);
            return true;
        },
        &r.error, limits);
    return r;
}

QByteArray repeated(const QByteArray& unit, qsizetype times)
{
    QByteArray out;
    // Room for the whole result is reserved first, as some callers repeat a unit more than a
    // million times.
    out.reserve(unit.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        out += unit;
    return out;
}

// A legacy fixture with its sheets' DIMENSIONS records (BIFF8: type 0x0200, 14 bytes) set to
// `rows` x `columns`; the records are found by their header bytes.
QByteArray withDimensions(const QString& name, quint32 rows, quint16 columns, int* patched)
{
    QByteArray d = TestSupport::readFixture(QStringLiteral("spreadsheets/") + name);
    *patched = 0;
    // The length 4 is given because the pattern holds zero bytes, at which a plain C string would
    // end. After a hit the search goes on one byte further, so the records of all sheets are
    // found; callers compare the count in patched with the number they expect, to notice a stray
    // match or a missed record.
    for (qsizetype i = d.indexOf(QByteArray("\x00\x02\x0e\x00", 4)); i >= 0;
         i = d.indexOf(QByteArray("\x00\x02\x0e\x00", 4), i + 1)) {
        // Offsets count from the record header: 4 bytes of type and length, then the first row (4
        // bytes), the end row at 8, the first column (2 bytes) and the end column at 14. Only the
        // two ends are changed, and BIFF stores them in little-endian order on any host.
        qToLittleEndian<quint32>(rows, d.data() + i + 8);
        qToLittleEndian<quint16>(columns, d.data() + i + 14);
        ++*patched;
    }
    return d;
}

// Legacy input is read by path, so the bytes go to a file first. The directory is static and lasts
// until the process ends, while the file is truncated and written again on each call; the Read
// holds its own texts and does not depend on the file afterwards.
Read readLegacyBytes(const QByteArray& data)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crafted.xls"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
    // Closing flushes the buffered bytes, without which the reader could see a file that is cut
    // short.
    f.close();
    return readFile(path);
}

// RFC 4180 records, enough for the expected files beside the peer workbooks.
QList<QStringList> parseCsv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // Set once the current record has any content, even an empty quoted field or a comma. At the
    // end of the text it tells a last record without a line break from nothing at all.
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Within quotes a doubled quote stands for one quote character, and the index moves
            // past the second: \"a \"\"b\"\"\" gives a \"b\". This test must come before the one
            // for a closing quote, or the field would end at the first of the two.
            if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            row << field;
            field.clear();
            any = true;
        } else if (c == '\n' || c == '\r') {
            // CR LF counts as one line end. Taken as two, it would add an empty record after each
            // line and shift the row numbers that the expected grid is built from.
            if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n')
                ++i;
            // A blank line yields a record with one empty field. It adds no text to the expected
            // grid but keeps the rows below it at their places.
            row << field;
            rows << row;
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (any)
        rows << (row << field);
    return rows;
}

} // namespace

// Most slots work by one pattern: read, check the result and its error text, then look at the
// grid. Limits are tested from both sides, at the last value that reads and at the first that is
// refused.
class tst_WorkbookReader : public QObject
{
    Q_OBJECT
private slots:
    void references_data()
    {
        QTest::addColumn<QString>("ref");
        QTest::addColumn<int>("column");
        // Letters are digits in base 26 with A as 1, and the result is one less: AA is 1 * 26 + 1
        // = 27, so column 26.
        QTest::newRow("A1") << "A1" << 0;
        QTest::newRow("Z9") << "Z9" << 25;
        QTest::newRow("AA1") << "AA1" << 26;
        QTest::newRow("lower case") << "ab3" << 27;
        QTest::newRow("absolute") << "$B$2" << 1;
        // The last column of the format: X, F, D give 24 * 676 + 6 * 26 + 4 = 16384, so index
        // 16383. XFE is one more and must give -1, as do references without letters or with too
        // many.
        QTest::newRow("last column") << "XFD1048576" << 16383;
        QTest::newRow("past the last column") << "XFE1" << -1;
        QTest::newRow("four letters") << "AAAA1" << -1;
        QTest::newRow("no letters") << "12" << -1;
    }
    void references()
    {
        QFETCH(QString, ref);
        QFETCH(int, column);
        QCOMPARE(XlsxSheetReader::ColumnOfReference(ref), column);
    }

    void textForms()
    {
        QCOMPARE(XlsxSheetReader::DecodeEscapes("a_x000D_b"), QString("a\rb"));
        // The escape _x005F_ stands for an underscore. Decoding it leaves _x000D_ in the result,
        // which must not be decoded a second time; that is how a workbook stores such text
        // literally.
        QCOMPARE(XlsxSheetReader::DecodeEscapes("_x005F_x000D_"), QString("_x000D_"));
        // Sequences that do not have exactly four hex digits are ordinary text and stay unchanged.
        QCOMPARE(XlsxSheetReader::DecodeEscapes("_xZZZZ_ and _x12_"), QString("_xZZZZ_ and _x12_"));
        QCOMPARE(XlsxSheetReader::NumberText("1.0"), QString("1"));
        // The stored text carries the noise of a binary double, and the expected result is the
        // short form a user would see. Whole numbers such as the 13 digits below must stay free of
        // an exponent, while 1e20 takes one.
        QCOMPARE(XlsxSheetReader::NumberText("0.30000000000000004"), QString("0.3"));
        QCOMPARE(XlsxSheetReader::NumberText("4.2E1"), QString("42"));
        QCOMPARE(XlsxSheetReader::NumberText("8613912345678"), QString("8613912345678"));
        QCOMPARE(XlsxSheetReader::NumberText("-12.5"), QString("-12.5"));
        QCOMPARE(XlsxSheetReader::NumberText("1e20"), QString("1E+20"));
        // A value that is no number is passed through with the blanks around it removed, instead
        // of becoming empty or zero.
        QCOMPARE(XlsxSheetReader::NumberText(" n/a "), QString("n/a"));
    }

    // Shapes of the format that other readers' suites pin down.
    void peerShapes()
    {
        // This one sheet mixes inline strings, a number and a formula, so the different ways to
        // store a cell's text are checked side by side.
        const Read inl = readFile("poi/InlineStrings.xlsx");
        QVERIFY2(inl.ok, qPrintable(inl.error));
        QCOMPARE(at(inl, 0, 2), QString("Inline Strings"));
        QCOMPARE(at(inl, 1, 2), QString("1st Inline String"));
        QCOMPARE(at(inl, 5, 2), QString("And More"));
        QCOMPARE(at(inl, 3, 0), QString("43"));
        QCOMPARE(at(inl, 4, 1), QString("ABCDE"));
        QCOMPARE(at(inl, 1, 3), QString("12")); // a formula gives its stored value

        const Read noSst = readFile("poi/noSharedStringTable.xlsx");
        QVERIFY2(noSst.ok, qPrintable(noSst.error));
        QCOMPARE(at(noSst, 0, 1), QString("123"));

        const Read noRowNums = readFile("poi/59746_NoRowNums.xlsx");
        QVERIFY2(noRowNums.ok, qPrintable(noRowNums.error));
        // With 71 rows delivered the last index is 70, the row checked at the end. Together they
        // show that the rows keep their places when counted from zero.
        QCOMPARE(noRowNums.rows, 71);
        QCOMPARE(at(noRowNums, 0, 0), QString("Checked"));
        QCOMPARE(at(noRowNums, 9, 2), QString("Checked"));
        QCOMPARE(at(noRowNums, 70, 8), QString("FALSE"));

        const Read phonetic = readFile("poi/51519.xlsx");
        QVERIFY2(phonetic.ok, qPrintable(phonetic.error));
        QCOMPARE(at(phonetic, 2, 1), QString("日本オラクル")); // without the phonetic run

        const Read rich = readFile("readxl/richtext-coloured.xlsx");
        QCOMPARE(at(rich, 0, 3), QString("abcd"));
        // The differently formatted runs of a cell are joined in order, with nothing put between
        // them.
        QCOMPARE(at(rich, 1, 0), QString("tvalrval1rval2"));
        QCOMPARE(at(rich, 1, 1), QString("rval1rval2"));

        const Read escapes = readFile("readxl/new_line_errors.xlsx");
        // One cell holds an escape that becomes a carriage return before the line feed, the next a
        // literal _x000D_ in quotes that must survive. Both go through the whole reader, unlike
        // the direct calls in textForms.
        QVERIFY(at(escapes, 1, 0).contains("text \r\nsecond"));
        QVERIFY(at(escapes, 2, 0).contains("\"_x000D_\""));

        // Element names must be matched by namespace and not by a fixed prefix. The whole grid is
        // compared, so text that is missing or extra fails as well.
        const Read prefix = readFile("readxl/nonstandard-xml-ns-prefix.xlsx");
        QCOMPARE(
            prefix.grid,
            Grid({{{0, 0}, "a"}, {{0, 1}, "b"}, {{1, 0}, "1"}, {{1, 1}, "3"}, {{2, 0}, "2"}, {{2, 1}, "4"}}));

        // No stored result: the formula's own text.
        QCOMPARE(at(readFile("readxl/missing-v-node-xlsx.xlsx"), 1, 2), QString("A2 + B2"));
        QCOMPARE(at(readFile("readxl/inlineStr.xlsx"), 1, 4), QString("RQ11610"));
        QCOMPARE(at(readFile("readxl/inlineStr2.xlsx"), 0, 1), QString("BeforeHierarchy"));
        QCOMPARE(at(readFile("readxl/no-styles-or-sharedStrings-parts.xlsx"), 1, 0), QString("german"));

        // Transitional, strict and legacy forms of one workbook.
        const Read transitional = readFile("poi/SampleSS.xlsx");
        // One known text is checked first: without it, three grids that were all empty would count
        // as equal.
        QCOMPARE(at(transitional, 1, 1), QString("2nd row 2nd column"));
        QCOMPARE(readFile("poi/SampleSS.strict.xlsx").grid, transitional.grid);
        QCOMPARE(readFile("poi/SampleSS.xls").grid, transitional.grid);
    }

    // The same workbook saved in both formats gives the same texts (empty cells and rows aside:
    // the legacy reader reports every row, the XML one only the rows the file has).
    void legacyAndXmlAgree_data()
    {
        QTest::addColumn<QString>("xls");
        QTest::addColumn<QString>("xlsx");
        // Two loops, as the fixtures follow two naming patterns: the same base name with two
        // extensions, or a base name that also ends in the format.
        for (const char* base :
             {"blanks", "empty-named-column", "empty-sheets", "geometry", "missing-first-column", "skipping",
              "style-only-cells", "unnamed-duplicated-columns", "vietnamese-utf8"})
            QTest::newRow(base) << QStringLiteral("readxl/%1.xls").arg(base)
                                << QStringLiteral("readxl/%1.xlsx").arg(base);
        for (const char* base :
             {"color-date", "iris-excel", "names-need-repair", "numbers-as-na-and-shared-strings"})
            QTest::newRow(base) << QStringLiteral("readxl/%1-xls.xls").arg(base)
                                << QStringLiteral("readxl/%1-xlsx.xlsx").arg(base);
    }
    void legacyAndXmlAgree()
    {
        QFETCH(QString, xls);
        QFETCH(QString, xlsx);
        const Read a = readFile(xls);
        const Read b = readFile(xlsx);
        // Both reads must succeed before the grids are compared, since two failed reads would give
        // equal, empty grids.
        QVERIFY2(a.ok, qPrintable(a.error));
        QVERIFY2(b.ok, qPrintable(b.error));
        QCOMPARE(a.grid, b.grid);
        // Equal grids could still share the same wrong decoding, so here the text is also compared
        // with the expected Vietnamese letters.
        if (QString(QTest::currentDataTag()) == "vietnamese-utf8")
            QCOMPARE(at(b, 0, 0), QString("Mô tả"));
    }

    // Where the peer's displayed text is the cell's own text, ours is the same.
    void matchesExpectedCsv_data()
    {
        QTest::addColumn<QString>("base");
        for (const char* b :
             {"empty_row", "float_formatting", "formatted_inline_string", "input-weird", "last-column-empty",
              "namespace", "no_cell_ids", "twolettercolumns", "utf8", "xlsx2csv-test-file"})
            QTest::newRow(b) << QString(b);
    }
    void matchesExpectedCsv()
    {
        QFETCH(QString, base);
        const Read r = readFile("xlsx2csv/" + base + ".xlsx");
        QVERIFY2(r.ok, qPrintable(r.error));
        const QList<QStringList> csv =
            parseCsv(QString::fromUtf8(TestSupport::readFixture("spreadsheets/xlsx2csv/" + base + ".csv")));
        // A fixture that gave no records would make the expected grid empty and let an empty read
        // pass.
        QVERIFY(!csv.isEmpty());
        Grid expected;
        // A field's place in the CSV text is its cell's place in the sheet, and empty fields are
        // left out just as readFile leaves them out.
        for (int row = 0; row < csv.size(); ++row)
            for (int col = 0; col < csv.at(row).size(); ++col)
                if (!csv.at(row).at(col).isEmpty())
                    expected.insert({row, col}, csv.at(row).at(col));
        QCOMPARE(r.grid, expected);
    }

    void hostileAndWrongFilesFailCleanly_data()
    {
        // The second column is a part of the error text, compared without regard to case. A case
        // thus fails if the file is refused for a reason other than the one it is about.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why");
        QTest::newRow("entity bomb") << "poi/poc-xmlbomb.xlsx"
                                     << "document type";
        QTest::newRow("empty entity bomb") << "poi/poc-xmlbomb-empty.xlsx"
                                           << "document type";
        QTest::newRow("string reference bomb") << "poi/poc-shared-strings.xlsx"
                                               << "more than 32,767 characters";
        QTest::newRow("text file") << "poi/SampleSS.txt"
                                   << "not an XLSX workbook";
        QTest::newRow("empty file") << "poi/empty.xlsx"
                                    << "not an XLSX workbook";
        QTest::newRow("legacy named .xlsx") << "legacy_as.xlsx"
                                            << "Excel 97-2003";
        QTest::newRow("bad shared string index") << "shared_string_out_of_range.xlsx"
                                                 << "shared string 5";
        QTest::newRow("xlsx named .xls") << "xlsx_as.xls"
                                         << "XLSX workbook";
        QTest::newRow("missing file") << "no_such_file.xlsx"
                                      << "No such file";
    }
    void hostileAndWrongFilesFailCleanly()
    {
        QFETCH(QString, name);
        QFETCH(QString, why);
        // Copies made here under a misleading name.
        if (name == "legacy_as.xlsx" || name == "xlsx_as.xls" || name == "poi/empty.xlsx") {
            static QTemporaryDir dir;
            const QString src = name == "legacy_as.xlsx" ? sheets("readxl/mtcars.xls")
                                : name == "xlsx_as.xls"  ? sheets("import_list.xlsx")
                                                         : QString();
            // Only the last part of the name is kept, because poi/empty.xlsx would need a
            // subdirectory that does not exist in the temporary one.
            const QString dst = dir.filePath(QFileInfo(name).fileName());
            // QFile::copy does not overwrite an existing file, so a former copy has to go first.
            QFile::remove(dst);
            // An empty source asks for a file of zero bytes: opening it for writing creates it,
            // and nothing is written.
            if (src.isEmpty()) {
                QFile f(dst);
                QVERIFY(f.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(QFile::copy(src, dst));
            }
            name = dst;
        } else {
            name = sheets(name);
        }
        QElapsedTimer t;
        t.start();
        QString error;
        int rows = 0;
        const bool ok = WorkbookSheetReader::ReadFirstSheet(
            name, [&](const SheetRow&) { return ++rows, true; }, &error);
        QVERIFY(!ok);
        QVERIFY2(error.contains(why, Qt::CaseInsensitive), qPrintable(error));
        // A right refusal is not enough: a file built to expand without end must be stopped early,
        // not after all of it has been worked through.
        QVERIFY2(t.elapsed() < 10000, "a hostile file must fail fast");
    }

    void unpackedSizeIsCapped()
    {
        const QByteArray bomb = TestSupport::readFixture("spreadsheets/zip_bomb.xlsx");
        // The compressed size is checked to be small, so that a refusal below can only come from
        // what the file unpacks to.
        QVERIFY(bomb.size() < 100 * 1024);
        XlsxSheetReader::Limits small;
        // 4 << 20 is 4,194,304 bytes, the 4 MB that the error text must name. The cap applies to
        // the unpacked sheet, well above it at 20 MB.
        small.sheetBytes = 4 << 20; // the sheet unpacks to 20 MB
        QString error;
        int rows = 0;
        QVERIFY(!XlsxSheetReader::ReadFirstSheet(
            bomb, [&](const SheetRow&) { return ++rows, true; }, &error, small));
        QVERIFY2(error.contains("more than 4 MB"), qPrintable(error));
        // Within the default cap the same file reads.
        rows = 0;
        QVERIFY2(XlsxSheetReader::ReadFirstSheet(
                     bomb, [&](const SheetRow&) { return ++rows, true; }, &error),
                 qPrintable(error));
        // The same bytes read with the default limits, which shows that the cap, not damage to the
        // file, caused the refusal.
        QCOMPARE(rows, 2);
    }

    // Crash reproducers of another legacy reader: an answer either way, never a crash.
    void malformedLegacyFiles()
    {
        for (const char* name :
             {"xls2csv_ole_ole2_fread_327.xls", "xls2csv_ole_read_MSAT_772.xls",
              "xls2csv_ole_read_MSAT_body_637.xls", "xls2csv_ole_read_MSAT_body_687.xls"}) {
            QString error;
            const bool ok = XlsSheetReader::ReadFirstSheet(
                sheets(QStringLiteral("libxls/") + name), [](const SheetRow&) { return true; }, &error);
            // A failed read must come with an error text; a successful one is accepted with
            // whatever rows it gave.
            QVERIFY2(ok || !error.isEmpty(), name);
        }
    }

    // Each cap refuses the file with a message that names the limit; just below it the file reads.
    void workbookCaps_data()
    {
        using namespace WorkbookFixture;
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("refusal"); // empty: the file reads
        // A text with just as many characters as a cell may hold, and below it one with a single
        // character more. The long one is then placed in each form that a cell's text can take
        // here: inline, plain value, formula and shared string.
        const QByteArray longest(WorkbookLimits::MaxCellChars, 'x');
        const QByteArray tooLong = longest + 'x';
        QTest::newRow("cell at the limit")
            << xlsx("<row r=\"1\">" + inlineCell("A1", longest) + "</row>") << QString();
        QTest::newRow("inline text too long")
            << xlsx("<row r=\"1\">" + inlineCell("A1", tooLong) + "</row>") << "more than 32,767 characters";
        QTest::newRow("text value too long")
            << xlsx("<row><c t=\"str\"><v>" + tooLong + "</v></c></row>") << "more than 32,767 characters";
        QTest::newRow("formula too long")
            << xlsx("<row><c><f>" + tooLong + "</f></c></row>") << "more than 32,767 characters";
        QTest::newRow("shared string too long")
            << xlsx("<row><c t=\"s\"><v>0</v></c></row>", "<si><t>" + tooLong + "</t></si>")
            << "more than 32,767 characters";
        // Escapes count as the characters they stand for.
        QTest::newRow("escaped text at the limit")
            << xlsx("<row>" + inlineCell("A1", repeated("_x0041_", WorkbookLimits::MaxCellChars)) + "</row>")
            << QString();
        // Row numbers in the file count from 1, so 1048576 is the last valid one and 1048577 the
        // first to be refused.
        QTest::newRow("last row") << xlsx("<row r=\"1048576\"><c><v>1</v></c></row>") << QString();
        QTest::newRow("row past the last")
            << xlsx("<row r=\"1048577\"><c><v>1</v></c></row>") << "more than 1,048,576 rows";
        // These rows carry no number, so the limit must also hold for rows that are merely
        // counted.
        QTest::newRow("too many rows")
            << xlsx(repeated("<row/>", WorkbookLimits::MaxRows + 1)) << "more than 1,048,576 rows";
        // The number stays at 7 throughout, so a check of row numbers alone would let the file
        // grow without limit; the rows themselves have to be counted.
        QTest::newRow("a row number repeated")
            << xlsx(repeated("<row r=\"7\"/>", WorkbookLimits::MaxRows + 1)) << "more than 1,048,576 rows";
        // The same holds for cells: the column stays at B, and only counting the cells of the row
        // shows that there are 16,385 of them.
        QTest::newRow("a cell reference repeated")
            << xlsx("<row>" + repeated("<c r=\"B1\"><v>1</v></c>", WorkbookLimits::MaxColumns + 1) + "</row>")
            << "more than 16,384 cells";
    }
    void workbookCaps()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, refusal);
        QElapsedTimer t;
        t.start();
        const Read r = readBytes(file);
        if (refusal.isEmpty()) {
            QVERIFY2(r.ok, qPrintable(r.error));
            // The accepted cases each hold a cell with text, so an empty grid here would mean that
            // the cell was lost.
            QVERIFY(!r.grid.isEmpty());
            return;
        }
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(refusal), qPrintable(r.error));
        // The grid is compared and not the number of rows, because rows without cells may reach
        // the sink before the limit is hit, as in the cases that repeat an empty row.
        QCOMPARE(r.grid.size(), 0); // refused before a row with a cell went out
    }

    // The caps that take large files to reach, at a small setting.
    void sharedStringAndRowCaps()
    {
        using namespace WorkbookFixture;
        XlsxSheetReader::Limits small;
        // Small limits make these caps reachable with a few bytes. Each is tried at the limit and
        // one past it.
        small.sharedStrings = 10;
        small.sharedTextChars = 100;
        small.rowChars = 50;
        // The cell refers to shared string 9, the last of ten, so the table has to be read to its
        // end for the accepted cases.
        const QByteArray cells = "<row><c t=\"s\"><v>9</v></c></row>";
        QVERIFY(readBytes(xlsx(cells, repeated("<si><t>a</t></si>", 10)), small).ok);
        Read r = readBytes(xlsx(cells, repeated("<si><t>a</t></si>", 11)), small);
        QVERIFY2(!r.ok && r.error.contains("more than 10 shared strings"), qPrintable(r.error));
        // Ten strings of 10 characters make exactly 100, which is allowed. The next case has nine
        // of 10 and one of 11, 101 in all, and is refused.
        QVERIFY(readBytes(xlsx(cells, repeated("<si><t>0123456789</t></si>", 10)), small).ok);
        r = readBytes(xlsx(cells, repeated("<si><t>0123456789</t></si>", 9) + "<si><t>0123456789X</t></si>"),
                      small);
        QVERIFY2(!r.ok && r.error.contains("more than 100 characters"), qPrintable(r.error));
        // One row's cells together.
        const QByteArray twentyFive(25, 'y');
        QVERIFY(
            readBytes(xlsx("<row>" + inlineCell("A1", twentyFive) + inlineCell("B1", twentyFive) + "</row>"),
                      small)
                .ok);
        r = readBytes(
            xlsx("<row>" + inlineCell("A1", twentyFive) + inlineCell("B1", twentyFive + "y") + "</row>"),
            small);
        QVERIFY2(!r.ok && r.error.contains("more than 50 characters"), qPrintable(r.error));
        // A refused file leaves nothing half-read: no row reached the sink.
        QCOMPARE(r.rows, 0);
    }

    void limitTextsInChinese()
    {
        QVERIFY(Lang::Load(QStringLiteral("zh-CN")).isEmpty());
        const Read r = readBytes(WorkbookFixture::xlsx("<row r=\"2000000\"/>"));
        // The language is shared by the whole process, and a failed check returns from the slot at
        // once. Unloading before the checks keeps later tests in English.
        Lang::Unload();
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(QStringLiteral("超过 1,048,576 行")), qPrintable(r.error));
    }

    // Only UTF-8 parts are read; the byte checks for a document type see nothing in a wide encoding.
    void nonUtf8PartsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<QString>("encoding"); // empty: read
        const QByteArray body =
            "<worksheet " + WorkbookFixture::mainNamespace() +
            "><sheetData><row><c t=\"inlineStr\"><is><t>ok</t></is></c></row></sheetData></worksheet>";
        const QByteArray declared16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body;
        // Builds the UTF-16 bytes by hand in either byte order, with or without a byte order mark.
        // The character < is U+003C: 00 3C in big-endian order, 3C 00 in little-endian.
        auto utf16 = [](const QByteArray& text, bool bigEndian, bool bom) {
            const QString s = QString::fromUtf8(text);
            QByteArray out =
                bom ? (bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2)) : QByteArray();
            for (QChar c : s) {
                const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
                out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
            }
            return out;
        };
        QTest::newRow("UTF-16LE with BOM") << utf16(declared16, false, true) << "UTF-16";
        QTest::newRow("UTF-16BE with BOM") << utf16(declared16, true, true) << "UTF-16";
        // Without a mark the encoding has to be told from the pattern of zero bytes, as the
        // declaration itself is written in two bytes per character.
        QTest::newRow("UTF-16LE without BOM") << utf16(declared16, false, false) << "UTF-16";
        QTest::newRow("UTF-16BE without BOM") << utf16(declared16, true, false) << "UTF-16";
        // The expected refusal names the encoding and not the document type: the encoding must be
        // checked before anything else in the part is looked at.
        QTest::newRow("document type in UTF-16")
            << utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE x [<!ENTITY a \"b\">]>" + body,
                     false, true)
            << "UTF-16";
        // The comparison with the error text heeds case, so the declared ISO-8859-1 has to be
        // reported in lower case.
        QTest::newRow("ISO-8859-1 declared")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body) << "iso-8859-1";
        // XML allows single quotes and blanks around the equals sign, so the declaration must be
        // understood in this form too.
        QTest::newRow("declared in single quotes")
            << QByteArray("<?xml version='1.0' encoding = 'windows-1252' ?>" + body) << "windows-1252";
        QTest::newRow("UTF-8 declared")
            << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>" + body)
            << QString();
        QTest::newRow("utf8 spelling")
            << QByteArray("<?xml version='1.0' encoding='UTF8'?>" + body) << QString();
        QTest::newRow("UTF-8 with BOM")
            << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>" + body) << QString();
        QTest::newRow("no declaration") << body << QString();
    }
    void nonUtf8PartsAreRefused()
    {
        QFETCH(QByteArray, part);
        QFETCH(QString, encoding);
        // The part becomes the worksheet of an otherwise ordinary workbook, and the error has to
        // name it as sheet1.xml.
        const Read r = readBytes(WorkbookFixture::zip(WorkbookFixture::parts(part)));
        if (encoding.isEmpty()) {
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(at(r, 0, 0), QString("ok"));
            return;
        }
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains("encoded as " + encoding + ", not UTF-8"), qPrintable(r.error));
        QVERIFY2(r.error.contains("sheet1.xml"), qPrintable(r.error));
    }

    // FreeXL sets aside every declared cell when it opens a file: the declared ranges are checked first.
    void legacyDeclaredRange()
    {
        int patched = 0;
        // 65,536 x 256 declared in a 5.5 KB file (FreeXL would take 268 MB for it).
        QByteArray d = withDimensions("readxl/mtcars.xls", 65536, 256, &patched);
        QCOMPARE(patched, 1);
        // The count comes from the declared ranges and not from the cells that hold data: 65,536 *
        // 256 = 16,777,216. The product needs 64 bits in general, hence the LL.
        QCOMPARE(XlsDeclaredCells::Count(d).cells, 65536LL * 256);
        QElapsedTimer t;
        t.start();
        Read r = readLegacyBytes(d);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains("declare 16,777,216 cells, more than the 4,194,304"), qPrintable(r.error));

        // Three sheets of 2,000 x 256 together pass the floor...
        d = withDimensions("readxl/skipping.xls", 2000, 256, &patched);
        QCOMPARE(patched, 3);
        // 3 * 2,000 * 256 = 1,536,000 cells, below the 4,194,304 allowed.
        QCOMPARE(XlsDeclaredCells::Count(d).cells, 3LL * 2000 * 256);
        r = readLegacyBytes(d);
        QVERIFY2(r.ok, qPrintable(r.error));
        // The larger range adds only empty cells, which the grid leaves out, so the texts equal
        // those of the unchanged file.
        QCOMPARE(r.grid, readFile("readxl/skipping.xls").grid);
        // ...three of 65,536 x 100 do not, though each would alone (FreeXL sets aside every sheet).
        d = withDimensions("readxl/skipping.xls", 65536, 100, &patched);
        r = readLegacyBytes(d);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains("declare 19,660,800 cells"), qPrintable(r.error));

        // A workbook stream whose size its sector chain cannot hold is damaged, not read.
        d = TestSupport::readFixture("spreadsheets/readxl/mtcars.xls");
        // Directory entries of a compound file begin with the stream's name in UTF-16LE, so the
        // place where this name is found is the start of the entry.
        const qsizetype entry =
            d.indexOf(QString("Workbook").toUtf8().isEmpty() ? QByteArray()
                                                             : QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16));
        QVERIFY(entry > 0);
        // The stream size stands 0x78 bytes into the entry. The new value claims almost 2 GB for a
        // file of a few kilobytes, far more than its sectors can hold.
        qToLittleEndian<quint32>(0x7FFFFFFF, d.data() + entry + 0x78);
        r = readLegacyBytes(d);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains("workbook stream is damaged"), qPrintable(r.error));
        QVERIFY(t.elapsed() < 5000);
    }

    // The budget rises with the file size between a floor and a ceiling. An empty file gets the
    // floor, 3 MB gives 6,291,456 cells, two per byte, and 200 MB is held at the ceiling.
    void legacyBudgetGrowsWithTheFile()
    {
        QCOMPARE(WorkbookLimits::LegacyCellBudget(0), WorkbookLimits::LegacyCellsFloor);
        QCOMPARE(WorkbookLimits::LegacyCellBudget(3 << 20), 6LL << 20);
        QCOMPARE(WorkbookLimits::LegacyCellBudget(200LL << 20), WorkbookLimits::MaxLegacyCells);
    }

    void sinkCanStopEarly()
    {
        int rows = 0;
        QString error;
        // The sink returns true for the first two rows and false at the third. Stopping in this
        // way counts as success, and no further row may be delivered: 3 out of the 71 this file
        // has.
        QVERIFY(WorkbookSheetReader::ReadFirstSheet(
            sheets("poi/59746_NoRowNums.xlsx"), [&](const SheetRow&) { return ++rows < 3; }, &error));
        QCOMPARE(rows, 3);
    }
};

QTEST_GUILESS_MAIN(tst_WorkbookReader)
#include "tst_WorkbookReader.moc"
