/*
 * Exports small lead lists as CSV, JSON and workbook files and checks what comes out. One test has
 * a Python script read whole files back, so the exporters are judged by other software; the others
 * compare bytes or parsed JSON in memory, or use the program's own sheet readers. The visible
 * columns are a global setting, so a test that exports by them sets them first. The language
 * tables are loaded before the first test and unloaded after the last.
 */
#include "common/Lang.h"
#include "config/Settings.h"
#include "export/CsvSheetReader.h"
#include "export/ExcelExporter.h"
#include "export/LeadTextExport.h"
#include "export/WorkbookSheetReader.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Tries the fixed path first and the search path second. The result is empty when neither has an
// interpreter, which initTestCase turns into a failure.
QString python()
{
    if (QFile::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// Each file read back by its format's standard reader: rows of texts for the two sheet formats
// (openpyxl, csv), the parsed document for JSON.
const char* ReadBackScript = R"(
import csv, json, sys
kind, path = sys.argv[1], sys.argv[2]
if kind == "xlsx":
    import openpyxl, re
    # openpyxl leaves the format's _xHHHH_ control escapes as they are; Excel decodes them.
    def text(v):
        return "" if v is None else re.sub(r"_x([0-9A-F]{4})_", lambda m: chr(int(m.group(1), 16)), str(v))
    ws = openpyxl.load_workbook(path).worksheets[0]
    out = [[text(c.value) for c in row] for row in ws.iter_rows()]
elif kind == "csv":
    raw = open(path, "rb").read()
    assert raw.startswith(b"\xef\xbb\xbf"), "no byte order mark"
    with open(path, newline="", encoding="utf-8-sig") as f:
        out = list(csv.reader(f, strict=True))
else:
    with open(path, encoding="utf-8") as f:
        out = json.load(f)
print(json.dumps(out))
)";

// Runs the script on one file and returns its output as a JSON array. A failed start, a timeout, a
// non-zero exit or output that is not an array gives a null value, so callers check isArray()
// before using the result.
QJsonValue readBack(const QString& kind, const QString& path)
{
    QProcess p;
    // With -c, the arguments after the script text become sys.argv[1] and sys.argv[2], so kind
    // must come before path.
    p.start(python(), {QStringLiteral("-c"), QString::fromLatin1(ReadBackScript), kind, path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << kind << "read back failed:" << p.readAllStandardError();
        return {};
    }
    // json.dumps escapes characters outside ASCII by default, so the Chinese texts do not depend
    // on the encoding of the child's standard output.
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue();
}

// The varying fields are parameters and the rest is fixed, so tests can expect the same website in
// each record.
LeadPtr lead(const QString& company, const QString& email, const QString& longitude)
{
    auto m = std::make_shared<Lead>();
    m->setCompany(company);
    m->setWebsite(QStringLiteral("https://site.example/"));
    m->setPhone(QStringLiteral("00861012345678")); // digits that must stay text
    m->setEmail(email);
    m->setLongitude(longitude);
    m->setLatitude(QStringLiteral("51.5"));
    m->setStatus(LeadStatus::Done);
    return m;
}

// Collects the rows as the reader delivers them. Rows delivered before a failure would stay in the
// list, which lets refusesBrokenCsv see whether a refused file gave out anything. ok must not be
// null.
QList<SheetRow> readCsv(const QByteArray& bytes, bool* ok, QString* error)
{
    QList<SheetRow> rows;
    *ok = CsvSheetReader::ReadBytes(
        bytes,
        [&](const SheetRow& r) {
            rows.append(r);
            return true;
        },
        error);
    return rows;
}

// Turns rows into plain lists that QCOMPARE can compare. Cells carry their own column index, so
// gaps are filled through text(i).
QList<QStringList> texts(const QList<SheetRow>& rows)
{
    QList<QStringList> out;
    for (const SheetRow& r : rows) {
        QStringList cells;
        // The width is the highest index plus one: a row whose last cell is at index 2 gets three
        // texts. A row without cells gives an empty list.
        int width = 0;
        for (const auto& c : r.cells)
            width = std::max(width, c.first + 1);
        for (int i = 0; i < width; ++i)
            cells << r.text(i);
        out << cells;
    }
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the test of the same name. The temporary folder is shared by the tests, so
// each uses its own file name in it.
class tst_CsvJsonExport : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // When this fails, Qt Test runs none of the test functions.
        QVERIFY2(!python().isEmpty(), "python3 with openpyxl is needed");
        Lang::SetTables({{"", {{"FormMain_IsDoText_0", "Done"}, {"FormMain_IsDoText_1", "Pending"}}}},
                        "en-US");
    }
    void cleanupTestCase() { Lang::Unload(); }

    // The three files of one export hold the same records, as each format's own reader sees them.
    void sameRecordsAsTheWorkbook()
    {
        // ExportWithVisibleColumns takes its columns from this setting, so it has to be set before
        // the exports. The coordinate columns are added because the number checks below look them
        // up by name.
        Settings::setVisibleColumns(Settings::allColumns() + QStringLiteral(";Longitude;Latitude"));
        // The leads mix quotes, commas, semicolons, a leading blank and both kinds of line break
        // with longitudes that are a number, plain text, too large and zero-padded.
        const LeadList list = {
            lead(QStringLiteral("北京 \"烤鸭\" 店, Ltd"), QStringLiteral("a@b.cn\nc@d.cn"),
                 QStringLiteral("-0.1275")),
            lead(QStringLiteral(" leading blank;semi"), QStringLiteral("-"), QStringLiteral("not a number")),
            lead(QStringLiteral("crlf\r\ninside"), QString(), QStringLiteral("1e999")),
            lead(QStringLiteral("Acme"), QStringLiteral("x@y.z"), QStringLiteral("007")),
        };
        QHash<QString, QJsonValue> back;
        // The kind serves three times: as file extension, as the script's argument and as the key
        // of the result.
        for (const QString kind : {"xlsx", "csv", "json"}) {
            const QString file = m_dir.filePath(QStringLiteral("all.") + kind);
            QString error;
            QVERIFY2(LeadTextExport::ExportWithVisibleColumns(list, file, &error), qPrintable(error));
            back[kind] = readBack(kind, file);
            QVERIFY2(back[kind].isArray(), qPrintable(kind));
        }
        const QJsonArray book = back["xlsx"].toArray();
        // The script opens the CSV with newline="" and decodes _x000D_ in workbook cells, so the
        // carriage return in the third company has to come through both formats.
        QCOMPARE(back["csv"].toArray(), book); // byte for byte the same texts, header included

        const QJsonArray headers = book.at(0).toArray();
        const QJsonArray objects = back["json"].toArray();
        QCOMPARE(objects.size(), list.size());
        for (qsizetype r = 0; r < objects.size(); ++r) {
            const QJsonObject o = objects.at(r).toObject();
            // An object cannot hold a name twice, so equal sizes also rule out two columns sharing
            // one header.
            QCOMPARE(o.size(), headers.size());
            // Row 0 of the workbook is the header, so object 0 belongs to row 1.
            const QJsonArray cells = book.at(r + 1).toArray();
            for (qsizetype c = 0; c < headers.size(); ++c) {
                const QString name = headers.at(c).toString();
                const QString cell = cells.at(c).toString();
                const QJsonValue v = o.value(name);
                // An empty cell and a lone dash both stand for no value, as in the emails of the
                // third and second lead. The key must still be there: a missing one would be
                // undefined, which isNull() does not accept.
                if (cell.isEmpty() || cell == "-")
                    QVERIFY2(v.isNull(), qPrintable(name));
                else if (v.isDouble())
                    QCOMPARE(v.toDouble(), cell.toDouble());
                else
                    QCOMPARE(v.toString(), cell);
            }
        }
        // Numbers are numbers only in the coordinate columns, and only when they are JSON numbers.
        const QJsonObject first = objects.at(0).toObject();
        // The first lead has -0.1275 and 51.5 as coordinates. Its phone is all digits too, but as
        // a number it would lose its leading zeros.
        QVERIFY(first["Longitude"].isDouble());
        QVERIFY(first["Latitude"].isDouble());
        QVERIFY(first["Phone"].isString());
        QCOMPARE(objects.at(1)["Longitude"].toString(), QString("not a number"));
        // 1e999 is well-formed JSON but beyond the range of a double, and JSON allows no leading
        // zeros as in 007, so both have to stay strings.
        QCOMPARE(objects.at(2)["Longitude"].toString(), QString("1e999"));
        QCOMPARE(objects.at(3)["Longitude"].toString(), QString("007"));
    }

    void chosenOrderAndEmptyList()
    {
        QStringList unknown;
        // Known columns come back in the order asked for, and names that match no column go to the
        // unknown list, also in order.
        const auto columns = LeadTextExport::ColumnsInOrder({"Email", "Mail", "Company", "tiktok"}, &unknown);
        QCOMPARE(unknown, QStringList({"Mail", "tiktok"}));
        QBuffer csv;
        csv.open(QIODevice::WriteOnly);
        QString error;
        QVERIFY(LeadTextExport::WriteCsv({lead("A", "e@f.g", "1")}, columns, csv, &error));
        // Email comes first because it was asked for first. The literal is split after the byte
        // order mark because a hex escape takes in the hex digits that follow, and the E of Email
        // is one.
        QCOMPARE(csv.data(), QByteArray("\xEF\xBB\xBF"
                                        "Email,Company\r\ne@f.g,A\r\n"));

        QBuffer json;
        json.open(QIODevice::WriteOnly);
        // Having no leads is not an error: the call must succeed, and the output reads back as an
        // array without elements.
        QVERIFY(LeadTextExport::WriteJson({}, columns, json, &error));
        QCOMPARE(QJsonDocument::fromJson(json.data()).array(), QJsonArray());
    }

    // The place details that are number cells in the workbook are JSON numbers; none is null.
    void ratingsAreJsonNumbers()
    {
        auto rated = lead("A", "e@f.g", "1");
        rated->setRating("4.5");
        rated->setReviewCount("396");
        // Has no rating set, to show what a missing value becomes.
        auto unrated = lead("B", "h@i.j", "2");
        QBuffer json;
        json.open(QIODevice::WriteOnly);
        QString error;
        QVERIFY(LeadTextExport::WriteJson(
            {rated, unrated}, LeadTextExport::ColumnsInOrder({"Company", "Rating", "ReviewCount"}, nullptr),
            json, &error));
        const QJsonArray rows = QJsonDocument::fromJson(json.data()).array();
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[0].toObject()["Rating"].isDouble());
        QCOMPARE(rows[0].toObject()["Rating"].toDouble(), 4.5);
        // toInt() gives 0 for a string, so this also proves that the count was written as a
        // number.
        QCOMPARE(rows[0].toObject()["ReviewCount"].toInt(), 396);
        // True only if the key is present with a null value; a left-out key would be undefined.
        QVERIFY(rows[1].toObject()["Rating"].isNull());
    }

    void failedWriteKeepsTheOldFile()
    {
        const QString file = m_dir.filePath("keep.csv");
        TestSupport::writeFile(file, "old");
        const auto columns = LeadTextExport::ColumnsInOrder({"Company"}, nullptr);
        QString error;
        // A folder in the way of the file: nothing can be written there.
        QVERIFY(!LeadTextExport::WriteFile({lead("A", "", "")}, columns, LeadTextExport::Format::Json,
                                           m_dir.path(), &error));
        QVERIFY(!error.isEmpty());
        // No column has this name, so the export must fail with the exact message and leave
        // keep.csv as it was. The setting stays this way for the tests that follow, which name
        // their columns themselves or export nothing.
        Settings::setVisibleColumns(QStringLiteral("Nothing"));
        QVERIFY(!LeadTextExport::ExportWithVisibleColumns({lead("A", "", "")}, file, &error));
        QCOMPARE(error, ExcelExporter::NoKnownColumnMessage);
        QCOMPARE(TestSupport::readFile(file), QByteArray("old"));
    }

    void readsCsvAsExcelWritesIt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QStringList>>("rows");
        // Shared by the first two rows: the separator, the byte order mark, the line ends and a
        // missing last line break must make no difference to the result.
        const QList<QStringList> plain = {{"Company", "Website"}, {"Acme", "acme.com"}};
        QTest::newRow("comma, byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                              "Company,Website\r\nAcme,acme.com\r\n")
                                                << plain;
        QTest::newRow("semicolon, no mark, LF") << QByteArray("Company;Website\nAcme;acme.com") << plain;
        // The bytes hold four semicolons and two commas, and the commas must stay inside their
        // cells.
        QTest::newRow("semicolon wins by count")
            << QByteArray("Company;Website;Note\nA,B;a.com;x,y\n")
            << QList<QStringList>{{"Company", "Website", "Note"}, {"A,B", "a.com", "x,y"}};
        // Inside quotes a doubled quote stands for one, and a comma or line break is part of the
        // text. The second record therefore spans two lines but is one row.
        QTest::newRow("quoted separators, quotes, newlines")
            << QByteArray("Company,Website\r\n\"Ba\"\"r, \"\"Inc\"\"\",\"line1\r\nline2\"\r\n")
            << QList<QStringList>{{"Company", "Website"}, {"Ba\"r, \"Inc\"", "line1\r\nline2"}};
        // Blank lines give no row, while a line of separators with one text keeps its empty cells,
        // so that w.com stays in the third column.
        QTest::newRow("empty lines and cells")
            << QByteArray("Company,,Website\r\n\r\n,,w.com\r\n\r\n")
            << QList<QStringList>{{"Company", "", "Website"}, {"", "", "w.com"}};
        // There is no byte order mark here, so the text has to be taken as UTF-8 without one.
        QTest::newRow("chinese") << QByteArray("公司,网站\n烤鸭店,duck.cn\n")
                                 << QList<QStringList>{{"公司", "网站"}, {"烤鸭店", "duck.cn"}};
    }
    void readsCsvAsExcelWritesIt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QStringList>, rows);
        bool ok = false;
        QString error;
        const auto read = readCsv(bytes, &ok, &error);
        // Checked before the rows, so that a refusal shows the reader's message and not just a
        // difference in the lists.
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(texts(read), rows);
    }

    void refusesBrokenCsv_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // In UTF-8 the byte E9 opens a three-byte sequence, and the comma after it cannot continue
        // one.
        QTest::newRow("legacy code page") << QByteArray("Company,Website\nCaf\xE9"
                                                        ",cafe.fr\n")
                                          << "not encoded as UTF-8";
        QTest::newRow("unclosed quote") << QByteArray("Company,Website\nA,b\n\"open,c\nd\n") << "line 3";
        // One character above the 32,767 that an Excel cell can hold. The message is expected to
        // show the limit with its comma.
        QTest::newRow("cell too long")
            << (QByteArray("Company,Website\nA,") + QByteArray(32768, 'w') + "\n") << "32,767";
    }
    void refusesBrokenCsv()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // Starts as true, so the check below passes only if the reader's result replaced it.
        bool ok = true;
        QString error;
        const auto read = readCsv(bytes, &ok, &error);
        QVERIFY(!ok);
        QVERIFY(read.isEmpty()); // nothing delivered from a refused file
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    // What the export writes, the import's reader reads back, through the reader chosen by extension.
    void exportReadsBackThroughTheWorkbookReader()
    {
        const auto columns = LeadTextExport::ColumnsInOrder({"Company", "Website", "Email"}, nullptr);
        // The upper-case extension checks that the reader is chosen regardless of case. Only
        // reading depends on it, since WriteFile is told the format.
        const QString file = m_dir.filePath("round.CSV");
        QString error;
        QVERIFY2(LeadTextExport::WriteFile({lead("Semi;colon \"Q\"", "a@b.cn\nc@d.cn", "")}, columns,
                                           LeadTextExport::Format::Csv, file, &error),
                 qPrintable(error));
        QList<SheetRow> rows;
        QVERIFY2(WorkbookSheetReader::ReadFirstSheet(
                     file,
                     [&](const SheetRow& r) {
                         rows.append(r);
                         return true;
                     },
                     &error),
                 qPrintable(error));
        // The semicolon, the quotes and the line break must all return unchanged. The extra
        // parentheses keep the macro from splitting its argument at the commas inside the braces.
        QCOMPARE(texts(rows),
                 (QList<QStringList>{{"Company", "Website", "Email"},
                                     {"Semi;colon \"Q\"", "https://site.example/", "a@b.cn\nc@d.cn"}}));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_CsvJsonExport)
#include "tst_CsvJsonExport.moc"
