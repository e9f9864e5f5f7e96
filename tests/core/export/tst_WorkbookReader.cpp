#include "TestSupport.h"
#include "export/WorkbookSheetReader.h"
#include "export/XlsSheetReader.h"
#include "export/XlsxSheetReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTest>

namespace {

using Grid = QMap<std::pair<int, int>, QString>; // (row, column) -> text, empty texts left out

QString sheets(const QString& name)
{
    return TestSupport::fixture(QStringLiteral("spreadsheets/") + name);
}

struct Read
{
    bool ok = false;
    QString error;
    Grid grid;
    int rows = 0;
};

Read readFile(const QString& name)
{
    Read r;
    r.ok = WorkbookSheetReader::ReadFirstSheet(
        sheets(name),
        [&](const SheetRow& row) {
            ++r.rows;
            for (const auto& [col, text] : row.cells)
                if (!text.isEmpty())
                    r.grid.insert({row.index, col}, text);
            return true;
        },
        &r.error);
    return r;
}

QString at(const Read& r, int row, int col)
{
    return r.grid.value({row, col});
}

// RFC 4180 records, enough for the expected files beside the peer workbooks.
QList<QStringList> parseCsv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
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
            if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n')
                ++i;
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

class tst_WorkbookReader : public QObject
{
    Q_OBJECT
private slots:
    void references_data()
    {
        QTest::addColumn<QString>("ref");
        QTest::addColumn<int>("column");
        QTest::newRow("A1") << "A1" << 0;
        QTest::newRow("Z9") << "Z9" << 25;
        QTest::newRow("AA1") << "AA1" << 26;
        QTest::newRow("lower case") << "ab3" << 27;
        QTest::newRow("absolute") << "$B$2" << 1;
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
        QCOMPARE(XlsxSheetReader::DecodeEscapes("_x005F_x000D_"), QString("_x000D_"));
        QCOMPARE(XlsxSheetReader::DecodeEscapes("_xZZZZ_ and _x12_"), QString("_xZZZZ_ and _x12_"));
        QCOMPARE(XlsxSheetReader::NumberText("1.0"), QString("1"));
        QCOMPARE(XlsxSheetReader::NumberText("0.30000000000000004"), QString("0.3"));
        QCOMPARE(XlsxSheetReader::NumberText("4.2E1"), QString("42"));
        QCOMPARE(XlsxSheetReader::NumberText("8613912345678"), QString("8613912345678"));
        QCOMPARE(XlsxSheetReader::NumberText("-12.5"), QString("-12.5"));
        QCOMPARE(XlsxSheetReader::NumberText("1e20"), QString("1E+20"));
        QCOMPARE(XlsxSheetReader::NumberText(" n/a "), QString("n/a"));
    }

    // Shapes of the format that other readers' suites pin down.
    void peerShapes()
    {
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
        QCOMPARE(noRowNums.rows, 71);
        QCOMPARE(at(noRowNums, 0, 0), QString("Checked"));
        QCOMPARE(at(noRowNums, 9, 2), QString("Checked"));
        QCOMPARE(at(noRowNums, 70, 8), QString("FALSE"));

        const Read phonetic = readFile("poi/51519.xlsx");
        QVERIFY2(phonetic.ok, qPrintable(phonetic.error));
        QCOMPARE(at(phonetic, 2, 1), QString("日本オラクル")); // without the phonetic run

        const Read rich = readFile("readxl/richtext-coloured.xlsx");
        QCOMPARE(at(rich, 0, 3), QString("abcd"));
        QCOMPARE(at(rich, 1, 0), QString("tvalrval1rval2"));
        QCOMPARE(at(rich, 1, 1), QString("rval1rval2"));

        const Read escapes = readFile("readxl/new_line_errors.xlsx");
        QVERIFY(at(escapes, 1, 0).contains("text \r\nsecond"));
        QVERIFY(at(escapes, 2, 0).contains("\"_x000D_\""));

        const Read prefix = readFile("readxl/nonstandard-xml-ns-prefix.xlsx");
        QCOMPARE(prefix.grid, Grid({{{0, 0}, "a"}, {{0, 1}, "b"}, {{1, 0}, "1"}, {{1, 1}, "3"}, {{2, 0}, "2"}, {{2, 1}, "4"}}));

        // No stored result: the formula's own text.
        QCOMPARE(at(readFile("readxl/missing-v-node-xlsx.xlsx"), 1, 2), QString("A2 + B2"));
        QCOMPARE(at(readFile("readxl/inlineStr.xlsx"), 1, 4), QString("RQ11610"));
        QCOMPARE(at(readFile("readxl/inlineStr2.xlsx"), 0, 1), QString("BeforeHierarchy"));
        QCOMPARE(at(readFile("readxl/no-styles-or-sharedStrings-parts.xlsx"), 1, 0), QString("german"));

        // Transitional, strict and legacy forms of one workbook.
        const Read transitional = readFile("poi/SampleSS.xlsx");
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
        for (const char* base : {"blanks", "empty-named-column", "empty-sheets", "geometry",
                                 "missing-first-column", "skipping", "style-only-cells", "unnamed-duplicated-columns", "vietnamese-utf8"})
            QTest::newRow(base) << QStringLiteral("readxl/%1.xls").arg(base) << QStringLiteral("readxl/%1.xlsx").arg(base);
        for (const char* base : {"color-date", "iris-excel", "names-need-repair", "numbers-as-na-and-shared-strings"})
            QTest::newRow(base) << QStringLiteral("readxl/%1-xls.xls").arg(base) << QStringLiteral("readxl/%1-xlsx.xlsx").arg(base);
    }
    void legacyAndXmlAgree()
    {
        QFETCH(QString, xls);
        QFETCH(QString, xlsx);
        const Read a = readFile(xls);
        const Read b = readFile(xlsx);
        QVERIFY2(a.ok, qPrintable(a.error));
        QVERIFY2(b.ok, qPrintable(b.error));
        QCOMPARE(a.grid, b.grid);
        if (QString(QTest::currentDataTag()) == "vietnamese-utf8")
            QCOMPARE(at(b, 0, 0), QString("Mô tả"));
    }

    // Where the peer's displayed text is the cell's own text, ours is the same.
    void matchesExpectedCsv_data()
    {
        QTest::addColumn<QString>("base");
        for (const char* b : {"empty_row", "float_formatting", "formatted_inline_string", "input-weird", "last-column-empty",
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
        QVERIFY(!csv.isEmpty());
        Grid expected;
        for (int row = 0; row < csv.size(); ++row)
            for (int col = 0; col < csv.at(row).size(); ++col)
                if (!csv.at(row).at(col).isEmpty())
                    expected.insert({row, col}, csv.at(row).at(col));
        QCOMPARE(r.grid, expected);
    }

    void hostileAndWrongFilesFailCleanly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why");
        QTest::newRow("entity bomb") << "poi/poc-xmlbomb.xlsx" << "document type";
        QTest::newRow("empty entity bomb") << "poi/poc-xmlbomb-empty.xlsx" << "document type";
        QTest::newRow("string reference bomb") << "poi/poc-shared-strings.xlsx" << "row number";
        QTest::newRow("text file") << "poi/SampleSS.txt" << "not an XLSX workbook";
        QTest::newRow("empty file") << "poi/empty.xlsx" << "not an XLSX workbook";
        QTest::newRow("legacy named .xlsx") << "legacy_as.xlsx" << "Excel 97-2003";
        QTest::newRow("bad shared string index") << "shared_string_out_of_range.xlsx" << "shared string 5";
        QTest::newRow("xlsx named .xls") << "xlsx_as.xls" << "XLSX workbook";
        QTest::newRow("missing file") << "no_such_file.xlsx" << "No such file";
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
            const QString dst = dir.filePath(QFileInfo(name).fileName());
            QFile::remove(dst);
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
        const bool ok = WorkbookSheetReader::ReadFirstSheet(name, [&](const SheetRow&) { return ++rows, true; }, &error);
        QVERIFY(!ok);
        QVERIFY2(error.contains(why, Qt::CaseInsensitive), qPrintable(error));
        QVERIFY2(t.elapsed() < 10000, "a hostile file must fail fast");
    }

    void unpackedSizeIsCapped()
    {
        const QByteArray bomb = TestSupport::readFixture("spreadsheets/zip_bomb.xlsx");
        QVERIFY(bomb.size() < 100 * 1024);
        XlsxSheetReader::Limits small;
        small.sheetBytes = 4 << 20; // the sheet unpacks to 20 MB
        QString error;
        int rows = 0;
        QVERIFY(!XlsxSheetReader::ReadFirstSheet(bomb, [&](const SheetRow&) { return ++rows, true; }, &error, small));
        QVERIFY2(error.contains("more than 4 MB"), qPrintable(error));
        // Within the default cap the same file reads.
        rows = 0;
        QVERIFY2(XlsxSheetReader::ReadFirstSheet(bomb, [&](const SheetRow&) { return ++rows, true; }, &error), qPrintable(error));
        QCOMPARE(rows, 2);
    }

    // Crash reproducers of another legacy reader: an answer either way, never a crash.
    void malformedLegacyFiles()
    {
        for (const char* name : {"xls2csv_ole_ole2_fread_327.xls", "xls2csv_ole_read_MSAT_772.xls",
                                 "xls2csv_ole_read_MSAT_body_637.xls", "xls2csv_ole_read_MSAT_body_687.xls"}) {
            QString error;
            const bool ok = XlsSheetReader::ReadFirstSheet(sheets(QStringLiteral("libxls/") + name),
                                                           [](const SheetRow&) { return true; }, &error);
            QVERIFY2(ok || !error.isEmpty(), name);
        }
    }

    void sinkCanStopEarly()
    {
        int rows = 0;
        QString error;
        QVERIFY(WorkbookSheetReader::ReadFirstSheet(sheets("poi/59746_NoRowNums.xlsx"),
                                                    [&](const SheetRow&) { return ++rows < 3; }, &error));
        QCOMPARE(rows, 3);
    }
};

QTEST_GUILESS_MAIN(tst_WorkbookReader)
#include "tst_WorkbookReader.moc"
