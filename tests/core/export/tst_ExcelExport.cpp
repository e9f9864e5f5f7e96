/*
 * Writes real workbooks through the lead exporter, the keyword exporter and the table writer, then
 * reads them back with a Python script built on openpyxl, so that the checks rest on an
 * independent reader. The script prints JSON with the sheet names, freeze cell, column widths and
 * an object for each cell, and the tests compare texts, types and styles from it. The
 * visible-column setting is shared by the whole process: it is reset before each test, and a test
 * that needs certain columns must set them before it exports. Other tests cover what stays on disk
 * after a failed, cancelled or interrupted export.
 */
#include "common/JobProgress.h"
#include "common/Lang.h"
#include "config/Settings.h"
#include "export/ExcelExporter.h"
#include "export/ExcelExporter_keyword.h"
#include "export/XlsxTableWriter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The system's python (the one that has openpyxl), before any other on PATH.
QString python()
{
    if (QFile::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    // Gives an empty string when no python3 is on PATH; initTestCase checks for that, so the run
    // stops there with a clear message instead of failing in each test that reads a workbook.
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// Reads the workbook back with openpyxl.
QJsonObject readBack(const QString& path)
{
    QProcess p;
    // The arguments go as a list, without a shell, so a path with blanks needs no quoting.
    p.start(python(), {TestSupport::fixture(QStringLiteral("spreadsheets/dump_xlsx.py")), path});
    // A failure here only logs a warning. With no output the parser yields an empty object, and
    // the caller's comparison of rows or sheets is what fails the test.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qWarning() << "openpyxl failed:" << p.readAllStandardError();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Rows count from 0 and include the header, so row 1 is the first record. A row past the end gives
// an empty list, because QJsonArray::at returns an undefined value there.
QStringList rowTexts(const QJsonObject& book, int row)
{
    QStringList out;
    // toString gives an empty string for anything but a JSON string. A null and a number therefore
    // look alike here, and number cells have to be checked through their "t" and "v" entries
    // instead.
    for (const auto& c : book["rows"].toArray().at(row).toArray())
        out << c.toObject()["v"].toString();
    return out;
}

// Builds a finished lead with a fixed email and status; layoutReadByOpenpyxl expects exactly these
// two values in its rows, so changing them here breaks it.
LeadPtr merchant(const QString& company, const QString& website, const QString& phone = {})
{
    auto m = std::make_shared<Lead>();
    m->setCompany(company);
    m->setWebsite(website);
    m->setPhone(phone);
    m->setEmail(QStringLiteral("a@b.cn"));
    m->setStatus(LeadStatus::Done);
    return m;
}

} // namespace

// Qt Test runs initTestCase once, init before every test function and every data row, and
// cleanupTestCase at the end. A function named with the suffix _data fills the table for the test
// of the same name.
class tst_ExcelExport : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // All tests but those with a QTemporaryDir of their own write into this one folder, so each
    // needs a file name no other test uses. The checks for stray *.part files look at the whole
    // folder.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY2(!python().isEmpty(), "python3 with openpyxl is needed");
        // The number 0 stands for "Done" on a lead but for "Waiting" on a keyword task. The texts
        // differ on purpose for the checks: an exporter that used the other one's key would put
        // the wrong word into the Status column.
        Lang::SetTables({{"",
                          {{"FormMain_IsDoText_0", "Done"},
                           {"FormMain_IsDoText_1", "Pending"},
                           {"Keyword_IsDoText_0", "Waiting"}}}},
                        "en-US");
    }
    void cleanupTestCase() { Lang::Unload(); }
    // Without this reset a test would inherit the columns chosen by the test before it, and the
    // result would depend on the order of the tests.
    void init() { Settings::setVisibleColumns(Settings::allColumns()); }

    void layoutReadByOpenpyxl()
    {
        Settings::setVisibleColumns(QStringLiteral("Company;Website;Phone;Email;Status"));
        // The phone starts with zeros, which a number cell would lose, and the company holds
        // non-ASCII characters and a blank. The second lead has a null website.
        const LeadList list = {merchant("北京 烤鸭店", "https://duck.cn/", "00861012345678"),
                               merchant("Acme", QString(), "+1 555")};
        const QString file = path("layout.xlsx");
        QString error;
        QVERIFY2(ExcelExporter::ExportBindingListToXlsx(list, file, &error), qPrintable(error));

        const QJsonObject book = readBack(file);
        QCOMPARE(book["sheets"].toArray(), QJsonArray({"Sheet1"}));
        // Freezing at A2 keeps everything above row 2, that is the header, in view while the sheet
        // scrolls.
        QCOMPARE(book["freeze"].toString(), QString("A2"));
        const QJsonArray rows = book["rows"].toArray();
        // The header and the two leads.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rowTexts(book, 0), QStringList({"Company", "Website", "Phone", "Email", "Status"}));
        QCOMPARE(rowTexts(book, 1),
                 QStringList({"北京 烤鸭店", "https://duck.cn/", "00861012345678", "a@b.cn", "Done"}));
        // An absent website is an empty cell, not the text of a null.
        QCOMPARE(rowTexts(book, 2), QStringList({"Acme", "", "+1 555", "a@b.cn", "Done"}));

        for (const auto& h : rows.at(0).toArray()) {
            const QJsonObject c = h.toObject();
            QCOMPARE(c["font"].toString(), QString("SimSun"));
            QCOMPARE(c["size"].toDouble(), 11.0);
            QVERIFY(c["bold"].toBool());
            QCOMPARE(c["pattern"].toString(), QString("solid"));
            // The colour is written as ARGB: FF for full opacity, then C0 for red, green and blue,
            // a light grey.
            QCOMPARE(c["fg"].toString(), QString("FFC0C0C0"));
            QCOMPARE(c["borders"].toArray(), QJsonArray({"thin", "thin", "thin", "thin"}));
        }
        for (const auto& d : rows.at(1).toArray()) {
            const QJsonObject c = d.toObject();
            QCOMPARE(c["t"].toString(), QString("s")); // text, also for the digits of a phone
            QCOMPARE(c["font"].toString(), QString("SimSun"));
            QCOMPARE(c["size"].toDouble(), 11.0);
            QVERIFY(!c["bold"].toBool());
            QVERIFY(c["pattern"].isNull());
            // Four nulls mean that a data cell has no border on any side; only the header has the
            // thin frame.
            QCOMPARE(c["borders"].toArray(),
                     QJsonArray({QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()}));
        }
        // 20 characters; the library adds Excel's cell padding to the stored width.
        const QJsonObject widths = book["widths"].toObject();
        // One width for each of the five exported columns.
        QCOMPARE(widths.size(), 5);
        for (const QString col : {"A", "B", "C", "D", "E"}) {
            const double w = widths[col].toDouble();
            // A range is checked because the stored width is a little above 20; on failure the
            // column letter and the width are printed.
            QVERIFY2(w >= 20.0 && w < 21.0, qPrintable(col + QString::number(w)));
        }
    }

    void columnChoice_data()
    {
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QStringList>("headers"); // empty: the export fails
        QTest::addColumn<QString>("message");
        // The headers come out in the exporter's own order, so "Email;Company" still gives Company
        // first.
        QTest::newRow("setting order is ignored") << "Email;Company" << QStringList{"Company", "Email"} << "";
        // Names are trimmed and empty entries between the semicolons are dropped: " Status ;
        // ;Website;;" leaves two names.
        QTest::newRow("blanks and empty entries")
            << " Status ; ;Website;;" << QStringList{"Website", "Status"} << "";
        // Apart from TikTok these names are missing from the all-columns list in the next row, yet
        // naming them in the setting exports them.
        QTest::newRow("hidden columns by name")
            << "UniqueId;GoogleMapsUrl;Latitude;Longitude;TikTok"
            << QStringList{"Longitude", "Latitude", "GoogleMapsUrl", "TikTok", "UniqueId"} << "";
        QTest::newRow("all columns") << Settings::allColumns()
                                     << QStringList{"Company",    "Website",    "Phone",     "Address",
                                                    "Categories", "Email",      "Phone2",    "Whatsapp",
                                                    "Facebook",   "Linkedin",   "Twitter",   "Instagram",
                                                    "TikTok",     "Createdon",  "Updatedon", "Status",
                                                    "Rating",     "ReviewCount"}
                                     << "";
        // Every name the settings window offers is an export column, in the same order.
        QTest::newRow("every offered column")
            << Settings::offeredColumns() << Settings::offeredColumns().split(';') << "";
        // Two failures are kept apart: a setting with no name in it at all, and one whose names
        // match no column.
        QTest::newRow("empty") << "" << QStringList{} << ExcelExporter::NoColumnChosenMessage;
        QTest::newRow("white space") << " ; ;  " << QStringList{} << ExcelExporter::NoColumnChosenMessage;
        // Names are matched with their case, so "email" is not Email, and "Tiktok" in the next row
        // is not TikTok.
        QTest::newRow("lower-case email") << "email" << QStringList{} << ExcelExporter::NoKnownColumnMessage;
        QTest::newRow("unknown names")
            << "Mail;Tiktok" << QStringList{} << ExcelExporter::NoKnownColumnMessage;
    }
    void columnChoice()
    {
        QFETCH(QString, visible);
        QFETCH(QStringList, headers);
        QFETCH(QString, message);
        Settings::setVisibleColumns(visible);
        // The data row's tag goes into the file name. With one shared name, a workbook left by an
        // earlier row would make the check that no file exists fail.
        const QString file = path(QStringLiteral("choice_%1.xlsx").arg(QTest::currentDataTag()));
        QString error;
        const bool ok = ExcelExporter::ExportBindingListToXlsx({merchant("A", "a.com")}, file, &error);
        // An empty header list marks a row whose export must be refused.
        if (headers.isEmpty()) {
            QVERIFY(!ok);
            QCOMPARE(error, message);
            QVERIFY(!QFile::exists(file)); // failed before any file was created
            QCOMPARE(QDir(m_dir.path()).entryList({"*.part"}, QDir::Files), QStringList());
            return;
        }
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(rowTexts(readBack(file), 0), headers);
    }

    // Rating and review count are number cells, so the sheet sorts them; a record without them
    // leaves the cells blank. The place and search columns are text.
    void placeColumnsAsNumberCells()
    {
        Settings::setVisibleColumns(QStringLiteral(
            "Company;Rating;ReviewCount;PriceLevel;OpenStatus;City;PlaceId;Unclaimed;SearchKeyword;"
            "SearchCity"));
        const LeadPtr rated = merchant("Cafe", "https://cafe.example/");
        // The lead holds rating and review count as text; the exporter has to turn them into
        // numbers.
        rated->setRating("4.8");
        rated->setReviewCount("396");
        rated->setPriceLevel("€€");
        rated->setStatusLine("Open ⋅ Closes 8 PM");
        rated->setCity("Ilion");
        rated->setPlaceId("ChIJ1");
        rated->setUnclaimed(true);
        // Only the keyword and the city of the source appear among the chosen columns, as "coffee"
        // and "Athens".
        rated->setSource({"coffee", "Greece", {}, "Athens"});
        const LeadPtr old = merchant("Old", "-");
        const QString file = path("numbers.xlsx");
        QString error;
        QVERIFY2(ExcelExporter::ExportBindingListToXlsx({rated, old}, file, &error), qPrintable(error));

        const QJsonObject book = readBack(file);
        QCOMPARE(rowTexts(book, 0),
                 QStringList({"Company", "Rating", "ReviewCount", "PriceLevel", "OpenStatus", "City",
                              "PlaceId", "Unclaimed", "SearchKeyword", "SearchCity"}));
        const QJsonArray row1 = book["rows"].toArray().at(1).toArray();
        // Columns 1 and 2 are Rating and ReviewCount. They are read from the JSON directly,
        // because rowTexts would show a number as an empty string.
        QCOMPARE(row1.at(1).toObject()["t"].toString(), QString("n"));
        QCOMPARE(row1.at(1).toObject()["v"].toDouble(), 4.8);
        QCOMPARE(row1.at(2).toObject()["t"].toString(), QString("n"));
        QCOMPARE(row1.at(2).toObject()["v"].toDouble(), 396.0);
        // Skips Company and the two number cells. The flag Unclaimed is expected as the text "1".
        QCOMPARE(rowTexts(book, 1).mid(3),
                 QStringList({"€€", "Open ⋅ Closes 8 PM", "Ilion", "ChIJ1", "1", "coffee", "Athens"}));
        const QJsonArray row2 = book["rows"].toArray().at(2).toArray();
        // A null shows a truly blank cell, not a zero that would sort among the real ratings.
        QVERIFY(row2.at(1).toObject()["v"].isNull());
        QVERIFY(row2.at(2).toObject()["v"].isNull());
        QCOMPARE(row2.at(0).toObject()["v"].toString(), QString("Old"));
    }

    void longValuesAreCut()
    {
        const QString marker = QStringLiteral("…[截断]");
        // 32,767 characters is the most an Excel cell can hold, and a text of exactly that length
        // stays whole.
        QCOMPARE(XlsxTableWriter::LimitCellText(QString(32767, 'x')), QString(32767, 'x'));
        // One character more and the text is cut to its first 32,761 characters plus the five of
        // the marker, 32,766 in all.
        QCOMPARE(XlsxTableWriter::LimitCellText(QString(32768, 'x')), QString(32761, 'x') + marker);
        // A surrogate pair that straddles the cut is dropped whole.
        const QString emoji = QString(32760, 'y') + QString::fromUtf8("😀") + QString(100, 'y');
        // The emoji takes two UTF-16 units, at indexes 32,760 and 32,761. A plain cut after 32,761
        // units would keep its first half alone, which is not valid text, so only the 32,760
        // letters before it remain.
        QCOMPARE(XlsxTableWriter::LimitCellText(emoji), QString(32760, 'y') + marker);

        Settings::setVisibleColumns(QStringLiteral("Company;Categories"));
        auto m = merchant("Long", "l.com");
        // Each of these characters takes three bytes in UTF-8, so the 40,000 show that the limit
        // counts characters and not bytes.
        m->setCategories(QString(40000, QChar(0x4E2D)) /* 中 */);
        const QString file = path("long.xlsx");
        QString error;
        QVERIFY2(ExcelExporter::ExportBindingListToXlsx({m}, file, &error), qPrintable(error));
        const QString cell = rowTexts(readBack(file), 1).at(1);
        QCOMPARE(cell.size(), 32761 + marker.size());
        QCOMPARE(cell, QString(32761, QChar(0x4E2D)) + marker);
    }

    void controlCharactersSurvive()
    {
        Settings::setVisibleColumns(QStringLiteral("Company"));
        // Mixes three cases: tab and line feed, which XML allows as they are; 0x01, which XML 1.0
        // forbids; and the five characters that XML markup uses itself.
        const QString odd = QStringLiteral("a\tb\nc") + QChar(0x01) + QStringLiteral("&<>\"'");
        const QString file = path("odd.xlsx");
        QString error;
        QVERIFY2(ExcelExporter::ExportBindingListToXlsx({merchant(odd, "x")}, file, &error),
                 qPrintable(error));
        // Controls travel as the format's _xHHHH_ escape, which Excel decodes and openpyxl shows as is.
        QCOMPARE(rowTexts(readBack(file), 1).at(0), QString(odd).replace(QChar(0x01), "_x0001_"));
    }

    void keywordExport()
    {
        // State and Updatedon are left unset and must come out as empty cells, so that the values
        // after them do not move to the left.
        auto k = std::make_shared<KeywordTask>();
        k->setKeyword("dentist");
        k->setCountry("France");
        k->setCity("Lyon");
        k->setStatus(TaskStatus::Pending);
        k->setCreatedon("2026-01-02 03:04:05");
        const QString file = path("KeyWord_Task.xlsx");
        QString error;
        QVERIFY2(ExcelExporter_keyword::ExportBindingListToXlsx({k}, file, &error), qPrintable(error));
        const QJsonObject book = readBack(file);
        QCOMPARE(book["sheets"].toArray(), QJsonArray({"Sheet1"}));
        QCOMPARE(book["freeze"].toString(), QString("A2"));
        QCOMPARE(rowTexts(book, 0),
                 QStringList({"Keyword", "Country", "State", "City", "Status", "Createdon", "Updatedon"}));
        QCOMPARE(rowTexts(book, 1),
                 QStringList({"dentist", "France", "", "Lyon", "Waiting", "2026-01-02 03:04:05", ""}));
        // Column 6 is the last header cell, which shows that the grey fill reaches the end of the
        // row.
        QCOMPARE(book["rows"].toArray().at(0).toArray().at(6).toObject()["fg"].toString(),
                 QString("FFC0C0C0"));
    }

    void replacesOnlyOnSuccess()
    {
        Settings::setVisibleColumns(QStringLiteral("Company"));
        const QString file = path("replace.xlsx");
        QString error;
        QVERIFY(ExcelExporter::ExportBindingListToXlsx({merchant("First", "1")}, file, &error));
        // The same path is used twice: an existing workbook is replaced as a whole, with no row of
        // the first one left.
        QVERIFY(ExcelExporter::ExportBindingListToXlsx({merchant("Second", "2")}, file, &error));
        QCOMPARE(rowTexts(readBack(file), 1), QStringList({"Second"}));
        // Temporary files are commonly created readable by their owner alone; the finished
        // workbook must not keep such narrow permissions.
        QVERIFY(QFileInfo(file).permissions() & QFile::ReadOther);

        // A folder standing where the file should go: the export fails and the folder stays.
        const QString blocked = path("blocked.xlsx");
        // The inner folder makes the blocking one non-empty and serves as proof afterwards that
        // nothing in it was removed.
        QVERIFY(QDir().mkpath(blocked + "/inside"));
        QVERIFY(!ExcelExporter::ExportBindingListToXlsx({merchant("X", "x")}, blocked, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(blocked + "/inside").isDir());

        // A missing target folder is reported, not created.
        QVERIFY(!ExcelExporter::ExportBindingListToXlsx({merchant("X", "x")}, path("no/such/dir/a.xlsx"),
                                                        &error));
        QVERIFY(error.contains("does not exist"));
        QCOMPARE(QDir(m_dir.path()).entryList({"*.part"}, QDir::Files), QStringList());
    }

    // A cancel request stops the rows and leaves neither a new file nor a part of one; the earlier
    // file stays. The request is seen at any row, and after the last one too.
    void cancelLeavesNoFile_data()
    {
        QTest::addColumn<int>("cancelAtRow");
        QTest::newRow("first row") << 0;
        QTest::newRow("middle") << 500;
        QTest::newRow("after the last row") << 999;
    }
    void cancelLeavesNoFile()
    {
        QFETCH(int, cancelAtRow);
        Settings::setVisibleColumns(QStringLiteral("Company"));
        // A folder of its own lets the test demand that exactly one file is in it at the end.
        QTemporaryDir dir;
        const QString file = dir.filePath("kept.xlsx");
        QString error;
        QVERIFY(ExcelExporter::ExportBindingListToXlsx({merchant("Earlier", "1")}, file, &error));
        JobProgress progress;
        // Starts at -1, so a callback that never ran is told apart from one that ran for row 0.
        qsizetype seenDone = -1;
        const bool ok = XlsxTableWriter::Write(
            file, {"Company"}, 1000,
            [&](qsizetype row, QStringList& cells) {
                // Read before the current row is counted, so row 500 sees 500. Had the writer
                // asked for another row after the request, this would hold 501 and the comparison
                // below would fail.
                seenDone = progress.done();
                cells << QString::number(row);
                // Rows run from 0 to 999. A request made in row 999 has no later row to stop, so
                // the writer must look at it once more before it puts the file in place.
                if (row == cancelAtRow)
                    progress.cancel();
            },
            &error, &progress);
        QVERIFY(!ok);
        QCOMPARE(error, XlsxTableWriter::CancelledText());
        QCOMPARE(seenDone, qsizetype(cancelAtRow)); // counted as it goes, and no row after the request
        QCOMPARE(rowTexts(readBack(file), 1), QStringList({"Earlier"}));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"kept.xlsx"}));

        // Not cancelled: every row counted, then the file is finished.
        JobProgress whole;
        // Needs a fresh progress object, since the first one carries the cancel request.
        QVERIFY(ExcelExporter::ExportBindingListToXlsx({merchant("New", "2")}, file, &error, &whole));
        QCOMPARE(int(whole.stage()), int(JobProgress::Stage::Finishing));
        QCOMPARE(rowTexts(readBack(file), 1), QStringList({"New"}));
    }

    // What a killed export left beside the same target goes at the next export; nothing else does.
    void leftoverPartsOfTheTargetAreRemoved()
    {
        Settings::setVisibleColumns(QStringLiteral("Company"));
        QTemporaryDir dir;
        // The pattern is the target's name, a dot, six letters or digits, and ".part".
        const QStringList leftovers = {"out.xlsx.Ab12Cd.part", "out.xlsx.ZZZZZZ.part"};
        // Each name misses the pattern in one way: another target, five or seven characters, a
        // hyphen, a prefix, a suffix, other capitals, and the target itself. The name in capitals
        // needs a file system that tells case apart; elsewhere it would be the same file as the
        // first leftover.
        const QStringList others = {"other.xlsx.Ab12Cd.part", "out.xlsx.Ab12C.part",
                                    "out.xlsx.Ab12Cde.part",  "out.xlsx.Ab-2Cd.part",
                                    "xout.xlsx.Ab12Cd.part",  "out.xlsx.Ab12Cd.part.keep",
                                    "OUT.xlsx.Ab12Cd.part",   "out.xlsx"};
        for (const QString& name : leftovers + others) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("left");
        }
        // The name fits the pattern, but it is a folder, and only files may be removed.
        QVERIFY(QDir(dir.path()).mkdir("out.xlsx.Dir123.part"));
        QString error;
        QVERIFY2(
            ExcelExporter::ExportBindingListToXlsx({merchant("A", "a")}, dir.filePath("out.xlsx"), &error),
            qPrintable(error));
        // "out.xlsx" is among the others: the export replaces its content, so the name is still
        // there.
        QStringList expected = others;
        expected << "out.xlsx.Dir123.part";
        QStringList present = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        // Both lists are sorted because a directory listing has an order of its own.
        expected.sort();
        present.sort();
        QCOMPARE(present, expected);
        QCOMPARE(rowTexts(readBack(dir.filePath("out.xlsx")), 1), QStringList({"A"}));
    }

    void proposedNames()
    {
        // The seconds are dropped, so 05:06:07 becomes 0506. Two proposals made within the same
        // minute are therefore equal.
        const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
        QCOMPARE(ExcelExporter::ProposedFileName(t), QString("leads_2026-03-04_0506.xlsx"));
        QCOMPARE(ExcelExporter_keyword::ProposedFileName(t), QString("KeyWord_Task_2026_03_04_0506.xlsx"));
    }

    void emptyListWritesHeadersOnly()
    {
        Settings::setVisibleColumns(QStringLiteral("Website;Company"));
        const QString file = path("empty.xlsx");
        QString error;
        // An empty list is no error: the export succeeds and writes the header row alone, again in
        // the exporter's order.
        QVERIFY(ExcelExporter::ExportBindingListToXlsx({}, file, &error));
        const QJsonObject book = readBack(file);
        QCOMPARE(book["rows"].toArray().size(), 1);
        QCOMPARE(rowTexts(book, 0), QStringList({"Company", "Website"}));
    }
};

// The tests need no window, so a plain core application is enough. As the Q_OBJECT class stands in
// a .cpp file, its moc output has to be included after it.
QTEST_GUILESS_MAIN(tst_ExcelExport)
#include "tst_ExcelExport.moc"
