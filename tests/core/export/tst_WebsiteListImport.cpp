/*
 * Checks how lists of companies and websites are imported from workbooks into the lead database.
 * An import finds its columns by their headers, makes a record of each row that has a usable
 * website, and hands the records in batches to a store function. Some tests let it write to the
 * database; others pass a store function of their own to refuse a batch, to cancel in between or
 * to see whether it is called. Each test and data row runs on its own temporary database, so the
 * counts of stored rows start from nothing. The input comes from fixture files, from the exporter
 * and table writer, or from bytes put together in the test.
 */
#include "common/JobProgress.h"
#include "common/RunLog.h"
#include "config/Settings.h"
#include "export/ExcelExporter.h"
#include "export/XlsxTableWriter.h"
#include "storage/LeadStore.h"
#include "TestSupport.h"
#include "webmine/WebsiteListImporter.h"
#include "WorkbookFixture.h"

#include <QFile>
#include <QTest>

namespace {

QString sheets(const QString& name)
{
    return TestSupport::fixture(QStringLiteral("spreadsheets/") + name);
}

// One text per record in list order. An empty company leaves " / website", so a lost company shows
// up in a comparison just as a wrong one does.
QStringList pairs(const LeadList& list)
{
    QStringList out;
    for (const auto& m : list)
        out << m->Company() + QStringLiteral(" / ") + m->Website();
    return out;
}

} // namespace

// The temporary folder is held by pointer so that init and cleanup can replace it for every test
// and data row. Rows stored by one case would otherwise be counted, or taken as repeats, in the
// next.
class tst_WebsiteListImport : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_data;

private slots:
    // A failed check in init makes Qt Test skip the test function, so no test goes on without its
    // temporary database.
    void init() { QVERIFY(TestSupport::useTemporaryDatabase(m_data)); }
    void cleanup() { m_data.reset(); }

    void headerTests_data()
    {
        QTest::addColumn<QString>("header");
        // The two answers are independent: a header can name the company, the website, both or
        // neither.
        QTest::addColumn<bool>("company");
        QTest::addColumn<bool>("website");
        QTest::newRow("Company") << "Company" << true << false;
        // Capitals and outer blanks do not matter.
        QTest::newRow("capitals and blanks") << "  COMPANY NAME " << true << false;
        QTest::newRow("company_name") << "company_name" << true << false;
        QTest::newRow("Name") << "Name" << true << false;
        // "Name" counts only as the whole header; as a part of "Business Name" it does not make a
        // company column.
        QTest::newRow("Business Name") << "Business Name" << false << false;
        QTest::newRow("公司") << "公司" << true << false;
        QTest::newRow("公司名称") << "公司名称" << true << false;
        QTest::newRow("Website") << "Website" << false << true;
        QTest::newRow("WEB SITE") << " WEB SITE " << false << true;
        QTest::newRow("website_url") << "website_url" << false << true;
        QTest::newRow("URL") << "URL" << false << true;
        QTest::newRow("网站") << "网站" << false << true;
        QTest::newRow("网址") << "网址" << false << true;
        QTest::newRow("官网") << "官网" << false << true;
        // One column can serve as both, as this header contains the words for company and website
        // alike.
        QTest::newRow("Company Website serves both") << "Company Website" << true << true;
        QTest::newRow("公司网址 serves both") << "公司网址" << true << true;
        QTest::newRow("Phone") << "Phone" << false << false;
        QTest::newRow("Email") << "Email" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void headerTests()
    {
        QFETCH(QString, header);
        QFETCH(bool, company);
        QFETCH(bool, website);
        QCOMPARE(WebsiteListImporter::IsCompanyHeader(header), company);
        QCOMPARE(WebsiteListImporter::IsWebsiteHeader(header), website);
    }

    void identityKey()
    {
        // The key is the lower-case company, a bar, and the lower-case website without its scheme.
        // The closing slash stays, so "acme.example" and "acme.example/" are different keys.
        QCOMPARE(WebsiteListImporter::MakeUniqueId("Acme Ltd", "https://Acme.example/"),
                 QString("acme ltd|acme.example/"));
        // Neither capitals nor the choice between http and https makes another business.
        QCOMPARE(WebsiteListImporter::MakeUniqueId("ACME LTD", "HTTP://acme.example/"),
                 WebsiteListImporter::MakeUniqueId("Acme Ltd", "https://acme.example/"));
        // The bar stays in front when the company is empty, so the website cannot be mistaken for
        // a company name.
        QCOMPARE(WebsiteListImporter::MakeUniqueId("", "a.example"), QString("|a.example"));
        QVERIFY(WebsiteListImporter::MakeUniqueId("A", "b.example") !=
                WebsiteListImporter::MakeUniqueId("A", "c.example"));
    }

    void importsIntoTheDatabaseOnce()
    {
        const auto first = WebsiteListImporter::Import(sheets("import_list.xlsx"));
        QCOMPARE(int(first.outcome), int(WebsiteListImporter::Outcome::Imported));
        // In the order of the sheet's rows. The values are what the workbook holds, with the
        // scheme and capitals untouched; only the key is normalised.
        const QStringList expected = {
            "Acme Ltd / https://acme.example/",
            " / http://nocompany.example",             // no company: empty company
            "Rich Runs / plain.example",               // rich text; no scheme, stored as written
            "NoRef Co / noref.example",                // cells and row without references
            "Formula Co / https://calc.example",       // a formula's stored value
            "Uncalc Co / CONCAT(\"un\",\".example\")", // no stored value: the formula
            "ACME LTD / http://ACME.example/",         // same business as the first row
            "Line\rBreak / 12345.5",                   // number cell; escaped character
        };
        QCOMPARE(pairs(first.records), expected);
        for (const auto& r : first.records) {
            QCOMPARE(r->status(), LeadStatus::Pending);
            // The key must match the one built from the record's own fields, since later imports
            // recognise the business by it.
            QCOMPARE(r->UniqueId(), WebsiteListImporter::MakeUniqueId(r->Company(), r->Website()));
            QVERIFY(!r->Createdon().isEmpty());
        }
        // One record per key: the repeated business is not added.
        QCOMPARE(first.inserted.size(), 7);

        const LeadList stored = LeadStore::SearchLeadRows();
        QStringList withoutRepeat = expected;
        withoutRepeat.removeAt(6);
        QCOMPARE(pairs(stored), withoutRepeat);
        for (const auto& r : stored)
            QCOMPARE(r->status(), LeadStatus::Pending);

        // The same workbook again: all eight rows are read, none is new, and the table still has
        // seven rows. Finding nothing new still counts as Imported, not as a failure.
        const auto second = WebsiteListImporter::Import(sheets("import_list.xlsx"));
        QCOMPARE(int(second.outcome), int(WebsiteListImporter::Outcome::Imported));
        QCOMPARE(second.records.size(), 8);
        QCOMPARE(second.inserted.size(), 0);
        QCOMPARE(LeadStore::SearchLeadRows().size(), 7);
    }

    // A workbook of our own export comes back in: the merchants without a website stay out.
    void exportedWorkbookImports()
    {
        Settings::setVisibleColumns(Settings::allColumns());
        LeadList list;
        // The three leads cover non-ASCII text, a missing website and a missing company. Only the
        // missing website keeps a row out.
        for (const auto& [company, website] :
             QList<std::pair<QString, QString>>{{"Café Łódź", "https://cafe.example/"},
                                                {"No Site", QString()},
                                                {QString(), "bare.example"}}) {
            auto m = std::make_shared<Lead>();
            m->setCompany(company);
            m->setWebsite(website);
            m->setPhone("0123");
            list << m;
        }
        QTemporaryDir dir;
        const QString file = dir.filePath("DEvaVere_export.xlsx");
        QString error;
        QVERIFY2(ExcelExporter::ExportBindingListToXlsx(list, file, &error), qPrintable(error));
        const auto r = WebsiteListImporter::Import(file);
        QCOMPARE(int(r.outcome), int(WebsiteListImporter::Outcome::Imported));
        // The third lead returns with an empty company and without a scheme added to its address.
        QCOMPARE(pairs(r.inserted), QStringList({"Café Łódź / https://cafe.example/", " / bare.example"}));
    }

    void chineseHeaders()
    {
        const auto r = WebsiteListImporter::Import(sheets("import_chinese_headers.xlsx"));
        QCOMPARE(int(r.outcome), int(WebsiteListImporter::Outcome::Imported));
        // The address has no scheme in the result either, since it is stored as written.
        QCOMPARE(pairs(r.inserted), QStringList({"北京烤鸭 / www.duck.cn"}));
    }

    // An address past 2,048 characters skips its row and is counted; the other rows come in.
    void overlongWebsitesAreSkipped()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("long.xlsx");
        const QString atLimit =
            "https://a.example/" + QString(WebsiteListImporter::MaxWebsiteLength - 18, 'p');
        // Good and overlong rows alternate, which shows that a skipped row does not end the
        // import.
        const QList<QStringList> rows = {{"At Limit", atLimit},
                                         {"Too Long", atLimit + "q"},
                                         {"Short", "short.example"},
                                         {"Far Too Long", QString(30000, 'w')}};
        QString error;
        QVERIFY2(XlsxTableWriter::Write(
                     file, {"Company", "Website"}, rows.size(),
                     [&](qsizetype r, QStringList& cells) { cells = rows.at(r); }, &error),
                 qPrintable(error));
        // Empties the log first, so that the line taken after the import is the import's own.
        RunLog::Clear();
        const auto r = WebsiteListImporter::Import(file);
        QCOMPARE(int(r.outcome), int(WebsiteListImporter::Outcome::Imported));
        QCOMPARE(pairs(r.inserted), QStringList({"At Limit / " + atLimit, "Short / short.example"}));
        // Both overlong rows, the one that is a single character over and the one with 30,000.
        QCOMPARE(r.skippedLongWebsites, 2);
        // The skipped rows are reported together in one log line that gives their number and the
        // limit.
        const auto line = RunLog::TryTake();
        QVERIFY(line.has_value());
        QVERIFY2(line->contains("2 rows skipped") && line->contains("2,048"), qPrintable(*line));
        QCOMPARE(LeadStore::SearchLeadRows().size(), 2);
    }

    // The end message counts what happened: new, repeated and rows left out.
    void summaryCounts()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("counts.xlsx");
        // Six rows for four fates: "A" is new, "B" is stored beforehand, the second "A" repeats
        // the first, "No Site" and "Blank" have no website, and "Long" is over the limit. A
        // website of blanks alone counts as none.
        const QList<QStringList> rows = {{"A", "a.example"},          {"No Site", ""},
                                         {"B", "b.example"},          {"Blank", "   "},
                                         {"A", "http://a.example"}, // same as the first
                                         {"Long", QString(3000, 'w')}};
        QString error;
        QVERIFY2(XlsxTableWriter::Write(
                     file, {"Company", "Website"}, rows.size(),
                     [&](qsizetype r, QStringList& cells) { cells = rows.at(r); }, &error),
                 qPrintable(error));
        auto seed = std::make_shared<Lead>();
        seed->setCompany("B");
        seed->setWebsite("b.example");
        // The key has to be set by hand here, as this record does not come through the importer;
        // without it "B" would not be recognised as stored.
        seed->setUniqueId(WebsiteListImporter::MakeUniqueId("B", "b.example"));
        QCOMPARE(LeadStore::InsertNewLeads({seed}).size(), 1);

        JobProgress progress;
        const auto r = WebsiteListImporter::Import(file, &progress);
        QCOMPARE(int(r.outcome), int(WebsiteListImporter::Outcome::Imported));
        QCOMPARE(r.inserted.size(), 1);
        // The seeded "B" and the repeated "A": a repeat within the file counts the same as a row
        // that was in the database before.
        QCOMPARE(r.alreadyStored(), 2);
        QCOMPARE(r.withoutWebsite, 2);
        QCOMPARE(WebsiteListImporter::SummaryText(r),
                 QString("1 added, 2 already stored, 2 rows without a website, 1 rows with a website longer "
                         "than 2,048 characters"));
        // The progress ends in the storing stage, where only rows offered to the store count: "A",
        // "B" and the second "A". The three rows left out earlier are not part of the total.
        QCOMPARE(int(progress.stage()), int(JobProgress::Stage::Storing));
        QCOMPARE(progress.done(), 3);
        QCOMPARE(progress.total(), 3);
    }

    // Records are stored in whole batches; a cancel or a failed batch ends the import between two,
    // and the end message says what is stored.
    void batchesEndWhole_data()
    {
        // The two controls count differently: cancelAfter is a number of batches, starting at 1,
        // while failAt is an index, starting at 0. "1" therefore means after the first batch in
        // one column and at the second batch in the other.
        QTest::addColumn<int>("cancelAfter"); // batches; -1: before the workbook is read
        QTest::addColumn<int>("failAt");      // batch that the store refuses; -1: none
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("summary");
        const int cancelled = int(WebsiteListImporter::Outcome::Cancelled);
        const int failed = int(WebsiteListImporter::Outcome::Failed);
        const int b = int(WebsiteListImporter::StoreBatch);
        // With 5,000 rows to a batch, 10,010 rows make three batches of 5,000, 5,000 and 10, so 99
        // is never reached and nothing is cancelled.
        QTest::newRow("all of it") << 99 << -1 << int(WebsiteListImporter::Outcome::Imported) << 2 * b + 10
                                   << "10,010 added, 0 already stored, 0 rows without a website";
        QTest::newRow("cancelled while reading")
            << -1 << -1 << cancelled << 0 << "Import cancelled: nothing was stored.";
        // A cancel keeps what was stored: 5,000 rows stay and the message names the 5,010 that
        // were not imported.
        QTest::newRow("cancelled after one batch")
            << 1 << -1 << cancelled << b
            << "Import cancelled: the first 5,000 of 10,010 rows were stored, the other 5,010 were not "
               "imported.\n5,000 added, 0 already stored, 0 rows without a website";
        // Refusing index 1 leaves the first batch in place. The message has to give the cause and
        // also say that part of the list is in the database.
        QTest::newRow("second batch refused")
            << 99 << 1 << failed << b
            << "The list could not be imported: disk full\nThe first 5,000 of 10,010 rows had been stored "
               "before the failure.\n5,000 added";
    }
    void batchesEndWhole()
    {
        QFETCH(int, cancelAfter);
        QFETCH(int, failAt);
        QFETCH(int, outcome);
        QFETCH(int, stored);
        QFETCH(QString, summary);
        // Two full batches and a short one, so that the last, partly filled batch is covered too.
        const int rowCount = 2 * int(WebsiteListImporter::StoreBatch) + 10;
        QTemporaryDir dir;
        const QString file = dir.filePath("big.xlsx");
        QString error;
        QVERIFY2(XlsxTableWriter::Write(
                     file, {"Company", "Website"}, rowCount,
                     [](qsizetype r, QStringList& cells) {
                         // The row number makes every key different; a repeat would lower the
                         // inserted count and hide a lost row.
                         cells = {QString("C%1").arg(r), QString("c%1.example").arg(r)};
                     },
                     &error),
                 qPrintable(error));
        JobProgress progress;
        // The request is made before the import starts, so it must end without a single call of
        // the store function.
        if (cancelAfter < 0)
            progress.cancel();
        int batches = 0;
        qsizetype largest = 0;
        const auto r = WebsiteListImporter::Import(
            file,
            [&](const LeadList& batch) {
                largest = std::max(largest, batch.size());
                // Compares the index of this batch and then moves on, so from here "batches" is
                // the number of calls so far. For failAt 1 the second call sees 1, is refused, and
                // stores nothing.
                if (batches++ == failAt)
                    return StoreRead<LeadList>{{}, StoreResult::Failed("disk full")};
                const StoreRead<LeadList> read = LeadStore::InsertLeads(batch);
                // The request comes after the batch was stored but before the importer gets the
                // result. The importer must still count this batch and stop only ahead of the next
                // one.
                if (batches == cancelAfter)
                    progress.cancel();
                return read;
            },
            &progress);
        QCOMPARE(int(r.outcome), outcome);
        // Stays 0 when the store function is never called, so the check holds for the early cancel
        // as well.
        QVERIFY(largest <= WebsiteListImporter::StoreBatch);
        // A refused batch does not count as offered. The returned counts and the rows in the
        // database must agree in every case.
        QCOMPARE(r.offered, stored);
        QCOMPARE(r.inserted.size(), stored);
        QCOMPARE(LeadStore::SearchLeadRows().size(), stored);
        const QString text = WebsiteListImporter::SummaryText(r);
        // Only the beginning is compared, because some of the expected texts stop before the
        // message does.
        QVERIFY2(text.startsWith(summary), qPrintable(text));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        // Two kinds of refusal: the workbook was read but lacks a needed column, or it could not
        // be read at all.
        const int column = int(WebsiteListImporter::Outcome::ColumnError);
        const int failed = int(WebsiteListImporter::Outcome::Failed);
        QTest::newRow("company column alone")
            << sheets("import_company_only.xlsx") << column << WebsiteListImporter::ColumnErrorText;
        QTest::newRow("no first row")
            << sheets("import_no_first_row.xlsx") << column << WebsiteListImporter::ColumnErrorText;
        QTest::newRow("empty sheet") << sheets("readxl/empty-sheets.xlsx") << column
                                     << WebsiteListImporter::ColumnErrorText;
        // Under its own .xls name this workbook is opened and fails only for want of the headers.
        // The next row has the same file under an .xlsx name, and there the format itself is
        // refused.
        QTest::newRow("legacy workbook, no such headers")
            << sheets("readxl/mtcars.xls") << column << WebsiteListImporter::ColumnErrorText;
        // "legacy", "cell cap" and "xls range" are no paths but marks; the test replaces them with
        // files it makes in its temporary folder.
        QTest::newRow("legacy workbook named .xlsx")
            << "legacy" << failed
            << "The list could not be imported: The file is an Excel 97-2003 workbook (.xls), not an XLSX "
               "workbook.";
        // The expected text breaks off on purpose: the rest of the message is not checked.
        QTest::newRow("damaged workbook")
            << sheets("shared_string_out_of_range.xlsx") << failed
            << "The list could not be imported: The worksheet refers to shared string 5";
        QTest::newRow("entity bomb") << sheets("poi/poc-xmlbomb.xlsx") << failed
                                     << "The list could not be imported: The workbook's part";
        QTest::newRow("a cell past the cap")
            << "cell cap" << failed
            << "The list could not be imported: A cell holds more than 32,767 characters";
        QTest::newRow("declared range past the budget")
            << "xls range" << failed << "The list could not be imported: The workbook's sheets declare";
    }
    void refusals()
    {
        QFETCH(QString, file);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        QTemporaryDir dir;
        if (file == "legacy") {
            file = dir.filePath("saved_as.xlsx");
            QVERIFY(QFile::copy(sheets("readxl/mtcars.xls"), file));
        } else if (file == "cell cap") {
            // Rows before the long cell would import: none may reach the database.
            file = dir.filePath("cap.xlsx");
            // The file object ends with this branch, which writes out and closes the file before
            // the import opens it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            using namespace WorkbookFixture;
            // Put together by hand, because the exporter would cut a long value to fit. The third
            // row holds 32,768 characters, one past the cap, after a good row that must not be
            // stored either.
            f.write(xlsx("<row>" + inlineCell("A1", "Company") + inlineCell("B1", "Website") + "</row><row>" +
                         inlineCell("A2", "Ok") + inlineCell("B2", "ok.example") + "</row><row>" +
                         inlineCell("A3", QByteArray(32768, 'c')) + inlineCell("B3", "c.example") +
                         "</row>"));
        } else if (file == "xls range") {
            file = dir.filePath("range.xls");
            QByteArray d = TestSupport::readFixture("spreadsheets/readxl/mtcars.xls");
            // Searches for the head of the sheet's DIMENSIONS record: identifier 0x0200 and length
            // 14, both little-endian. The explicit length 4 is needed because the bytes begin with
            // a zero, which would otherwise end the string at once.
            const qsizetype i = d.indexOf(QByteArray("\x00\x02\x0e\x00", 4));
            // indexOf gives -1 when the record is absent, and the writes below would then change
            // unrelated bytes.
            QVERIFY(i > 0);
            // Past the four-byte head and the first row's four bytes lies the end of the row
            // range, and at offset 14 the end of the column range. 65,536 rows by 256 columns
            // declare 16,777,216 cells, though the file holds only a small table.
            qToLittleEndian<quint32>(65536, d.data() + i + 8);
            qToLittleEndian<quint16>(256, d.data() + i + 14);
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(d);
        }
        bool called = false;
        // This store function accepts everything and only notes that it was called, so a refusal
        // can be shown to come before any storing.
        const auto r = WebsiteListImporter::Import(file, [&](const LeadList& l) {
            called = true;
            return StoreRead<LeadList>{l, {}};
        });
        QCOMPARE(int(r.outcome), outcome);
        // Compared by its beginning, since the reader may add details such as the part's name.
        QVERIFY2(r.message.startsWith(message), qPrintable(r.message));
        QVERIFY(r.records.isEmpty());
        QVERIFY(!called); // nothing reaches the database
    }
};

QTEST_GUILESS_MAIN(tst_WebsiteListImport)
#include "tst_WebsiteListImport.moc"
