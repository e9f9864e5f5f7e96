#pragma once

#include "model/Lead.h"
#include "storage/StoreResult.h"

#include <functional>
#include <QString>

class JobProgress;

// Brings a company / website list from the first sheet of a workbook in as pending merchants.
// Runs on a pool thread; the window only shows the dialog, the overlay and the message.
class WebsiteListImporter
{
public:
    static const QString DialogTitle;
    static const QString QtDialogFilter;
    static const QString ColumnErrorText;
    static const QString ColumnErrorCaption;
    static const QString KeySeparator;
    // Longer website addresses are not imported (their rows are skipped and counted).
    static constexpr qsizetype MaxWebsiteLength = 2048;
    // Records go to the store in batches of this many, each whole or not at all; a cancel request
    // is taken between two batches.
    static constexpr qsizetype StoreBatch = 5000;

    enum class Outcome
    {
        Imported,
        ColumnError,
        Failed,
        Cancelled // by the user; `inserted` holds what the whole batches before it stored
    };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QString message;             // for ColumnError and Failed: the text to show
        LeadList records;            // rows with a website, in sheet order
        LeadList inserted;           // the records the database did not have yet
        int skippedLongWebsites = 0; // rows left out: website longer than MaxWebsiteLength
        int withoutWebsite = 0;      // rows left out: no website
        qsizetype offered = 0;       // records of `records` the store has taken (whole batches)

        // Records the store already had (or this list had already brought in).
        qsizetype alreadyStored() const { return offered - inserted.size(); }
    };

    // The message of a failed import, in the user's language: what went wrong, in words.
    static QString FailureText(const QString& why);
    // Header tests on a header cell's text (trimmed and lower-cased here).
    static bool IsCompanyHeader(const QString& header);
    static bool IsWebsiteHeader(const QString& header);
    // Identity key of an imported row.
    static QString MakeUniqueId(const QString& company, const QString& website);

    // What the user reads at the end of an import: the counts, and for a cancelled or failed one
    // what was stored before it ended.
    static QString SummaryText(const Result& result);

    // Reads the workbook into new pending records; nothing is stored. With `progress`, the rows read
    // are counted there and a cancel request ends the read (Cancelled, no records).
    static Result ReadRecords(const QString& filePath, JobProgress* progress = nullptr);

    // One batch into the store: the records it did not have yet, or the reason nothing was stored.
    using Inserter = std::function<StoreRead<LeadList>(const LeadList&)>;
    // ReadRecords, then the records through `insert` in batches of StoreBatch.
    static Result Import(const QString& filePath, const Inserter& insert, JobProgress* progress = nullptr);
    // The same with the lead database.
    static Result Import(const QString& filePath, JobProgress* progress = nullptr);
};
