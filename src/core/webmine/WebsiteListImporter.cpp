/*
 * Turns the company and website rows of a workbook's first sheet into pending leads and hands them
 * to a store function in batches. ReadRecords finds the two columns in the first row and builds a
 * record from each later row that has a usable website. Import calls it first and stores only when
 * the read ended as Imported. Both fill one Result, whose outcome and counters SummaryText later
 * puts into words. A JobProgress, when given, takes the counts out and brings the cancel request
 * in.
 */
#include "WebsiteListImporter.h"

#include "common/Diag.h"
#include "common/JobProgress.h"
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "common/RunLog.h"
#include "export/WorkbookLimits.h"
#include "export/WorkbookSheetReader.h"

// English texts; the window shows the language table's (keys Import_dialog_title ...).
const QString WebsiteListImporter::DialogTitle =
    QStringLiteral("Choose a workbook whose first row names a Company and a Website column");
const QString WebsiteListImporter::QtDialogFilter = QStringLiteral("Excel files (*.xlsx *.xls)");
const QString WebsiteListImporter::ColumnErrorText =
    QStringLiteral("The first row of the workbook must name a Company column and a Website column.");
const QString WebsiteListImporter::ColumnErrorCaption = QStringLiteral("Column error");
// Part of every identity key; with another separator the same row would get a different key than
// in an earlier import.
const QString WebsiteListImporter::KeySeparator = QStringLiteral("|");

QString WebsiteListImporter::FailureText(const QString& why)
{
    return Lang::T(QStringLiteral("MesageText_Import_failed"),
                   QStringLiteral("The list could not be imported: %1"))
        .arg(why);
}

namespace {

QString normalHeader(const QString& header)
{
    return header.trimmed().toLower();
}

} // namespace

// "Company", "Company Name", "company_name", "公司", "公司名称"; and the bare "Name" of scraper lists.
bool WebsiteListImporter::IsCompanyHeader(const QString& header)
{
    const QString h = normalHeader(header);
    // "name" has to be the whole header, because a search for it inside the text would also take
    // "Contact Name" or "File name".
    return h == QLatin1String("name") || h.contains(QLatin1String("company")) ||
           h.contains(QStringLiteral("公司"));
}

// "Website", "Web Site", "web_url", "网站", "网址", "官网"; and the bare "URL".
bool WebsiteListImporter::IsWebsiteHeader(const QString& header)
{
    const QString h = normalHeader(header);
    // "url" has to be the whole header as well, so "Logo URL" is not taken for the website column.
    return h == QLatin1String("url") || h.contains(QLatin1String("web")) || h.contains(QStringLiteral("网"));
}

// The scheme does not make another business: http:// and https:// addresses share one key.
QString WebsiteListImporter::MakeUniqueId(const QString& company, const QString& website)
{
    QString key = (company + KeySeparator + website).toLower();
    key.remove(QStringLiteral("https://"));
    key.remove(QStringLiteral("http://"));
    return key.trimmed();
}

WebsiteListImporter::Result WebsiteListImporter::ReadRecords(const QString& filePath, JobProgress* progress)
{
    Result result;
    if (progress)
        progress->begin(JobProgress::Stage::Reading);
    bool cancelled = false;
    bool headerSeen = false;
    int companyColumn = -1;
    int websiteColumn = -1;
    bool columnsMissing = false;
    // Taken once before the read, so all records of an import carry the same creation time.
    const QString now = OrnUtils::GetLocalTimeString();

    QString error;
    const bool ok = WorkbookSheetReader::ReadFirstSheet(
        filePath,
        [&](const SheetRow& row) {
            // Asked at every row. The flag is needed because a missing column ends the read with
            // false as well.
            if (progress) {
                if (progress->isCancelled()) {
                    cancelled = true;
                    return false;
                }
                // Row indexes start at 0, the count shown at 1.
                progress->setDone(row.index + 1);
            }
            // The first row delivered has to be the header. If it is not row 0 of the sheet, the
            // header row is absent, and a data row must not be searched for column names.
            if (!headerSeen) {
                headerSeen = true;
                if (row.index != 0) { // the first row is missing
                    columnsMissing = true;
                    return false;
                }
                // The first matching cell wins for each column: with "Company", "Website", "Web
                // URL" the third one is ignored.
                for (const auto& [column, text] : row.cells) {
                    if (companyColumn < 0 && IsCompanyHeader(text))
                        companyColumn = column;
                    if (websiteColumn < 0 && IsWebsiteHeader(text))
                        websiteColumn = column;
                }
                if (companyColumn < 0 || websiteColumn < 0) {
                    columnsMissing = true;
                    return false;
                }
                return true;
            }
            if (row.index < 1)
                return true;
            const QString website = row.text(websiteColumn).trimmed();
            // Only the website decides whether a row becomes a record; a row with a website but no
            // company is still imported.
            if (website.isEmpty()) {
                ++result.withoutWebsite;
                return true;
            }
            if (website.size() > MaxWebsiteLength) {
                ++result.skippedLongWebsites;
                Diag::Line(QStringLiteral(
                               "import: row %1 skipped, its website address has %2 characters (at most %3)")
                               .arg(row.index + 1)
                               .arg(website.size())
                               .arg(MaxWebsiteLength));
                return true;
            }
            QString company = row.text(companyColumn).trimmed();
            if (company.isNull())
                company = QStringLiteral(""); // empty, not absent: no "-" marker in the database
            auto record = std::make_shared<Lead>();
            record->setCompany(company);
            record->setWebsite(website);
            // Built from the trimmed values, so spaces around a cell's text do not make a second
            // business.
            record->setUniqueId(MakeUniqueId(company, website));
            // WebsiteMiner's HttpPass queues only pending tasks, so this status is what lets a
            // mining run pick the record up.
            record->setStatus(LeadStatus::Pending);
            record->setCreatedon(now);
            result.records.append(record);
            return true;
        },
        &error);

    // Tested before `ok`, so a cancelled read is reported as such whatever the reader returned for
    // it. The fresh Result drops the records and the counts together.
    if (cancelled) {
        result = Result{};
        result.outcome = Outcome::Cancelled;
        return result;
    }
    if (!ok) {
        result.outcome = Outcome::Failed;
        result.message = FailureText(error);
        result.records.clear();
        return result;
    }
    // A sheet without any row never reaches the callback, so headerSeen is still false and it ends
    // as a column error too.
    if (!headerSeen || columnsMissing) {
        result.outcome = Outcome::ColumnError;
        result.message = ColumnErrorText;
        result.records.clear();
        return result;
    }
    result.outcome = Outcome::Imported;
    if (result.skippedLongWebsites > 0)
        RunLog::AddLog(
            Lang::T(
                QStringLiteral("Import_skipped_long_website"),
                QStringLiteral("Import: %1 rows skipped, their website address is longer than %2 characters"))
                .arg(result.skippedLongWebsites)
                .arg(WorkbookLimits::Grouped(MaxWebsiteLength)));
    return result;
}

WebsiteListImporter::Result WebsiteListImporter::Import(const QString& filePath, const Inserter& insert,
                                                        JobProgress* progress)
{
    Result result = ReadRecords(filePath, progress);
    if (result.outcome != Outcome::Imported)
        return result;
    const qsizetype total = result.records.size();
    if (progress)
        progress->begin(JobProgress::Stage::Storing, total);
    // `offered` is both the position and the count of rows handed over. With 12000 records it goes
    // 5000, 10000, 12000, the last batch holding 2000. An empty list skips the loop and stays
    // Imported.
    while (result.offered < total) {
        if (progress && progress->isCancelled()) {
            result.outcome = Outcome::Cancelled;
            break;
        }
        const LeadList batch = result.records.mid(result.offered, StoreBatch);
        const StoreRead<LeadList> stored = insert(batch);
        if (!stored.ok()) {
            // The batch rolled back as a whole; the ones before it stay stored.
            result.outcome = Outcome::Failed;
            result.message = FailureText(stored.error());
            break;
        }
        // The store returns only the rows that were new, while `offered` grows by the whole batch;
        // alreadyStored() is the difference between the two.
        result.inserted.append(stored.rows);
        result.offered += batch.size();
        if (progress)
            progress->setDone(result.offered);
    }
    return result;
}

// Relies on Import leaving `records` complete after a cancel or a failed batch: its size is the
// total that the stored part is compared with.
QString WebsiteListImporter::SummaryText(const Result& result)
{
    using WorkbookLimits::Grouped;
    QString counts = Lang::T(QStringLiteral("Import_summary"),
                             QStringLiteral("%1 added, %2 already stored, %3 rows without a website"))
                         .arg(Grouped(result.inserted.size()), Grouped(result.alreadyStored()),
                              Grouped(result.withoutWebsite));
    if (result.skippedLongWebsites > 0)
        counts += Lang::T(QStringLiteral("Import_summary_long_websites"),
                          QStringLiteral(", %1 rows with a website longer than %2 characters"))
                      .arg(Grouped(result.skippedLongWebsites), Grouped(MaxWebsiteLength));
    const qsizetype total = result.records.size();
    switch (result.outcome) {
    case Outcome::Imported:
        return counts;
    case Outcome::Cancelled:
        if (result.offered == 0)
            return Lang::T(QStringLiteral("Import_cancelled_nothing_stored"),
                           QStringLiteral("Import cancelled: nothing was stored."));
        // With 12000 records and a cancel after two batches this reports 10000 of 12000 stored and
        // 2000 not imported.
        return Lang::T(QStringLiteral("Import_cancelled_part_stored"),
                       QStringLiteral("Import cancelled: the first %1 of %2 rows were stored, the other %3 "
                                      "were not imported."))
                   .arg(Grouped(result.offered), Grouped(total), Grouped(total - result.offered)) +
               QLatin1Char('\n') + counts;
    case Outcome::Failed:
        if (result.offered == 0)
            return result.message;
        return result.message + QLatin1Char('\n') +
               Lang::T(QStringLiteral("Import_failed_part_stored"),
                       QStringLiteral("The first %1 of %2 rows had been stored before the failure."))
                   .arg(Grouped(result.offered), Grouped(total)) +
               QLatin1Char('\n') + counts;
    case Outcome::ColumnError:
        break;
    }
    // Only a column error gets here; it comes from the read, before anything was stored, so there
    // are no counts to add.
    return result.message;
}
